#!/usr/bin/env bash
# Sets up, builds everything and runs every test.
# On Linux (CI) every compiler warning, formatting difference and clang-tidy finding fails it.
# Written for bash 3.2 too (macOS): an empty array is expanded as ${a[@]+"${a[@]}"}.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNELO_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
exclude=()
if [ "$(uname -s)" = Darwin ]; then
  "$root/scripts/build.sh"
  jobs=$(sysctl -n hw.logicalcpu)
  # Those tests drive a private PulseAudio server, which Qt does not use on macOS.
  exclude=(-E '^SoundDevices\.')
else
  "$root/scripts/build.sh" -DVARNELO_WARNINGS_AS_ERRORS=ON
  jobs=$(nproc)
  # Formatting and clang-tidy findings fail it too, with Debian 12's versions of the tools.
  "$root/scripts/check-style.sh"
fi
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
cd "$build"
ctest --output-on-failure -j"$jobs" --timeout 300 ${exclude[@]+"${exclude[@]}"}
