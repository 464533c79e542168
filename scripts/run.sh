#!/usr/bin/env bash
# run.sh [--mac NAME] [program arguments...]
# Sets up, builds what the run needs and starts the program.
# On Linux the Mac's tools are answered by the stand-in Mac, the recordings of one Mac of
# tests/fixtures/macs (--mac NAME; the MacBook Pro by default), and the gateway by the
# demo gateway (tools/fake-gateway) on https://127.0.0.1:8443/ for as long as the program
# runs. Without a display (a headless server) the window goes to a virtual display that the
# script starts for as long as the program runs. The demo keeps its files in build/demo: the stand-in Mac's home folder (home/, where
# the save dialogs point), the gateway's request log and its last accepted records.
# On macOS the program reads the Mac it runs on and talks to the gateway it was built for.
# Written for bash 3.2 too (macOS): an empty array is expanded as ${a[@]+"${a[@]}"}.
set -euo pipefail
# What the run makes (the demo's stand-in tools and home, the build) is for this user to change
# alone, whatever the caller's umask: the program, run as root, runs those tools.
umask 022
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

# Succeeds when $DISPLAY is served by an Xvfb of this machine (xvfb-run starts one): a
# display that no screen shows.
is_virtual_display() {
  local number comm name
  case ${DISPLAY:-} in
    :*) ;;
    *) return 1 ;;
  esac
  number=${DISPLAY#:}
  number=${number%%.*}
  for comm in /proc/[0-9]*/comm; do
    name=
    read -r name 2>/dev/null <"$comm" || continue
    [ "$name" = Xvfb ] || continue
    # Its arguments, one a line; one of them is the display it serves.
    if tr '\0' '\n' 2>/dev/null <"${comm%/comm}/cmdline" | grep -x ":$number" >/dev/null; then
      return 0
    fi
  done
  return 1
}

