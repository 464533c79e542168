#!/usr/bin/env bash
# BuildScriptTest.sh CASE: runs scripts/build.sh with a stand-in cmake that notes each configure.
#   turkish  two runs with the same settings in tr_TR.UTF-8, whose [A-Z] leaves out I, configure once
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
case_name=${1:?a case name}
tmp=${TMPDIR:-/tmp}
[ -d "$tmp" ] || tmp=/tmp
work=$(mktemp -d "$tmp/build-script-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}

# cmake as build.sh calls it: a configure writes the cache with the settings given, a build does nothing.
mkdir -p "$work/bin" "$work/build"
cat >"$work/bin/cmake" <<EOF
#!/bin/bash
[ "\$1" = --build ] && exit 0
echo configure >>"$work/configures"
build=
for argument in "\$@"; do
  case \$argument in
    -B) build=next ;;
    -D*=*)
      entry=\${argument#-D}
      name=\${entry%%=*}
      case \$name in *:*) ;; *) name=\$name:FILEPATH ;; esac
      echo "\$name=\${entry#*=}" >>"\$build/CMakeCache.txt"
      ;;
    *) [ "\$build" = next ] && build=\$argument ;;
  esac
done
: >"\$build/build.ninja"
EOF
chmod +x "$work/bin/cmake"

case $case_name in
  turkish)
    # The language's own data, made here, so that the machine needs no Turkish locale of its own.
    mkdir -p "$work/locales"
    localedef -i tr_TR -f UTF-8 "$work/locales/tr_TR.UTF-8" >/dev/null 2>&1 ||
      [ -d "$work/locales/tr_TR.UTF-8" ] || fail "could not make the tr_TR.UTF-8 locale with localedef"
    [ "$(printf 'I\n' | LOCPATH="$work/locales" LC_ALL=tr_TR.UTF-8 sed -n '/^[A-Z]$/p')" != I ] ||
      fail "in the tr_TR.UTF-8 made here, [A-Z] matches I: the case would show nothing"
    for _ in 1 2; do
      VARNELO_BUILD_DIR="$work/build" PATH="$work/bin:$PATH" LOCPATH="$work/locales" LC_ALL=tr_TR.UTF-8 \
        bash "$repo/scripts/build.sh" --target varnelo -DVARNELO_GATEWAY_CA_FILE="$work/ca.pem" >"$work/out" 2>&1 ||
        fail "build.sh failed: $(cat "$work/out")"
    done
    [ "$(wc -l <"$work/configures")" = 1 ] ||
      fail "two runs with the same settings configured $(wc -l <"$work/configures") times"
    ;;
  *) fail "no such case" ;;
esac
echo "PASS ($case_name)"
