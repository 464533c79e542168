#!/usr/bin/env bash
# Builds and runs every benchmark (by hand; CI does not run them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNELO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
