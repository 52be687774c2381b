#!/usr/bin/env bash
# Builds the release packages of this commit into one folder:
#   scripts/release.sh [--deb-only] [OUTPUT_DIR]   (default build/release)
#   -> montaja_VERSION_ARCH.deb            the native build (build/)
#      montaja-VERSION-win64.zip           montaja.exe and the 32-bit winmsg.exe
# --deb-only makes the .deb alone: it installs and builds only what the
# native package needs, neither the Windows toolchain nor its libraries.
# Prints each package's path. Run as root on Debian 12 (it installs what
# the builds need, as scripts/setup.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
deb_only=false
if [[ ${1:-} == --deb-only ]]; then
  deb_only=true
  shift
fi
out=${1:-build/release}
mkdir -p "$out"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

if $deb_only; then
  scripts/setup.sh montaja codecs colour release
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  # What the .deb installs: montaja (which depends on its modules) and montaja-book.
  cmake --build build -j"$(nproc)" --target montaja montaja-book >/dev/null
else
  scripts/build.sh >/dev/null
fi
deb=$(bash scripts/release/deb.sh build "$out")
echo "release: $deb"
$deb_only && exit 0

scripts/build-windows.sh >/dev/null
scripts/build-winmsg.sh i686 >/dev/null
zip=$(bash scripts/release/windows-zip.sh build/windows-x86_64 build/winmsg-i686 "$out")
echo "release: $zip"
