#!/usr/bin/env bash
# StyleScriptsTest.sh CASE: runs scripts/check-style.sh and scripts/test.sh from a small clone whose
# path has a space: a git repository of one source file, the repository's .clang-format and a build
# folder whose compile commands compile it.
#   style  a clean clone passes; an unformatted file and a file no build compiles each fail with
#          the script's own sentence
#   test   test.sh says which stage failed, and removes the runtime folder it made however it ends
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/scripts/ScriptTestSupport.sh
. "$repo/tests/scripts/ScriptTestSupport.sh"
case_name=${1:?a case name}
tmp=${TMPDIR:-/tmp}
[ -d "$tmp" ] || tmp=/tmp
work=$(mktemp -d "$tmp/style-scripts-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
clone="$work/a clone (with spaces)"
build=$clone/build

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}

mkdir -p "$clone/scripts" "$clone/src" "$build"
cp "$repo/scripts/check-style.sh" "$repo/scripts/test.sh" "$clone/scripts/"
cp "$repo/.clang-format" "$clone/"
printf 'Checks: "-*,bugprone-*"\n' >"$clone/.clang-tidy"
printf 'build/\n' >"$clone/.gitignore"
printf 'namespace Demo {\nint answer() { return 42; }\n} // namespace Demo\n' >"$clone/src/answer.cpp"
compile_commands() {
  local file first=1
  echo "["
  for file in "$@"; do
    [ "$first" = 1 ] || echo ","
    first=0
    printf '{\n  "directory": "%s",\n  "command": "c++ -std=c++20 -c \\"%s\\"",\n  "file": "%s"\n}\n' \
      "$build" "$file" "$file"
  done
  echo "]"
}
# As a unity build makes it: a batch that includes the source.
mkdir -p "$build/src/lib/Unity"
printf '#include "%s"\n' "$clone/src/answer.cpp" >"$build/src/lib/Unity/unity_0_cxx.cxx"
compile_commands "$build/src/lib/Unity/unity_0_cxx.cxx" >"$build/compile_commands.json"
git -C "$clone" init -q
git -C "$clone" add -A

style() {
  status=0
  bash "$clone/scripts/check-style.sh" >"$work/out" 2>&1 || status=$?
}

case $case_name in
  style)
    style
    [ "$status" = 0 ] || fail "a clean clone failed the check: $(cat "$work/out")"
    # A file no build compiles.
    printf 'namespace Demo {\nint other() { return 1; }\n} // namespace Demo\n' >"$clone/src/other.cpp"
    git -C "$clone" add -A
    style
    [ "$status" != 0 ] || fail "a source that no build compiles passed"
    grep -qF "compiles none of these" "$work/out" || fail "the uncompiled file was not named: $(cat "$work/out")"
    grep -qF "$clone/src/other.cpp" "$work/out" || fail "the uncompiled file was not named: $(cat "$work/out")"
    compile_commands "$build/src/lib/Unity/unity_0_cxx.cxx" "$clone/src/other.cpp" >"$build/compile_commands.json"
    # An unformatted file.
    printf 'namespace Demo {\nint other( ) {return 1;}\n}\n' >"$clone/src/other.cpp"
    style
    [ "$status" != 0 ] || fail "an unformatted file passed"
    grep -qF "are not formatted" "$work/out" || fail "the unformatted file had no sentence: $(cat "$work/out")"
    if grep -q "can't read" "$work/out"; then fail "a path was split at its space: $(cat "$work/out")"; fi
    ;;
  test)
    bin=$work/bin
    mkdir -p "$bin" "$work/tmp"
    printf '#!/bin/sh\nexit 0\n' >"$clone/scripts/setup.sh"
    printf '#!/bin/sh\nexit 3\n' >"$clone/scripts/build.sh"
    printf '#!/bin/sh\nexit 0\n' >"$clone/scripts/check-style.sh"
    # ctest notes the runtime folder it was given.
    printf '#!/bin/sh\necho "$XDG_RUNTIME_DIR" >%s/runtime\nexit "${CTEST_STATUS:-0}"\n' "$(shell_word "$work")" >"$bin/ctest"
    chmod +x "$clone"/scripts/*.sh "$bin/ctest"
    run_test() {
      status=0
      env -u XDG_RUNTIME_DIR -u VARNELO_BUILD_DIR PATH="$bin:$PATH" TMPDIR="$work/tmp" "$@" \
        bash "$clone/scripts/test.sh" >"$work/out" 2>&1 || status=$?
    }
    run_test
    [ "$status" = 3 ] || fail "a failed build ended test.sh with status $status"
    grep -qF "test: the build (scripts/build.sh) failed" "$work/out" || fail "test.sh did not name the failed stage: $(cat "$work/out")"
    printf '#!/bin/sh\nexit 0\n' >"$clone/scripts/build.sh"
    for ctest_status in 0 8; do
      run_test CTEST_STATUS=$ctest_status
      [ "$status" = "$ctest_status" ] || fail "ctest's status $ctest_status ended test.sh with status $status"
      [ -s "$work/runtime" ] || fail "test.sh gave ctest no runtime folder"
      [ ! -e "$(cat "$work/runtime")" ] || fail "test.sh left its runtime folder $(cat "$work/runtime") (ctest status $ctest_status)"
    done
    grep -qF "test: the tests (ctest in" "$work/out" || fail "test.sh did not name the failed tests: $(cat "$work/out")"
    ;;
  *) fail "no such case" ;;
esac
echo "PASS ($case_name)"
