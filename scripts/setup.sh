#!/usr/bin/env bash
# Installs every package the build, the tests and the program need: Debian packages with
# apt on Linux, Homebrew formulae on macOS.
# Idempotent: quiet and quick when everything is already there.
# Written for bash 3.2 too (macOS).
set -euo pipefail

if [ "$(uname -s)" = Darwin ]; then
  # zsh and curl's runtime come with macOS.
  formulae=(
    cmake
    ninja
    pkgconf
    qt
    curl
    openssl@3
    zint
    nlohmann-json
    googletest
    google-benchmark
    cpp-httplib
  )
  if ! command -v brew >/dev/null 2>&1; then
    echo "setup: Homebrew is needed to install the build's dependencies; see https://brew.sh" >&2
    exit 1
  fi
  missing=()
  for f in "${formulae[@]}"; do
    brew list --formula --versions "$f" >/dev/null 2>&1 || missing+=("$f")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    brew install --quiet "${missing[@]}" >/dev/null
  fi
  exit 0
fi

# What it installs is for every user of the machine, whatever the caller's umask (.ci/run runs
# the tests under umask 077).
umask 022

packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  git
  qt6-base-dev
  qt6-base-dev-tools
  qt6-multimedia-dev
  libqt6opengl6-dev
  libgl-dev
  nlohmann-json3-dev
  libcurl4-openssl-dev
  libzint-dev
  libcpp-httplib-dev
  libssl-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  clang-format
  clang-tidy
  zsh
  openssl
  ca-certificates
  zbar-tools
  libgstreamer1.0-dev
  gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good
  gstreamer1.0-libav
  pulseaudio
  pulseaudio-utils
  xvfb
  xauth
  x11vnc
  # A folder that ignores case, as FAT and exFAT do, for the tests of saves there.
  exfat-fuse
  exfatprogs
  # The tests hold in any language, time zone and font set: CI runs them in German, in a time
  # zone with a half-hour offset, with a monospaced font that fontconfig does not flag as such.
  locales
  tzdata
  fonts-noto-mono
  # The font a Japanese or Chinese session takes for monospaced text when it has no monospaced font
  # of its script; one test draws the Full Inventory in such a session.
  fonts-droid-fallback
)

# The packages of the list that are not installed, in one query of the package database.
missing_packages() {
  local installed p
  installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
    awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }' | tr '\n' ' ') "
  for p in "${packages[@]}"; do
    case $installed in
      *" $p "*) ;;
      *) echo "$p" ;;
    esac
  done
}
# What dpkg names as unpacked but not set up, as an install that was interrupted leaves it.
unfinished_install() {
  [ -n "$(dpkg --audit 2>/dev/null)" ]
}

# The package manager that is running, as "PID: COMMAND LINE", when one is: an install that a run
# started in a terminal that has since closed goes on by itself. Only the programs this script
# runs count, not others of the same name (a test's stand-ins).
running_package_manager() {
  local comm name pid program path
  for comm in /proc/[0-9]*/comm; do
    name=
    read -r name 2>/dev/null <"$comm" || continue
    case $name in
      apt | apt-get | aptitude | dpkg) ;;
      *) continue ;;
    esac
    program=$(command -v "$name" 2>/dev/null) || continue
    program=$(readlink -f "$program")
    pid=${comm#/proc/}
    pid=${pid%/comm}
    path=$(readlink -f "/proc/$pid/exe" 2>/dev/null || true)
    if [ "$path" != "$program" ]; then
      # A script runs as its interpreter, with the script as its first argument.
      path=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | sed -n 2p)
      path=$(readlink -f "$path" 2>/dev/null || true)
      [ "$path" = "$program" ] || continue
    fi
    echo "$pid: $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | sed 's/ $//')"
    return 0
  done
  return 1
}

missing=()
while read -r p; do
  if [ -n "$p" ]; then missing+=("$p"); fi
done <<EOF_MISSING
$(missing_packages)
EOF_MISSING

if [ "${#missing[@]}" -gt 0 ] || unfinished_install; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]-}" >&2
    exit 1
  fi
  # Another install would wait for its lock or fail on it, and an install still running is no
  # unfinished one: it is named as what it is.
  if holder=$(running_package_manager); then
    echo "setup: a package install is still running (process $holder); it goes on by itself, also after the" \
      "terminal it was started in has closed. Run this again once it has ended." >&2
    exit 1
  fi
  # An install that did not finish, whatever apt said or however it was stopped, is named, and the
  # same command run again finishes it.
  installing=1
  trap 'if [ "$installing" = 1 ]; then echo "setup: the package install did not finish; run the same command again" >&2; fi' EXIT
  export DEBIAN_FRONTEND=noninteractive
  if unfinished_install; then
    echo "setup: an earlier package install did not finish; finishing it first (dpkg --configure -a)"
    dpkg --configure -a
  fi
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
    echo "setup: on a fresh machine this downloads about 500 MB and takes 10 to 15 minutes; apt's progress follows"
    apt-get update
    apt-get install -y --no-install-recommends -o Dpkg::Progress-Fancy=0 "${missing[@]}"
  fi
  left=$(missing_packages)
  if [ -n "$left" ] || unfinished_install; then
    if [ -n "$left" ]; then echo "setup: still missing:" $left >&2; fi
    exit 1
  fi
  installing=0
  echo "setup: the packages are installed"
fi
# The language CI's normal half runs the tests in (.ci/run). The program and the tests need it
# only there, so without root it is only said.
if ! locale -a 2>/dev/null | grep -qx 'de_DE\.utf8'; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: the locale de_DE.UTF-8, in which CI runs the tests, is missing; generating it needs root" >&2
    exit 0
  fi
  echo "setup: generating the locale de_DE.UTF-8 (a few seconds)"
  sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
  grep -qx 'de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi
