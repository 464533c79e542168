#!/usr/bin/env bash
# Builds the tests in Debug with AddressSanitizer and UndefinedBehaviorSanitizer (the "asan"
# preset, in build-asan/) and runs every test there. A memory error, a leak or undefined
# behaviour fails the test it happens in. Leaks that third-party libraries make are listed,
# by the library frame that makes them, in scripts/lsan-suppressions.txt.
# Linux only: LeakSanitizer does not run on macOS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "$(uname -s)" = Darwin ]; then
  echo "test-sanitizers: runs on Linux only (LeakSanitizer does not run on macOS)" >&2
  exit 2
fi

"$root/scripts/setup.sh"
if [ ! -f build-asan/build.ninja ]; then
  cmake --preset asan -DVARNELO_WARNINGS_AS_ERRORS=ON >/dev/null
fi
jobs=$(nproc)
cmake --build --preset asan -j "$jobs"

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  export XDG_RUNTIME_DIR
fi
chmod 700 "$XDG_RUNTIME_DIR"
# CTest's limit for one test, scaled as in scripts/test.sh.
patience=${VARNELO_TEST_PATIENCE:-1}
case $patience in
  '' | *[!0123456789]* | 0*)
    echo "test-sanitizers: VARNELO_TEST_PATIENCE must be a whole number from 1, not \"$patience\"" >&2
    exit 2
    ;;
esac
# The script tests (label "scripts") run no code of the program's, so the normal run's pass is enough.
ctest --preset asan -j "$jobs" --timeout $((300 * patience)) -LE '^scripts$'
