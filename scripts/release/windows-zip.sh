#!/usr/bin/env bash
# Packs montaja.exe and winmsg.exe as montaja-VERSION-win64.zip:
#   scripts/release/windows-zip.sh MONTAJA_BUILD WINMSG_BUILD OUTPUT_DIR
# MONTAJA_BUILD is the tree scripts/build-windows.sh builds montaja.exe in,
# WINMSG_BUILD the i686 tree of winmsg.exe. Beside them: the Windows README
# and THIRD-PARTY-NOTICES.txt, written from what each program's link pulled
# in (linked-files.sh). The same commit and builds give the same bytes:
# entries sorted, dated from the commit (SOURCE_DATE_EPOCH), fixed
# permissions. Prints the zip's path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
montaja_build=$(realpath "$1")
winmsg_build=$(realpath "$2")
out=$(realpath "$3")
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$montaja_build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
deps=$(cache_value MONTAJA_WINDOWS_DEPS)
if [ -z "$version" ] || [ ! -d "$deps" ]; then
  echo "windows-zip: $montaja_build is not a montaja.exe build (scripts/build-windows.sh)" >&2
  exit 2
fi
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
commit=$(git -C "$root" rev-parse HEAD)
# Debian's python3 and its zlib, whatever python3 the PATH finds first.
python=/usr/bin/python3

work=$(mktemp -d "${TMPDIR:-/tmp}/montaja-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
name=montaja-$version-win64
folder=$work/$name
mkdir -p "$folder"
cp "$montaja_build/montaja.exe" "$winmsg_build/window-tool/winmsg.exe" "$folder/"

bash "$here/linked-files.sh" "$montaja_build" montaja >"$work/montaja.linked"
bash "$here/linked-files.sh" "$winmsg_build" winmsg >"$work/winmsg.linked"
crlf() { sed 's/$/\r/'; }
"$python" "$here/third_party_notices.py" write "$deps" "$commit" \
  montaja.exe="$work/montaja.linked" winmsg.exe="$work/winmsg.linked" | crlf >"$folder/THIRD-PARTY-NOTICES.txt"
sed "s/@VERSION@/$version/g" "$root/packaging/windows/README.txt" | crlf >"$folder/README.txt"

mkdir -p "$out"
zip=$out/$name.zip
rm -f "$zip"
"$python" "$here/reproducible_zip.py" "$zip" "$epoch" "$folder"
echo "$zip"
