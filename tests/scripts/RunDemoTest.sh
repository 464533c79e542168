#!/usr/bin/env bash
# RunDemoTest.sh CASE: drives scripts/run.sh as a user does, in a pseudo-terminal (util-linux's
# script), on a headless machine. The script runs from a copy of the repository's scripts in a
# folder whose path has a space, with the set-up, the build, the program and the demo gateway
# stood in by small stubs: what is checked is the script's own handling of its virtual display,
# its gateway, its lock and its endings. Every wait has a deadline and says what it waited for.
#   cookie  the display's cookie is on no process's command line; TMPDIR names a missing folder
#   vnc     the printed x11vnc command refuses a client without the password
#   hangup  closing the terminal ends the program, the gateway and the display, and removes their folders
#   term    a TERM to run.sh does the same
#   int     Ctrl-C does the same
#   second  a second run.sh while one runs says so and leaves the first's files and processes alone
#   install the terminal closes during the package install (the real setup.sh against a stand-in
#           package manager), which goes on; a second run names that install, not a run that is gone
#   umask   under umask 000, nothing the run makes is group- or world-writable
#   nohome  HOME unset, the run starts the program
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/scripts/ScriptTestSupport.sh
. "$repo/tests/scripts/ScriptTestSupport.sh"
case_name=${1:?a case name}
tmp=${TMPDIR:-/tmp}
[ -d "$tmp" ] || tmp=/tmp
work=$(mktemp -d "$tmp/run-demo-test.XXXXXX")
clone="$work/a clone"
build=$clone/build
term_pid=
run_pid=
started=()

fail() {
  echo "FAIL ($case_name): $*" >&2
  if [ -f "$work/terminal.log" ]; then
    echo "--- the run's terminal:" >&2
    tr -d '\r' <"$work/terminal.log" >&2
  fi
  exit 1
}

# Alive and not a zombie.
alive() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

cleanup() {
  local pid
  for pid in ${started[@]+"${started[@]}"} $run_pid $term_pid; do
    if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS WHAT COMMAND...: runs COMMAND until it succeeds, failing with WHAT at the deadline
# (SECONDS times the patience).
wait_for() {
  local seconds=$(($1 * patience)) what=$2 end
  shift 2
  end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "waited $seconds s for $what"
    sleep 0.05
  done
}

# --- A clone with stubs in place of what takes a build.
mkdir -p "$clone/scripts" "$clone/tests/fixtures/macs/stub-mac" "$build/src/app" "$build/tools" "$build/tests" \
  "$work/bin"
cp "$repo/scripts/run.sh" "$clone/scripts/"
for stub in setup.sh build.sh; do printf '#!/bin/sh\nexit 0\n' >"$clone/scripts/$stub"; done
printf '#!/bin/sh\nmkdir -p "$1"\n' >"$clone/scripts/demo-certs.sh"
: >"$clone/tests/fixtures/macs/stub-mac/system_profiler_SPHardwareDataType.out"
printf '#!/bin/sh\nexit 0\n' >"$build/tests/varnelo-standin"
w=$(shell_word "$work")
# The program notes its process and surroundings, then waits to be ended.
cat >"$build/src/app/varnelo" <<EOF
#!/bin/sh
printf '%s\n' "\$\$" "\$DISPLAY" "\$XAUTHORITY" "\$XDG_RUNTIME_DIR" >$w/program.tmp
mv $w/program.tmp $w/program
exec sleep 600
EOF
cat >"$build/tools/fake-gateway" <<EOF
#!/bin/sh
echo "\$\$" >$w/gateway
while [ \$# -gt 0 ]; do
  case \$1 in
    --received) echo '{"commits": []}' >"\$2"; shift 2 ;;
    *) shift ;;
  esac
done
echo "demo gateway on https://127.0.0.1:8443/. Press Ctrl-C to stop."
exec sleep 600
EOF
# xauth as the run calls it, with the arguments it was given noted.
real_xauth=$(command -v xauth)
cat >"$work/bin/xauth" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>$w/xauth-arguments
exec $(shell_word "$real_xauth") "\$@"
EOF
chmod +x "$clone"/scripts/*.sh "$build/src/app/varnelo" "$build/tools/fake-gateway" "$build/tests/varnelo-standin" \
  "$work/bin/xauth"

# Every signal as a user's terminal has it: a test started under nohup, or by a runner that
# ignores hang-ups, would otherwise hand run.sh an ignored SIGHUP, which a shell cannot trap.
run_env=(env --default-signal -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY -u XDG_RUNTIME_DIR -u VARNELO_BUILD_DIR
  PATH="$work/bin:$PATH" TMPDIR="$work/no such folder")

# pid_with_argument ARGUMENT COMMAND: the process of COMMAND with ARGUMENT on its command line.
pid_with_argument() {
  local file pid
  for file in $(grep -l -a -F -- "$1" /proc/[0-9]*/cmdline 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/cmdline}
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$2" ]; then
      echo "$pid"
      return
    fi
  done
}

