#!/usr/bin/env bash
# build.sh [--target NAME]... [-DNAME=VALUE]...
# Configures build/ (or $VARNELO_BUILD_DIR) and builds the named targets, or everything.
# The -D settings are applied when the build folder does not have them yet.
# Written for bash 3.2 too (macOS): an empty array is expanded as ${a[@]+"${a[@]}"}.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNELO_BUILD_DIR:-$root/build}

targets=()
settings=()
while [ $# -gt 0 ]; do
  case $1 in
    --target)
      [ $# -ge 2 ] || { echo "build: --target needs a name" >&2; exit 2; }
      targets+=(--target "$2")
      shift 2
      ;;
    -D*) settings+=("$1"); shift ;;
    *) echo "build: unknown argument $1" >&2; exit 2 ;;
  esac
done

if [ "$(uname -s)" = Darwin ] && command -v brew >/dev/null 2>&1; then
  # Homebrew keeps Qt and OpenSSL out of the default search paths.
  settings=(-DCMAKE_PREFIX_PATH="$(brew --prefix qt)" -DOPENSSL_ROOT_DIR="$(brew --prefix openssl@3)" ${settings[@]+"${settings[@]}"})
fi

configure=0
if [ ! -f "$build/build.ninja" ]; then
  configure=1
else
  for setting in ${settings[@]+"${settings[@]}"}; do
    entry=${setting#-D}
    name=${entry%%=*}
    name=${name%%:*}
    value=${entry#*=}
    # In the C locale: in some languages (Turkish) [A-Z] leaves out letters such as I.
    cached=$(LC_ALL=C sed -n "s|^$name:[A-Z]*=||p" "$build/CMakeCache.txt")
    [ "$cached" = "$value" ] || configure=1
  done
fi
if [ "$configure" = 1 ]; then
  echo "build: configuring $build (under a minute)"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${settings[@]+"${settings[@]}"} >/dev/null
fi

if [ "$(uname -s)" = Darwin ]; then
  jobs=$(sysctl -n hw.logicalcpu)
else
  jobs=$(nproc)
fi
cmake --build "$build" ${targets[@]+"${targets[@]}"} -- -j"$jobs"