# Prints "PID: COMMAND LINE" of the process listening on a TCP port, when /proc shows it
# (a process of another user only to root).
port_holder() {
  local hex inode fd pid
  hex=$(printf '%04X' "$1")
  for inode in $(awk -v port="$hex" '$4 == "0A" && $2 ~ (":" port "$") { print $10 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null); do
    fd=$(find /proc/[0-9]*/fd -maxdepth 1 -lname "socket:\[$inode\]" 2>/dev/null | head -n 1)
    [ -n "$fd" ] || continue
    pid=${fd#/proc/}
    pid=${pid%%/*}
    echo "$pid: $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | sed 's/ $//')"
    return 0
  done
  return 1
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

if ! is_recorded_mac "$mac"; then
  echo "run: no recorded Mac named \"$mac\"; choose one of:" $(recorded_macs) >&2
  exit 2
fi

# The processes that hold a file open, one "PID: COMMAND LINE" a line, when /proc shows them (a
# process of another user only to root).
file_holders() {
  local fd pid
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$1" ] || continue
    pid=${fd#/proc/}
    pid=${pid%%/*}
    echo "$pid: $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | sed 's/ $//')"
  done | sort -u -t: -k1,1
}

# Says who holds the run's lock: the run that took it, or, once that has ended, what still holds
# it (an install it started, which goes on after its terminal has closed, or another process).
name_lock_holder() {
  local taker holders
  taker=$(cat "$lock" 2>/dev/null || true)
  if [ -n "$taker" ] && tr '\0' ' ' 2>/dev/null <"/proc/$taker/cmdline" | grep -q 'run\.sh'; then
    echo "run: another run.sh is already running (process $taker) with the demo in $build/demo;" \
      "this one stops and leaves it alone. End that one first (Ctrl-C in its terminal)." >&2
    return
  fi
  holders=$(file_holders "$(readlink -f "$lock")")
  if [ -z "$holders" ]; then
    echo "run: $lock is held by a process this user cannot see; the run that took it (process ${taker:-unknown})" \
      "has ended. This one stops and leaves the demo in $build/demo alone." >&2
    return
  fi
  case $holders in
    *apt* | *dpkg*)
      echo "run: the run that took $lock (process ${taker:-unknown}) has ended, but a package install it started" \
        "is still running and holds the lock; it goes on by itself although its terminal has closed:" >&2 ;;
    *)
      echo "run: the run that took $lock (process ${taker:-unknown}) has ended, but a process it started still" \
        "holds the lock:" >&2 ;;
  esac
  printf '%s\n' "$holders" | sed 's/^/run:   process /' >&2
  echo "run: this one stops; run it again once that has ended (or end it with kill)." >&2
}

# One run at a time, for as long as this script runs: a second would rebuild the program under the
# first, empty its gateway log, remove its received.json and find its gateway on the port. Only
# processes that end with the run hold the lock: every process the run starts is given it closed
# (9>&-), above all the package install, which goes on after a hang-up.
mkdir -p "$build"
lock=$build/run.lock
exec 9>>"$lock"
if ! flock -n 9; then
  # Closed first, so that this run is not named among the holders.
  exec 9>&-
  name_lock_holder
  exit 1
fi
echo "$$" >"$lock"

# A TMPDIR that names no folder of this user's would stop every temporary file of the run and the
# program; the system's folder takes its place, said once.
# A folder that takes no file (read-only, full) is no better: one is made, written and removed.
if [ -n "${TMPDIR:-}" ]; then
  probe=
  if [ -d "$TMPDIR" ] && probe=$(mktemp "$TMPDIR/.varnelo-probe.XXXXXX" 2>/dev/null) &&
    head -c 4096 /dev/zero 2>/dev/null >"$probe"; then
    rm -f "$probe"
  else
    if [ -n "$probe" ]; then rm -f "$probe"; fi
    echo "run: TMPDIR is $TMPDIR, which is no folder this user can write to; temporary files go to /tmp instead" >&2
    export TMPDIR=/tmp
  fi
fi

"$root/scripts/setup.sh" 9>&-

# Demo certificates, and a build that trusts their CA.
certs=$build/demo-certs
"$root/scripts/demo-certs.sh" "$certs" 9>&-
if [ ! -x "$build/src/app/varnelo" ]; then
  echo "run: building the program, the demo gateway and the stand-in Mac: about 10 minutes on 2 cores the first" \
    "time, seconds later; the build's steps follow"
fi
"$root/scripts/build.sh" --target varnelo --target fake-gateway --target varnelo-standin \
  -DVARNELO_GATEWAY_CA_FILE="$certs/ca.pem" 9>&-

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
# The X server's cookie is found through HOME unless named; keep it reachable. A service or
# env -i may give no HOME at all.
if [ -z "${XAUTHORITY:-}" ] && [ -n "${HOME:-}" ] && [ -f "$HOME/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi
export PATH="$standin:$PATH" HOME="$home" ZDOTDIR="$home" VARNELO_STANDIN_FIXTURE="$fixtures/$mac"
# The desktop's own folder settings (its Documents folder) are looked up below HOME too.
unset XDG_CONFIG_HOME

runtime_dir=
program_pid=
gateway_pid=
echo_pid=
display_dir=
display_pid=
vnc_dir=
# Ends a process the run started: TERM, asked again (a process may miss a TERM that comes while it
# starts or resets, as the virtual display does), then KILL after 5 s; fails when it was killed.
# It watches /proc instead of using wait, which inside a signal's trap can block on a child
# already collected.
stop_process() {
  local tries=0 state
  while kill "$1" 2>/dev/null; do
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
    [ "$state" != Z ] || return 0
    tries=$((tries + 1))
    if [ "$tries" -gt 50 ]; then
      kill -KILL "$1" 2>/dev/null || true
      return 1
    fi
    sleep 0.1
  done
}
finish() {
  if [ -n "$program_pid" ]; then stop_process "$program_pid" || true; fi
  if [ -n "$gateway_pid" ]; then stop_process "$gateway_pid" || true; fi
  if [ -n "$echo_pid" ]; then stop_process "$echo_pid" || true; fi
  # Ended, the virtual display removes its socket and lock itself; killed, it leaves them.
  if [ -n "$display_pid" ] && ! stop_process "$display_pid"; then
    rm -f "/tmp/.X11-unix/X${DISPLAY#:}" "/tmp/.X${DISPLAY#:}-lock"
  fi
  if [ -n "$display_dir" ]; then rm -rf "$display_dir"; fi
  if [ -n "$vnc_dir" ]; then rm -rf "$vnc_dir"; fi
  if [ -n "$runtime_dir" ]; then rm -rf "$runtime_dir"; fi
}
trap finish EXIT
# A closed terminal (a hang-up), a TERM or Ctrl-C ends everything the run started as its own end
# does, and then the script by the same signal. A hang-up comes more than once (from the kernel
# and from the terminal's shell), so later signals are ignored until finish is done.
for signal in HUP INT TERM; do
  trap "trap '' HUP INT TERM; trap - EXIT; finish; trap - $signal; kill -$signal \$\$" "$signal"
done

# Without a display (a headless server) the window goes to a virtual display of our own: an Xvfb
# on the first free display number, which only a client with the cookie in its private folder
# may use, for as long as the program runs.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display_dir=$(mktemp -d "${TMPDIR:-/tmp}/varnelo-display.XXXXXX")
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # The server loads every cookie of its file when its first client comes, whatever display an
  # entry names, and lets any local client in when the file has none. So the file holds the
  # cookie under :0 until the entry for the display the server chose takes its place.
  # xauth reads its commands from its input: on its command line the cookie would show in /proc to
  # every user of the machine.
  : >"$display_dir/Xauthority"
  printf 'add :0 MIT-MAGIC-COOKIE-1 %s\n' "$cookie" | xauth -q -f "$display_dir/Xauthority" source -
  # The server writes its display number to the pipe once it accepts clients, or ends it.
  mkfifo "$display_dir/ready"
  # In a session of its own, away from the terminal's signals: it takes a hang-up for a reset, and a
  # TERM that comes during that reset is lost, so a closed terminal left it running. finish ends it.
  # (A job of this script is no process group leader, so setsid starts it in place, as $!.)
  setsid Xvfb -displayfd 3 -auth "$display_dir/Xauthority" -nolisten tcp -screen 0 1280x1024x24 \
    3>"$display_dir/ready" >"$display_dir/xvfb.log" 2>&1 9>&- &
  display_pid=$!
  display_number=
  read -r display_number <"$display_dir/ready" || true
  if [ -z "$display_number" ]; then
    cat "$display_dir/xvfb.log" >&2
    echo "run: no display, and the virtual display (Xvfb) did not start." >&2
    exit 1
  fi
  if [ "$display_number" != 0 ]; then
    printf 'add :%s MIT-MAGIC-COOKIE-1 %s\nremove :0\n' "$display_number" "$cookie" |
      xauth -q -f "$display_dir/Xauthority" source -
  fi
  export DISPLAY=":$display_number" XAUTHORITY="$display_dir/Xauthority"
fi

echo "run: the stand-in Mac is $mac; files saved in the demo go to $home"
if [ -n "$display_pid" ] || is_virtual_display; then
  # Seeing the display takes a password that only this user can read: the VNC server listens on
  # the loopback, which every user of the machine reaches.
  if [ -z "$display_dir" ]; then
    vnc_dir=$(mktemp -d "${TMPDIR:-/tmp}/varnelo-vnc.XXXXXX")
  else
    vnc_dir=$display_dir
  fi
  password=$(head -c 64 /dev/urandom | base64 -w 0 | LC_ALL=C tr -dc 'A-Za-z0-9')
  # VNC passwords end at 8 characters.
  (umask 077 && printf '%s\n' "${password:0:8}" >"$vnc_dir/vncpasswd")
  echo "run: the window is on the virtual display $DISPLAY, which no screen shows. To see and use it, attach a"
  echo "run: VNC server to it from another terminal and point a VNC viewer at the port it names; the viewer asks"
  echo "run: for the password in $vnc_dir/vncpasswd (see the README):"
  printf 'run:   x11vnc -display %s -auth %q -localhost -forever -passwdfile %q\n' "$DISPLAY" "${XAUTHORITY:-guess}" \
    "$vnc_dir/vncpasswd"
fi

# The demo gateway, started before the program so that its launch check finds it. Its
# log (one line per request) is shown here as it grows and kept in build/demo/gateway.log.
gateway_log=$demo/gateway.log
received=$demo/received.json
rm -f "$received"
# Emptied before the gateway starts: its own redirection below may open the file only after
# the wait has read a start line that an earlier run left there, and a gateway that then
# fails to listen would pass for started.
: >"$gateway_log"
"$build/tools/fake-gateway" --port 8443 --cert "$certs/server.pem" --key "$certs/server.key" \
  --received "$received" >"$gateway_log" 2>&1 9>&- &
gateway_pid=$!
for _ in $(seq 50); do
  if grep -q "Press Ctrl-C" "$gateway_log" || ! kill -0 "$gateway_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if kill -0 "$gateway_pid" 2>/dev/null; then
  tail -n +1 -f --pid="$gateway_pid" "$gateway_log" 9>&- &
  echo_pid=$!
else
  cat "$gateway_log" >&2
  echo "run: the demo gateway did not start; the program will reach whatever answers on port 8443, if anything." >&2
  if holder=$(port_holder 8443); then
    echo "run: port 8443 is held by process $holder" >&2
    case $holder in
      *fake-gateway*) echo "run: that is an earlier demo gateway left running; end it with: kill ${holder%%:*}" >&2 ;;
    esac
  fi
  gateway_pid=
fi

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/varnelo-runtime.XXXXXX")
  export XDG_RUNTIME_DIR=$runtime_dir
fi

# In the background so that a signal to the script is handled at once rather than when the program
# ends; it keeps the terminal's input, and ends in finish.
"$build/src/app/varnelo" ${args[@]+"${args[@]}"} <&0 9>&- &
program_pid=$!
status=0
wait "$program_pid" || status=$?
program_pid=
exit "$status"