# Typed before run.sh's command line.
typed_first=

# Starts run.sh in a terminal of its own; keys written to descriptor 7 are typed into it.
start_terminal() {
  mkfifo "$work/keys"
  exec 7<>"$work/keys"
  # With job control on, the terminal's programs do not start with Ctrl-C ignored, as a background
  # job of a script does otherwise.
  set -m
  # The terminal's shell is an interactive one, into which the command is typed.
  "${run_env[@]}" script -qfec "bash --norc --noprofile -i" "$work/terminal.log" <&7 >/dev/null 2>&1 &
  term_pid=$!
  set +m
  printf '%sexec 2>&1; bash %q --mac stub-mac\n' "$typed_first" "$clone/scripts/run.sh" >&7
}

# Starts run.sh in a terminal of its own, and waits for the program it starts.
start_run() {
  start_terminal
  wait_for 120 "the program to start" test -f "$work/program"
  { read -r program_pid; read -r display; read -r xauthority; read -r runtime_dir; } <"$work/program"
  started+=("$program_pid")
  gateway_pid=$(cat "$work/gateway")
  started+=("$gateway_pid")
  [ -n "$display" ] || fail "the program was given no display"
  display_dir=$(dirname "$xauthority")
  display_pid=$(pid_with_argument "$display_dir/Xauthority" Xvfb)
  [ -n "$display_pid" ] || fail "no Xvfb serves $display"
  started+=("$display_pid")
  run_pid=$(pid_with_argument "$clone/scripts/run.sh" bash)
  [ -n "$run_pid" ] || fail "run.sh's process was not found"
}

gone() {
  local pid
  for pid in "$run_pid" "$program_pid" "$gateway_pid" "$display_pid"; do
    if alive "$pid"; then return 1; fi
  done
  [ ! -e "$display_dir" ] && [ ! -e "$runtime_dir" ] && [ ! -e "/tmp/.X11-unix/X${display#:}" ]
}

# Ends the run as CASE does and waits until nothing of it is left.
end_run() {
  case $1 in
    hangup) kill -KILL "$term_pid" ;;
    term) kill -TERM "$run_pid" ;;
    int) printf '\003' >&7 ;;
  esac
  if ! (wait_for 120 "the run to end" gone); then
    local pid
    for pid in "$run_pid" "$program_pid" "$gateway_pid" "$display_pid"; do
      if alive "$pid"; then echo "left running: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline")" >&2; fi
    done
    for f in "$display_dir" "$runtime_dir"; do
      if [ -e "$f" ]; then echo "left behind: $f" >&2; fi
    done
    fail "the run left the above after $1"
  fi
}

