#!/usr/bin/env bash
# run.sh [--mac NAME] [program arguments...]
# Sets up, builds what the run needs and starts the program.
# On Linux the Mac's tools are answered by the stand-in Mac, the recordings of one Mac of
# tests/fixtures/macs (--mac NAME; the MacBook Pro by default), and the gateway by the
# demo gateway (tools/fake-gateway) on https://127.0.0.1:8443/ for as long as the program
# runs. The demo keeps its files in build/demo: the stand-in Mac's home folder (home/, where
# the save dialogs point), the gateway's request log and its last accepted records.
# On macOS the program reads the Mac it runs on and talks to the gateway it was built for.
# Written for bash 3.2 too (macOS): an empty array is expanded as ${a[@]+"${a[@]}"}.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNELO_BUILD_DIR:-$root/build}
fixtures=$root/tests/fixtures/macs

# A recorded Mac is a folder of recordings that answers the hardware overview.
is_recorded_mac() {
  case $1 in
    "" | */* | .*) return 1 ;;
  esac
  [ -f "$fixtures/$1/system_profiler_SPHardwareDataType.out" ]
}
recorded_macs() {
  for dir in "$fixtures"/*/; do
    if is_recorded_mac "$(basename "$dir")"; then basename "$dir"; fi
  done
}

mac=macbook-pro-m1pro
mac_given=0
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --mac)
      if [ $# -lt 2 ]; then
        echo "run: --mac needs the name of a recorded Mac:" $(recorded_macs) >&2
        exit 2
      fi
      mac=$2
      mac_given=1
      shift 2
      ;;
    --mac=*) mac=${1#--mac=}; mac_given=1; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

if [ "$(uname -s)" = Darwin ]; then
  if [ "$mac_given" = 1 ]; then
    echo "run: --mac chooses a stand-in Mac on Linux; on a Mac the program reads the Mac it runs on." >&2
    exit 2
  fi
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" --target varnelo
  exec "$build/src/app/Varnelo for MAC.app/Contents/MacOS/Varnelo for MAC" ${args[@]+"${args[@]}"}
fi

# Checked before anything is installed or built.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot be shown." >&2
  echo "run: start it on a desktop session, or under a virtual display: xvfb-run -a bash scripts/run.sh" >&2
  exit 2
fi
if ! is_recorded_mac "$mac"; then
  echo "run: no recorded Mac named \"$mac\"; choose one of:" $(recorded_macs) >&2
  exit 2
fi

"$root/scripts/setup.sh"

# Demo certificates, and a build that trusts their CA.
certs=$build/demo-certs
"$root/scripts/demo-certs.sh" "$certs"
"$root/scripts/build.sh" --target varnelo --target fake-gateway --target varnelo-standin \
  -DVARNELO_GATEWAY_CA_FILE="$certs/ca.pem"

demo=$build/demo
home=$demo/home
standin=$demo/standin-bin
mkdir -p "$home" "$standin"
# The tool names the stand-in answers for (tests/support/StandInMac.cpp).
for tool in system_profiler ioreg sysctl diskutil sw_vers uname uptime networksetup \
            csrutil spctl fdesetup profiles pmset curl bioutil nvram; do
  ln -sfn "$build/tests/varnelo-standin" "$standin/$tool"
done
# Login shells reset PATH from /etc/profile; these put the stand-ins back in front.
for profile in .profile .zprofile; do
  printf 'PATH="%s:$PATH"; export PATH\n' "$standin" > "$home/$profile"
done
# The X server's cookie is found through HOME unless named; keep it reachable.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
export PATH="$standin:$PATH" HOME="$home" ZDOTDIR="$home" VARNELO_STANDIN_FIXTURE="$fixtures/$mac"

runtime_dir=
gateway_pid=
echo_pid=
finish() {
  if [ -n "$gateway_pid" ]; then
    kill "$gateway_pid" 2>/dev/null || true
    wait "$gateway_pid" 2>/dev/null || true
  fi
  if [ -n "$echo_pid" ]; then
    kill "$echo_pid" 2>/dev/null || true
    wait "$echo_pid" 2>/dev/null || true
  fi
  if [ -n "$runtime_dir" ]; then rm -rf "$runtime_dir"; fi
}
trap finish EXIT

echo "run: the stand-in Mac is $mac; files saved in the demo go to $home"

# The demo gateway, started before the program so that its launch check finds it. Its
# log (one line per request) is shown here as it grows and kept in build/demo/gateway.log.
gateway_log=$demo/gateway.log
received=$demo/received.json
rm -f "$received"
"$build/tools/fake-gateway" --port 8443 --cert "$certs/server.pem" --key "$certs/server.key" \
  --received "$received" >"$gateway_log" 2>&1 &
gateway_pid=$!
for _ in $(seq 50); do
  if grep -q "Press Ctrl-C" "$gateway_log" || ! kill -0 "$gateway_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if kill -0 "$gateway_pid" 2>/dev/null; then
  tail -n +1 -f --pid="$gateway_pid" "$gateway_log" &
  echo_pid=$!
else
  cat "$gateway_log"
  echo "run: the demo gateway did not start (is port 8443 in use?); the program will find the gateway offline." >&2
  gateway_pid=
fi

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime_dir=$(mktemp -d)
  export XDG_RUNTIME_DIR=$runtime_dir
fi

status=0
"$build/src/app/varnelo" ${args[@]+"${args[@]}"} || status=$?
exit "$status"
