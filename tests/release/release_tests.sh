#!/usr/bin/env bash
# The release packages of scripts/release.sh, each used as a shop would:
#  - `cmake --install` into a scratch prefix: the montaja of its bin/ (a
#    link into the private folder) composes the example page, as a JPEG
#    and as a PNG (which needs the codecs module), to the build tree's
#    bytes, and montaja-book finds that montaja;
#  - the .deb: lintian finds no error, its fields name the runtime
#    dependencies, every library montaja and its modules link is in its
#    copyright file, and its montaja unpacked composes the same bytes;
#  - the Windows zip: its files, every library either program's link pulls
#    in has a section in THIRD-PARTY-NOTICES.txt, the programs linked
#    again and the zip made again are the same bytes, and its montaja.exe
#    under wine64 composes the Linux build's bytes.
# Usage: release_tests.sh <build dir> <Windows build dir> <winmsg build dir> <release dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
windows_build=$(realpath "$2")
winmsg_build=$(realpath "$3")
release=$(realpath "$4")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$release/montaja_${version}_$(dpkg --print-architecture).deb
zip=$release/montaja-$version-win64.zip

work=$(mktemp -d "${TMPDIR:-/tmp}/montaja-release.XXXXXX")
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
cleanup() {
  WINEPREFIX="$work/wine" "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok - $1"; }
fail() { echo "FAIL - $1"; failures=$((failures + 1)); }

# The example page as the build tree composes it, once per format.
mkdir -p "$work/expected"
for format in jpg png; do
  "$build/montaja" "$root/examples/page.json" "$work/expected/page.$format" >/dev/null
done
# same_pages <name> <montaja>: the given montaja composes both formats to
# the build tree's bytes.
same_pages() {
  local name=$1 montaja=$2 format output
  for format in jpg png; do
    output=$work/$name.$format
    if ! "$montaja" "$root/examples/page.json" "$output" >"$work/$name.out" 2>&1; then
      fail "$name: $montaja failed on the example page as $format: $(tail -n 1 "$work/$name.out")"
    elif ! cmp -s "$output" "$work/expected/page.$format"; then
      fail "$name: $montaja composes another $format than the build tree's montaja"
    else
      pass "$name: example page as $format, $(stat -c %s "$output") bytes, same as the build tree's"
    fi
  done
}

echo "-- cmake --install"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
same_pages install "$prefix/bin/montaja"
# montaja-book through its link in bin/: its package beside its real path
# imported, the montaja beside it run.
same_book() {  # NAME PREFIX
  local book_version
  book_version=$(env -u MONTAJA "$2/bin/montaja-book" --version 2>&1) || true
  if grep -q "^montaja $version" <<<"$book_version" && grep -qF "$2/lib/montaja/montaja" <<<"$book_version"; then
    pass "$1: montaja-book runs the montaja installed beside it"
  else
    fail "$1: montaja-book --version: $book_version"
  fi
}
same_book install "$prefix"

echo "-- .deb"
if [ ! -f "$deb" ]; then
  fail "no $deb"
else
  lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
  sed 's/^/  lintian: /' "$work/lintian"
  if grep -q '^E:' "$work/lintian"; then fail "lintian reports errors"; else pass "lintian: no error"; fi
  depends=$(dpkg-deb -f "$deb" Depends)
  # libheif is built into montaja-heif.so; its decoders are Debian's.
  for needed in libc6 libopencv-core406 libde265-0 libdav1d6 parallel python3; do
    grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "deb: Depends lacks $needed: $depends"
  done
  dpkg-deb -x "$deb" "$work/deb"
  same_pages deb "$work/deb/usr/bin/montaja"
  same_book deb "$work/deb/usr"
  # Every library montaja or a module names, by the package that holds it.
  copyright=$work/deb/usr/share/doc/montaja/copyright
  unlisted=0
  for binary in "$work/deb/usr/lib/montaja/montaja" "$work/deb/usr/lib/montaja/"*.so; do
    for soname in $(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }'); do
      # The dynamic loader's line names its path first.
      path=$(ldd "$binary" | awk -v so="$soname" '$1 == so { print $3 } $1 ~ ("/" so "$") { print $1 }')
      package=$(dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "/usr$path" 2>/dev/null) ||
        { fail "deb: no package holds $soname ($path), needed by ${binary##*/}"; unlisted=1; continue; }
      package=${package%%:*}
      grep -qwF -- "$package" "$copyright" ||
        { fail "deb: ${binary##*/} links $soname of $package, which the copyright file does not list"; unlisted=1; }
    done
  done
  [ "$unlisted" = 1 ] || pass "deb: the copyright file lists every library montaja and its modules link"
  # The .deb alone, made without the Windows builds, is the same package.
  made=$(cd "$root" && scripts/release.sh --deb-only "$work/deb-only")
  if [ "$made" = "release: $work/deb-only/${deb##*/}" ] && [ "$(ls "$work/deb-only")" = "${deb##*/}" ] &&
     cmp -s "$deb" "$work/deb-only/${deb##*/}"; then
    pass "deb: scripts/release.sh --deb-only makes the same .deb, and nothing else"
  else
    fail "deb: scripts/release.sh --deb-only printed '$made' and made $(ls "$work/deb-only" 2>/dev/null | tr '\n' ' ')"
  fi
