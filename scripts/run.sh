#!/usr/bin/env bash
# Sets up, builds and starts the program.
# On Linux the Mac's tools are answered by the stand-in Mac: the recorded outputs of
# one Apple-silicon MacBook (tests/fixtures/macs/macbook-pro-m1pro), and the gateway by
# the demo gateway (tools/fake-gateway) on https://127.0.0.1:8443/ for as long as the
# program runs; it prints the demo sign-in when it starts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNELO_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"

if [ "$(uname -s)" = Linux ]; then
  # Demo certificates, and a build that trusts their CA.
  certs=$build/demo-certs
  "$root/scripts/demo-certs.sh" "$certs"
  ca=$certs/ca.pem
  if [ -f "$build/CMakeCache.txt" ]; then
    cached=$(sed -n 's/^VARNELO_GATEWAY_CA_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")
    if [ "$cached" != "$ca" ]; then
      cmake -S "$root" -B "$build" -DVARNELO_GATEWAY_CA_FILE="$ca" >/dev/null
    fi
  fi
  "$root/scripts/build.sh" -DVARNELO_GATEWAY_CA_FILE="$ca"
else
  "$root/scripts/build.sh"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot be shown." >&2
  echo "run: start it on a desktop session, or under a virtual display: xvfb-run -a bash scripts/run.sh" >&2
  exit 2
fi

cleanup=()
gateway_pid=
finish() {
  if [ -n "$gateway_pid" ]; then
    kill "$gateway_pid" 2>/dev/null || true
    wait "$gateway_pid" 2>/dev/null || true
  fi
  rm -rf "${cleanup[@]}"
}
trap finish EXIT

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

  # The demo gateway, started before the program so that its launch check finds it.
  gateway_log=$standin/fake-gateway.log
  "$build/tools/fake-gateway" --port 8443 --cert "$certs/server.pem" --key "$certs/server.key" >"$gateway_log" 2>&1 &
  gateway_pid=$!
  for _ in $(seq 50); do
    if grep -q "Press Ctrl-C" "$gateway_log" || ! kill -0 "$gateway_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  cat "$gateway_log"
  if ! kill -0 "$gateway_pid" 2>/dev/null; then
    echo "run: the demo gateway did not start (is port 8443 in use?); the program will find the gateway offline." >&2
    gateway_pid=
  fi
fi

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  cleanup+=("$XDG_RUNTIME_DIR")
fi

status=0
"$build/src/app/varnelo" "$@" || status=$?
exit "$status"
