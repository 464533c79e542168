#!/usr/bin/env bash
# Sets up, builds and starts the program.
# On Linux the Mac's tools are answered by the stand-in Mac: the recorded outputs of
# one Apple-silicon MacBook (tests/fixtures/macs/macbook-pro-m1pro).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNELO_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot be shown." >&2
  echo "run: start it on a desktop session, or under a virtual display: xvfb-run -a bash scripts/run.sh" >&2
  exit 2
fi

cleanup=()
trap 'rm -rf "${cleanup[@]}"' EXIT

if [ "$(uname -s)" = Linux ]; then
  fixture=$root/tests/fixtures/macs/macbook-pro-m1pro
  [ -d "$fixture" ] || echo "run: no recordings in $fixture; the Mac's tools will answer nothing." >&2
  standin=$(mktemp -d)
  cleanup+=("$standin")
  mkdir "$standin/bin"
  # The tool names the stand-in answers for (tests/support/StandInMac.cpp).
  for tool in system_profiler ioreg sysctl diskutil sw_vers uname uptime networksetup \
              csrutil spctl fdesetup profiles pmset curl bioutil nvram; do
    ln -s "$build/tests/varnelo-standin" "$standin/bin/$tool"
  done
  # Login shells reset PATH from /etc/profile; these put the stand-ins back in front.
  for profile in .profile .zprofile; do
    printf 'PATH="%s:$PATH"; export PATH\n' "$standin/bin" > "$standin/$profile"
  done
  # The X server's cookie is found through HOME unless named; keep it reachable.
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
  export PATH="$standin/bin:$PATH" HOME="$standin" ZDOTDIR="$standin" VARNELO_STANDIN_FIXTURE="$fixture"
fi

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  cleanup+=("$XDG_RUNTIME_DIR")
fi

status=0
"$build/src/app/varnelo" "$@" || status=$?
exit "$status"
