#!/usr/bin/env bash
# Sets up, builds everything and runs every test.
# On Linux (CI) every compiler warning, formatting difference and clang-tidy finding fails it.
# Written for bash 3.2 too (macOS): an empty array is expanded as ${a[@]+"${a[@]}"}.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNELO_BUILD_DIR:-$root/build}

# What the script is doing, named when it fails; and the runtime folder it made, removed however it ends.
stage=
runtime_dir=
finish() {
  local status=$?
  if [ -n "$runtime_dir" ]; then rm -rf "$runtime_dir"; fi
  if [ "$status" != 0 ] && [ -n "$stage" ]; then
    echo "test: $stage failed (exit status $status); the lines above say why" >&2
  fi
}
trap finish EXIT

stage="the set-up (scripts/setup.sh)"
"$root/scripts/setup.sh"
exclude=()
if [ "$(uname -s)" = Darwin ]; then
  stage="the build (scripts/build.sh)"
  "$root/scripts/build.sh"
  jobs=$(sysctl -n hw.logicalcpu)
  # Those tests drive a private PulseAudio server, which Qt does not use on macOS.
  exclude=(-E '^SoundDevices\.')
else
  stage="the build (scripts/build.sh)"
  "$root/scripts/build.sh" -DVARNELO_WARNINGS_AS_ERRORS=ON
  jobs=$(nproc)
  # Formatting and clang-tidy findings fail it too, with Debian 12's versions of the tools.
  stage="the style check (scripts/check-style.sh)"
  echo "test: checking the formatting of every C++ file and running clang-tidy on src/ (scripts/check-style.sh;" \
    "about 5 minutes on 2 cores, each batch named as it is done)"
  "$root/scripts/check-style.sh"
fi
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  tmp=${TMPDIR:-/tmp}
  if [ ! -d "$tmp" ]; then tmp=/tmp; fi
  runtime_dir=$(mktemp -d "$tmp/varnelo-test-runtime.XXXXXX")
  export XDG_RUNTIME_DIR=$runtime_dir
fi
chmod 700 "$XDG_RUNTIME_DIR"
# CTest's limit for one test catches a hang, never a busy machine: 300 s, or that times
# VARNELO_TEST_PATIENCE on a machine slower than a busy CI runner, as the tests' own deadlines are
# (tests/support/Patience.h).
patience=${VARNELO_TEST_PATIENCE:-1}
case $patience in
  '' | *[!0123456789]* | 0*)
    echo "test: VARNELO_TEST_PATIENCE must be a whole number from 1, not \"$patience\"" >&2
    exit 2
    ;;
esac
cd "$build"
stage="the tests (ctest in $build)"
ctest --output-on-failure -j"$jobs" --timeout $((300 * patience)) ${exclude[@]+"${exclude[@]}"}
stage=
