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
  # The tests hold in any language, time zone and font set: CI runs them in German, in a time
  # zone with a half-hour offset, with a monospaced font that fontconfig does not flag as such.
  locales
  tzdata
  fonts-noto-mono
  # The font a Japanese or Chinese session takes for monospaced text when it has no monospaced font
  # of its script; one test draws the Full Inventory in such a session.
  fonts-droid-fallback
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The language CI's normal half runs the tests in (.ci/run). The program and the tests need it
# only there, so without root it is only said.
if ! locale -a 2>/dev/null | grep -qx 'de_DE\.utf8'; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: the locale de_DE.UTF-8, in which CI runs the tests, is missing; generating it needs root" >&2
    exit 0
  fi
  echo "setup: generating the locale de_DE.UTF-8"
  sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
  grep -qx 'de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi
