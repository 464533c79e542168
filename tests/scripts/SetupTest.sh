#!/usr/bin/env bash
# SetupTest.sh CASE: runs scripts/setup.sh against a stand-in package manager (dpkg-query, dpkg and
# apt-get stubs on PATH, acting on a small package database of files), as root.
#   later        everything installed: one query of the database, nothing installed, nothing said
#   interrupted  an install that apt ends early but with status 0 is named, and the same command
#                run again finishes the interrupted install first and then installs, apt's progress shown
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/scripts/ScriptTestSupport.sh
. "$repo/tests/scripts/ScriptTestSupport.sh"
case_name=${1:?a case name}
tmp=${TMPDIR:-/tmp}
[ -d "$tmp" ] || tmp=/tmp
work=$(mktemp -d "$tmp/setup-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
db=$work/db
bin=$work/bin
mkdir -p "$db/installed" "$bin"

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}

# Every package of setup.sh's list, read from the script itself. The letter ranges are the C
# locale's: in others (Turkish) [a-z] leaves out the i.
mapfile -t packages < <(sed -n '/^packages=(/,/^)/p' "$repo/scripts/setup.sh" |
  LC_ALL=C sed -n 's/^  \([a-z0-9][a-z0-9.+-]*\)$/\1/p')
[ "${#packages[@]}" -gt 10 ] || fail "read only ${#packages[@]} packages from setup.sh"

d=$(shell_word "$db")
cat >"$bin/dpkg-query" <<EOF
#!/bin/bash
echo call >>$d/queries
shift 2  # -W -f=FORMAT
status=0
for p in "\$@"; do
  if [ -e $d/installed/"\$p" ]; then echo "\$p install ok installed"; else echo "dpkg-query: no packages found matching \$p" >&2; status=1; fi
done
exit \$status
EOF
cat >"$bin/dpkg" <<EOF
#!/bin/bash
case \$1 in
  --audit) cat $d/half-installed 2>/dev/null || true ;;
  --configure) echo "Setting up the half-installed packages"; rm -f $d/half-installed ;;
esac
EOF
# apt-get install installs every package named, or, when $db/interrupt exists, stops after the
# first one as an interrupted apt does: that one unpacked only, and status 0.
cat >"$bin/apt-get" <<EOF
#!/bin/bash
[ "\$1" = update ] && { echo "Hit:1 http://deb.example stable InRelease"; exit 0; }
for p in "\$@"; do
  case \$p in -*|install|Dpkg::*) continue ;; esac
  echo "Unpacking \$p ..."
  if [ -e $d/interrupt ]; then
    echo "The following packages have unmet dependencies or are only half configured: \$p" >$d/half-installed
    echo "Operation was interrupted before it could finish"
    exit 0
  fi
  echo "Setting up \$p ..."
  touch $d/installed/"\$p"
done
EOF
printf '#!/bin/sh\necho 0\n' >"$bin/id"
printf '#!/bin/sh\necho de_DE.utf8\n' >"$bin/locale"
chmod +x "$bin"/*

setup() {
  status=0
  PATH="$bin:$PATH" bash "$repo/scripts/setup.sh" >"$work/out" 2>&1 || status=$?
}

case $case_name in
  later)
    for p in "${packages[@]}"; do touch "$db/installed/$p"; done
    setup
    [ "$status" = 0 ] || fail "setup failed: $(cat "$work/out")"
    [ "$(wc -l <"$db/queries")" = 1 ] || fail "setup queried the package database $(wc -l <"$db/queries") times"
    [ ! -s "$work/out" ] || fail "setup said something with everything installed: $(cat "$work/out")"
    ;;
  interrupted)
    for p in "${packages[@]:2}"; do touch "$db/installed/$p"; done
    touch "$db/interrupt"
    setup
    [ "$status" != 0 ] || fail "setup succeeded after an interrupted install: $(cat "$work/out")"
    grep -q "the package install did not finish; run the same command again" "$work/out" ||
      fail "setup did not name the interrupted install: $(cat "$work/out")"
    rm "$db/interrupt"
    setup
    [ "$status" = 0 ] || fail "the same command again failed: $(cat "$work/out")"
    grep -q "an earlier package install did not finish" "$work/out" ||
      fail "the second run did not say it finishes the earlier install: $(cat "$work/out")"
    grep -q "Setting up ${packages[1]}" "$work/out" || fail "apt's progress was not shown: $(cat "$work/out")"
    if grep -q "did not finish; run the same command again" "$work/out"; then fail "the finished install was called unfinished"; fi
    for p in "${packages[@]}"; do [ -e "$db/installed/$p" ] || fail "$p was not installed"; done
    ;;
  *) fail "no such case" ;;
esac
echo "PASS ($case_name)"
