#!/usr/bin/env bash
# Builds the release packages of this commit into one folder:
#   scripts/release.sh [OUTPUT_DIR]        (default build/release)
#   -> montaja_VERSION_ARCH.deb            the native build (build/)
#      montaja-VERSION-win64.zip           montaja.exe and the 32-bit winmsg.exe
# Prints each package's path. Run as root on Debian 12 (it installs what
# the builds need, as scripts/setup.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/release}
mkdir -p "$out"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

scripts/build.sh >/dev/null
deb=$(bash scripts/release/deb.sh build "$out")

scripts/build-windows.sh >/dev/null
scripts/build-winmsg.sh i686 >/dev/null
zip=$(bash scripts/release/windows-zip.sh build/windows-x86_64 build/winmsg-i686 "$out")

echo "release: $deb"
echo "release: $zip"