fi

echo "-- Windows zip"
if [ ! -f "$zip" ]; then
  fail "no $zip"
else
  unzip -q "$zip" -d "$work/zip"
  unpacked=$work/zip/montaja-$version-win64
  expected_files="README.txt THIRD-PARTY-NOTICES.txt montaja.exe winmsg.exe"
  files=$(cd "$unpacked" && ls | paste -sd ' ')
  if [ "$files" = "$expected_files" ]; then pass "zip: $files"; else fail "zip holds $files, not $expected_files"; fi
  if objdump -f "$unpacked/winmsg.exe" | grep -q 'file format pei-i386'; then
    pass "zip: winmsg.exe is the 32-bit build"
  else
    fail "zip: winmsg.exe is not a 32-bit program"
  fi

  deps=$(sed -n 's/^MONTAJA_WINDOWS_DEPS:[A-Z]*=//p' "$windows_build/CMakeCache.txt")
  bash "$root/scripts/release/linked-files.sh" "$windows_build" montaja >"$work/montaja.linked"
  bash "$root/scripts/release/linked-files.sh" "$winmsg_build" winmsg >"$work/winmsg.linked"
  if /usr/bin/python3 "$root/scripts/release/third_party_notices.py" check "$deps" \
       "$unpacked/THIRD-PARTY-NOTICES.txt" montaja.exe="$work/montaja.linked" \
       winmsg.exe="$work/winmsg.linked" >"$work/notices" 2>&1; then
    pass "zip: the notices have every library of $(cat "$work/"*.linked | wc -l) files the links pull in"
  else
    sed 's/^/  /' "$work/notices"
    fail "zip: the notices miss a linked library"
  fi

  # Linked again, the programs and so the zip must be the same bytes.
  rm "$windows_build/montaja.exe" "$winmsg_build/window-tool/winmsg.exe"
  cmake --build "$windows_build" --target montaja -j2 >/dev/null
  cmake --build "$winmsg_build" --target winmsg -j2 >/dev/null
  mkdir -p "$work/again"
  again=$(bash "$root/scripts/release/windows-zip.sh" "$windows_build" "$winmsg_build" "$work/again")
  if cmp -s "$zip" "$again"; then
    pass "zip: linked and made again, the same $(stat -c %s "$zip") bytes"
  else
    fail "zip: linked and made again, it differs: $(cmp "$zip" "$again" 2>&1 | head -n 1)"
  fi

  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
  mkdir -p "$work/home"
  run_wine() {
    env -u DISPLAY HOME="$work/home" WINEPREFIX="$work/wine" WINEDEBUG=-all \
      WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" timeout 300 "$wine" "$@" </dev/null
  }
  run_wine wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
  # Two rows of the Windows same-bytes table: the example, and it at 150 dpi.
  cp -r "$root/examples" "$work/examples"
  while read -r name args; do
    # shellcheck disable=SC2086  # the arguments are words
    "$build/montaja" "$work/examples/page.json" "$work/$name.linux.jpg" $args >/dev/null
    status=0
    # shellcheck disable=SC2086
    (cd "$work" && run_wine "$unpacked/montaja.exe" examples/page.json "$name.windows.jpg" $args) \
      >"$work/$name.wine.out" 2>&1 || status=$?
    if [ "$status" != 0 ]; then
      fail "zip: montaja.exe $name: status $status under wine: $(tail -n 1 "$work/$name.wine.out")"
    elif cmp -s "$work/$name.linux.jpg" "$work/$name.windows.jpg"; then
      pass "zip: the unpacked montaja.exe composes $name as the Linux build does"
    else
      fail "zip: the unpacked montaja.exe composes $name to other bytes than the Linux build"
    fi
  done <<'CASES'
example
example-150 300 150
CASES
fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