case $case_name in
  cookie)
    start_run
    cookie=$("$real_xauth" -f "$xauthority" list | awk '{ print $3 }')
    [ -n "$cookie" ] || fail "$xauthority holds no cookie"
    [ -f "$work/xauth-arguments" ] || fail "the run did not call xauth"
    if grep -qF "$cookie" "$work/xauth-arguments"; then fail "xauth was given the cookie on its command line"; fi
    if holders=$(grep -l -a -F -- "$cookie" /proc/[0-9]*/cmdline 2>/dev/null); then
      fail "the cookie is on the command line of $holders"
    fi
    # The missing TMPDIR is named once, and the run's folders go to the system's.
    mentions=$(tr -d '\r' <"$work/terminal.log" | grep -cF "no such folder" || true)
    [ "$mentions" = 1 ] || fail "the missing TMPDIR was named $mentions times, not once"
    case $display_dir in /tmp/varnelo-display.*) ;; *) fail "the display's folder $display_dir is not in /tmp" ;; esac
    case $runtime_dir in /tmp/*) ;; *) fail "the runtime folder $runtime_dir is not in /tmp" ;; esac
    end_run int
    ;;
  vnc)
    start_run
    line=$(tr -d '\r' <"$work/terminal.log" | sed -n 's/^run: *\(x11vnc .*\)$/\1/p' | tail -n 1)
    [ -n "$line" ] || fail "the run printed no x11vnc command"
    case $line in *-nopw*) fail "the x11vnc command lets clients in without a password: $line" ;; esac
    eval "vnc=($line)"
    "${vnc[@]}" >"$work/x11vnc.log" 2>&1 &
    started+=($!)
    wait_for 120 "x11vnc to name its port" grep -q '^PORT=' "$work/x11vnc.log"
    port=$(sed -n 's/^PORT=//p' "$work/x11vnc.log" | head -n 1)
    exec 5<>"/dev/tcp/127.0.0.1/$port"
    read_bytes() { dd bs=1 count="$1" status=none <&5 | od -An -tu1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
    version=$(dd bs=12 count=1 status=none <&5)
    case $version in "RFB 003."*) ;; *) fail "x11vnc greeted with \"$version\"" ;; esac
    printf 'RFB 003.008\n' >&5
    count=$(read_bytes 1)
    [ "$count" != 0 ] || fail "x11vnc offered no way in"
    types=" $(read_bytes "$count") "
    case $types in *" 1 "*) fail "x11vnc lets a client in without authentication (types:$types)" ;; esac
    case $types in *" 2 "*) ;; *) fail "x11vnc does not offer password authentication (types:$types)" ;; esac
    # Answer the challenge without the password.
    printf '\002' >&5
    read_bytes 16 >/dev/null
    head -c 16 /dev/zero >&5
    result=$(read_bytes 4)
    [ "$result" != "0 0 0 0" ] || fail "x11vnc accepted a client that did not know the password"
    exec 5<&-
    end_run int
    ;;
  hangup | term | int)
    start_run
    end_run "$case_name"
    ;;
  second)
    start_run
    cp "$clone/build/demo/gateway.log" "$work/gateway.log.before"
    cp "$clone/build/demo/received.json" "$work/received.json.before"
    status=0
    timeout $((120 * patience)) "${run_env[@]}" bash "$clone/scripts/run.sh" --mac stub-mac >"$work/second.log" 2>&1 \
      </dev/null || status=$?
    [ "$status" != 124 ] || fail "the second run was still running after $((120 * patience)) s: $(cat "$work/second.log")"
    [ "$status" != 0 ] || fail "the second run succeeded: $(cat "$work/second.log")"
    grep -q "already running" "$work/second.log" || fail "the second run did not say another runs: $(cat "$work/second.log")"
    cmp -s "$work/gateway.log.before" "$clone/build/demo/gateway.log" || fail "the second run changed the first's gateway log"
    cmp -s "$work/received.json.before" "$clone/build/demo/received.json" ||
      fail "the second run changed or removed the first's received.json"
    for pid in "$program_pid" "$gateway_pid" "$display_pid"; do
      alive "$pid" || fail "the second run ended the first's process $pid"
    done
    end_run int
    ;;
  install)
    # The real setup.sh, against a stand-in package manager: nothing is installed, and the install,
    # as apt's does, ignores the hang-up of its closed terminal and goes on.
    cp "$repo/scripts/setup.sh" "$clone/scripts/setup.sh"
    mkdir -p "$work/pm"
    printf '#!/bin/sh\nexit 1\n' >"$work/pm/dpkg-query"
    printf '#!/bin/sh\nexit 0\n' >"$work/pm/dpkg"
    printf '#!/bin/sh\necho 0\n' >"$work/pm/id"
    printf '#!/bin/sh\necho de_DE.utf8\n' >"$work/pm/locale"
    cat >"$work/pm/apt-get" <<EOF
#!/bin/bash
[ "\$1" = update ] && exit 0
trap '' HUP
echo "\$\$" >"$work/install.tmp"
mv "$work/install.tmp" "$work/install"
while :; do sleep 0.2; done
EOF
    chmod +x "$work/pm"/* "$clone/scripts/setup.sh"
    run_env+=(PATH="$work/pm:$work/bin:$PATH")
    start_terminal
    wait_for 120 "the stand-in install to start" test -f "$work/install"
    install_pid=$(cat "$work/install")
    started+=("$install_pid")
    run_pid=$(pid_with_argument "$clone/scripts/run.sh" bash)
    [ -n "$run_pid" ] || fail "run.sh's process was not found"
    kill -KILL "$term_pid"
    ended() { ! alive "$run_pid"; }
    wait_for 120 "the first run to end" ended
    alive "$install_pid" || fail "the stand-in install did not outlive its terminal"

    status=0
    timeout $((120 * patience)) "${run_env[@]}" bash "$clone/scripts/run.sh" --mac stub-mac >"$work/second.log" 2>&1 \
      </dev/null || status=$?
    [ "$status" != 124 ] || fail "the second run was still running after $((120 * patience)) s: $(cat "$work/second.log")"
    [ "$status" != 0 ] || fail "the second run went on beside the install: $(cat "$work/second.log")"
    if grep -q "already running" "$work/second.log"; then
      fail "the second run blamed a run that has ended: $(cat "$work/second.log")"
    fi
    grep -qF "still running (process $install_pid" "$work/second.log" ||
      fail "the second run did not name the install still running (process $install_pid): $(cat "$work/second.log")"
    alive "$install_pid" || fail "the second run ended the install"
    ;;
  umask)
    typed_first='umask 000; '
    start_run
    loose=$(find "$build/demo" "$build/run.lock" ! -type l -perm /022 2>/dev/null)
    [ -z "$loose" ] || fail "under umask 000 the run made these group- or world-writable: $loose"
    end_run int
    ;;
  nohome)
    run_env=(env -u HOME "${run_env[@]:1}")
    start_run
    end_run int
    ;;
  *) fail "no such case" ;;
esac
echo "PASS ($case_name)"
