#!/usr/bin/env bash
# package-mac.sh (macOS only): builds "Varnelo for MAC.app", copies the Qt frameworks and
# plug-ins it needs into it with macdeployqt, and makes build/Varnelo-for-MAC-VERSION.dmg.
# The bundle is not signed; sign and notarise it before handing it out.
# Written for bash 3.2 too (macOS).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARNELO_BUILD_DIR:-$root/build}
if [ "$(uname -s)" != Darwin ]; then
  echo "package-mac: runs on macOS only" >&2
  exit 2
fi

"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target varnelo
app="$build/src/app/Varnelo for MAC.app"
version=$(LC_ALL=C sed -n 's/^VARNELO_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
macdeployqt=$(brew --prefix qt)/bin/macdeployqt

# A fresh copy of the bundle, so that the build's own bundle keeps linking against Homebrew.
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cp -R "$app" "$staging/"
"$macdeployqt" "$staging/Varnelo for MAC.app" -always-overwrite
ln -s /Applications "$staging/Applications"

image="$build/Varnelo-for-MAC-$version.dmg"
rm -f "$image"
hdiutil create -quiet -volname "Varnelo for MAC" -srcfolder "$staging" -format UDZO "$image"
echo "package-mac: made $image"
