#!/usr/bin/env bash
# check-style.sh: fails when a C++ file of the repository differs from what .clang-format makes of
# it, when clang-tidy (.clang-tidy) finds anything in src/, or when a source file of src/, tests/,
# bench/ or tools/ is in no compile unit of the build. scripts/test.sh runs it on Linux.
# check-style.sh --format: formats those files in place instead (the build's "format" target).
#
# Tidy reads the compile commands of a configured and built folder (build/, or VARNELO_BUILD_DIR),
# since sources include what moc makes. In a unity build it checks each batch of src/ rather than
# each file, so the large Qt and JSON headers are parsed once per batch: about a fifth of the
# time, and every source file of src/ is still checked, as part of its batch.
#
# Both tools are those of Debian 12 (version 14), which scripts/setup.sh installs: another
# version formats and finds differently.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNELO_BUILD_DIR:-$root/build}
cd "$root"
jobs=$(nproc)
# Every path goes through NUL-separated lists or quoted, so a clone whose path has a space holds.
# What the script is doing, named when it stops on an error of its own rather than a finding.
stage=
said=0
on_exit() {
  local status=$?
  if [ "$status" != 0 ] && [ "$said" = 0 ] && [ -n "$stage" ]; then
    echo "check-style: $stage failed (exit status $status); the lines above say why" >&2
  fi
}
trap on_exit EXIT
# The folder as an extended regular expression that matches only itself.
regex_quote() {
  printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g'
}
# Lists of paths are sorted and compared byte by byte, whatever language the caller runs in.
export LC_ALL=C

# Tracked files and new ones not yet added, so a file is checked before its first commit.
cxx_files() {
  git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h'
}

if [ "${1:-}" = --format ]; then
  cxx_files | xargs -0 -r -P "$jobs" -n 20 clang-format -i
  exit 0
fi
if [ $# -gt 0 ]; then
  echo "check-style: unknown argument $1" >&2
  exit 2
fi

stage="checking the formatting"
echo "check-style: checking the formatting of every C++ file with clang-format"
if ! cxx_files | xargs -0 -r -P "$jobs" -n 20 clang-format --dry-run -Werror; then
  echo "check-style: the files above are not formatted; cmake --build build --target format formats them" >&2
  said=1
  exit 1
fi

commands=$build/compile_commands.json
if [ ! -f "$commands" ]; then
  echo "check-style: $commands is missing; configure and build $build first" >&2
  said=1
  exit 2
fi
stage="reading the build's compile commands"
# CMake writes one "file" entry a line.
compiled=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$commands")
# Generated sources (moc's) are not ours to check.
units=$(printf '%s\n' "$compiled" \
  | grep -E "^$(regex_quote "$root")/src/|^$(regex_quote "$build")/src/.*/Unity/unity_[0-9]+_cxx\.cxx$" || true)

# Every source file of the program, its tests, benchmarks and tools that this platform builds must
# be a unit or part of one: a file left out of every list is never compiled, so clang-tidy would
# not check one of src/, and a test left out would never run while the tests still pass.
built=$( (printf '%s\n' "$compiled" | grep -F "$root/" || true; \
  printf '%s\n' "$compiled" | { grep -E "/Unity/unity_[0-9]+_cxx\.cxx$" || true; } | tr '\n' '\0' \
    | xargs -0 -r sed -n 's/^#include "\(.*\)"$/\1/p') \
  | sort -u)
missing=$(git ls-files -- 'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp' 'tools/*.cpp' | grep -v '/macos/' \
  | awk -v root="$root" '{ print root "/" $0 }' | sort | comm -23 - <(printf '%s\n' "$built"))
if [ -n "$missing" ]; then
  echo "check-style: $commands compiles none of these, so they are never built, checked or run:" >&2
  printf '%s\n' "$missing" >&2
  said=1
  exit 1
fi

# A batch includes its sources as .cpp files, which bugprone-suspicious-include would report in
# every batch; the sources themselves are checked for such an include below.
tidy_unit() {
  local extra=() out
  case $1 in
    */Unity/*) extra=(--checks=-bugprone-suspicious-include) ;;
  esac
  # Warnings of the compiler are the compiler's to report; -Werror would make clang's fatal here.
  if ! out=$(clang-tidy -p "$build" --quiet --header-filter="^$(regex_quote "$root")/src/" --warnings-as-errors='*' \
    --extra-arg=-Wno-error ${extra[@]+"${extra[@]}"} "$1" 2>&1); then
    printf '%s\n' "$out" | grep -v ' warnings\{0,1\} generated\.$' >&2
    return 1
  fi
  echo "check-style: clang-tidy: ${1#"$build"/} done"
}
export -f tidy_unit regex_quote
export root build
stage="running clang-tidy"
echo "check-style: running clang-tidy on $(printf '%s\n' "$units" | grep -c .) batches of src/ (about 5 minutes on 2 cores)"
if ! printf '%s\n' "$units" | { grep . || true; } | tr '\n' '\0' | xargs -0 -r -P "$jobs" -I{} bash -c 'tidy_unit "$1"' _ {}; then
  echo "check-style: clang-tidy found the problems above" >&2
  said=1
  exit 1
fi
if included=$(git grep -n -E '^#include ".*\.(cpp|cc|cxx)"' -- src); then
  printf '%s\n' "$included" >&2
  echo "check-style: a source file includes another source file (bugprone-suspicious-include)" >&2
  said=1
  exit 1
fi
echo "check-style: no findings"
