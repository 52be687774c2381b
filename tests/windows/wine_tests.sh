#!/usr/bin/env bash
# montaja.exe under wine64 against the Linux build of the same sources:
#  - every job of cases.txt gives the same output file, exit status and
#    console lines (the Windows base directory ends in a backslash, file
#    names are printed in the ANSI code page, lines end in CR LF), also
#    with OpenCV held to its SSE2 baseline;
#  - a picture with a Chinese file name loads and its path line is GBK;
#  - a job saved with a UTF-8 byte-order mark composes as without it, and
#    a UTF-16 job is refused with the status of an unreadable job;
#  - with MONTAJA_CONSOLE=utf-8 the console lines are the Linux build's
#    UTF-8 text, the Chinese path included;
#  - an existing output is replaced whole, or left untouched by a failing
#    job, with no temporary file left beside it;
#  - the failure statuses are Windows exit codes (-1 is 0xFFFFFFFF);
#  - OpenCV's parallel loops run on a thread pool over every core;
#  - lcms2 converts, and libheif decodes HEIC and AVIF pictures, as the
#    Linux build's libraries do (montaja_colour_libraries.exe against the
#    same source built natively).
# Usage: wine_tests.sh <Linux montaja> <montaja.exe> <montaja_opencv_threads.exe>
#                      <montaja_colour_libraries.exe>
#
# The pictures are generated natively by make_pictures.cpp. A fresh wine
# prefix with a Chinese (PRC) locale makes the ANSI code page 936; no
# display is needed for a console program.
set -euo pipefail
# Console lines are bytes in code page 936: a UTF-8 locale would have the
# shell's read drop those that are not valid UTF-8.
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
linux=$(realpath "$1")
exe=$(realpath "$2")
threads_exe=$(realpath "$3")
colour_exe=$(realpath "$4")

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

work=$(mktemp -d "${TMPDIR:-/tmp}/montaja-wine.XXXXXX")
cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Wine takes the ANSI code page from the locale's name, but maps Windows
# file names to Linux ones through the C library's character set, which
# must be UTF-8: a private copy of the locale, in case the machine has not
# generated it.
mkdir -p "$work/home" "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" >/dev/null 2>&1 ||
  [ -d "$work/locale/zh_CN.UTF-8" ] || { echo "cannot generate the zh_CN.UTF-8 locale"; exit 1; }
run_wine() {
  env -u DISPLAY HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    LOCPATH="$work/locale" LC_ALL=zh_CN.UTF-8 timeout 300 "$wine" "$@" </dev/null
}
start=$SECONDS
run_wine wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
echo "wine prefix ready in $((SECONDS - start)) s"

# The jobs' folder: generated pictures, the example's overlays, the jobs.
run=$work/run
mkdir -p "$run/jobs" "$run/linux" "$run/windows" "$run/log" "$run/colour"
# The Linux build's libheif, with its encoders (the build made it; cached).
libheif=$(bash "$root/scripts/heif/build-linux.sh")/full
# Its codecs are Debian's shared libraries (as CMakeLists.txt links them).
libheif_flags() { echo "-I$libheif/include $libheif/lib/libheif.a $(pkg-config --libs libde265 dav1d x265 aom zlib) -pthread"; }
g++ -std=c++17 -O2 -I"$root" -I/usr/include/opencv4 "$here/make_pictures.cpp" \
  "$root/tests/support/exif_bytes.cpp" "$root/tests/support/heif_samples.cpp" \
  $(libheif_flags) $(pkg-config --cflags --libs lcms2 zlib) -lopencv_imgcodecs -lopencv_imgproc -lopencv_core \
  -o "$work/make_pictures"
"$work/make_pictures" "$run/jobs"
cp -r "$root/examples" "$run/examples"
cp "$root"/examples/{barcode,frame,ornament,round-mask,title}.png "$here"/jobs/*.json "$run/jobs/"
cp "$run/jobs/photo.jpg" "$run/jobs/海港照片.jpg"
# A job as Notepad saves it, with its UTF-8 byte-order mark, and as UTF-16.
printf '\xEF\xBB\xBF' | cat - "$here/jobs/elements.json" >"$run/jobs/marked.json"
iconv -f UTF-8 -t UTF-16 "$here/jobs/elements.json" >"$run/jobs/utf16.json"
cd "$run"

failures=0
pass() { echo "ok - $1"; }
fail() { echo "FAIL - $1"; failures=$((failures + 1)); }

# montaja <linux|windows> <name> <output> <args...>: runs one build from
# $run; its console streams and exit status go to log/<name>.<side>.*.
montaja() {  # montaja <side> <name> <output> [--option ...] <job> [args]
  local side=$1 log=log/$2.$1 output=$3 status=0 options=(); shift 3
  while [[ $1 == --* ]]; do options+=("$1"); shift; done
  if [ "$side" = linux ]; then
    "$linux" "${options[@]}" "$1" "$output" "${@:2}" >"$log.out" 2>"$log.err" || status=$?
  else
    run_wine "$exe" "${options[@]}" "$1" "$output" "${@:2}" >"$log.out" 2>"$log.err" || status=$?
    # montaja never fails without a line on standard error: a failure with
    # no output at all is wine not starting it (seen once on a loaded
    # machine), so it gets one more start.
    if [ "$status" != 0 ] && [ ! -s "$log.out" ] && [ ! -s "$log.err" ]; then
      echo "  note: $2 gave status $status and no output under wine; starting it again"
      status=0
      run_wine "$exe" "${options[@]}" "$1" "$output" "${@:2}" >"$log.out" 2>"$log.err" || status=$?
    fi
  fi
  echo "$status" >"$log.status"
}

# The console lines montaja.exe should print, from the Linux build's: path
# lines (those starting with the job's folder) get the backslash and the
# ANSI code page 936 (kept UTF-8 when $console is utf-8); every line ends in
# CR LF (a text-mode stream).
windows_lines() {  # windows_lines <job folder> <Linux stdout>
  local folder=$1 line
  while IFS= read -r line; do
    if [[ $line == "$folder/"* ]]; then
      line="$folder\\${line#"$folder/"}"
      [ "${console:-}" = utf-8 ] || line=$(iconv -f UTF-8 -t CP936 <<<"$line")
    fi
    printf '%s\r\n' "$line"
  done <"$2"
}

same_run() {  # same_run <name> <job>
  local name=$1 job=$2 l=log/$1.linux w=log/$1.windows
  local lout=linux/$1.jpg wout=windows/$1.jpg
  if ! cmp -s "$l.status" "$w.status"; then
    fail "$name: exit status $(cat "$l.status") (Linux) vs $(cat "$w.status") (Windows)"
    sed 's/^/  windows stderr: /' "$w.err" | head -n 5
    return
  fi
  if [ -e "$lout" ] || [ -e "$wout" ]; then
    if [ ! -e "$lout" ] || [ ! -e "$wout" ] || ! cmp -s "$lout" "$wout"; then
      fail "$name: output files differ ($(cmp "$lout" "$wout" 2>&1 | head -n 1))"
      return
    fi
  fi
  if ! cmp -s <(windows_lines "${job%/*}" "$l.out") "$w.out"; then
    fail "$name: console lines differ"
    diff <(windows_lines "${job%/*}" "$l.out" | od -c) <(od -c "$w.out") | head -n 10 || true
    return
  fi
  pass "$name: status $(cat "$l.status"), $(grep -c '' "$l.out") lines, output $([ -e "$lout" ] && stat -c %s "$lout" || echo absent)"
}

echo "-- same bytes"
while read -r name job args; do
  [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
  for side in linux windows; do
    # shellcheck disable=SC2086  # the arguments are words
    montaja "$side" "$name" "$side/$name.jpg" "$job" $args
  done
  # A row may start with an option; the job is the first word after it.
  [[ $job == --* ]] && job=${args%% *}
  same_run "$name" "$job"
done <"$here/cases.txt"

# On a machine without AVX both builds run OpenCV's SSE2 baseline: held
# there, they must still agree (the baseline options match, not only the
# dispatched ones).
echo "-- same bytes, OpenCV held to its SSE2 baseline"
for job in elements opacity; do
  for side in linux windows; do
    OPENCV_CPU_DISABLE=SSE3,SSSE3,SSE4.1,SSE4.2,POPCNT,FP16,AVX,AVX2,FMA3,AVX512F,AVX512-COMMON,AVX512-SKX \
      montaja "$side" "$job-sse2" "$side/$job-sse2.jpg" "jobs/$job.json"
  done
  same_run "$job-sse2" "jobs/$job.json"
done

echo "-- same bytes, MONTAJA_CONSOLE=utf-8"
# Every fixed text and the Chinese path as UTF-8 text, on both streams.
for job in chinese grey opacity missing; do
  for side in linux windows; do
    MONTAJA_CONSOLE=utf-8 montaja "$side" "$job-utf8" "$side/$job-utf8.jpg" "jobs/$job.json"
  done
  console=utf-8 same_run "$job-utf8" "jobs/$job.json"
  for stream in out err; do
    iconv -f UTF-8 -t UTF-8 "log/$job-utf8.windows.$stream" >/dev/null 2>&1 ||
      fail "$job-utf8: montaja.exe's standard $stream is not UTF-8"
  done
done
if grep -q "$(printf '\xE5\x8A\xA0\xE8\xBD\xBD')" log/missing-utf8.windows.out &&
  grep -qF 'jobs\海港照片.jpg' log/chinese-utf8.windows.out; then
  pass "MONTAJA_CONSOLE=utf-8: the fixed texts and the Chinese path in UTF-8"
else
  fail "MONTAJA_CONSOLE=utf-8: $(od -c log/chinese-utf8.windows.out | head -n 3)"
fi

echo "-- file names"
gbk=$(printf 'jobs\\\xBA\xA3\xB8\xDB\xD5\xD5\xC6\xAC.jpg\r')
if grep -qxF "$gbk" log/chinese-name.windows.out && [ -s windows/chinese-name.jpg ]; then
  pass "picture named in Chinese loads; its path line is GBK"
else
  fail "picture named in Chinese: $(od -c log/chinese-name.windows.out | head -n 3)"
fi

echo "-- replacing an output"
# Each run writes into a folder of its own holding only the old output, so
# a temporary file left behind shows.
for side in linux windows; do
  mkdir -p "replace-$side" "keep-$side"
  echo "old page" >"replace-$side/page.jpg"
  echo "old page" >"keep-$side/page.jpg"
  montaja "$side" replace "replace-$side/page.jpg" jobs/elements.json
  montaja "$side" keep "keep-$side/page.jpg" jobs/missing.json
  if cmp -s "replace-$side/page.jpg" "$side/elements.jpg" && [ "$(ls "replace-$side")" = page.jpg ]; then
    pass "$side: an existing output is replaced by the page"
  else
    fail "$side: replacing an output left: $(ls "replace-$side" | tr '\n' ' ')"
  fi
  if [ "$(cat "log/keep.$side.status")" = 1 ] && [ "$(cat "keep-$side/page.jpg")" = "old page" ] &&
    [ "$(ls "keep-$side")" = page.jpg ]; then
    pass "$side: a failing job leaves the existing output untouched"
  else
    fail "$side: a failing job left: $(ls "keep-$side" | tr '\n' ' ')"
  fi
done

echo "-- exit codes"
# cmd prints the whole 32-bit exit code, where wine hands its low byte to
# the shell.
exe_win="Z:${exe//\//\\}"
printf '@echo off\r\n"%s" %%*\r\necho %%ERRORLEVEL%%\r\n' "$exe_win" >"$run/status.bat"
echo "{" >jobs/broken.json
while read -r what code linux_code args; do
  # shellcheck disable=SC2086
  got=$( (run_wine cmd /c status.bat $args 2>/dev/null || true) | tail -n 1 | tr -d '\r')
  # shellcheck disable=SC2086
  linux_got=0; "$linux" $args >/dev/null 2>&1 || linux_got=$?
  if [ "$got" = "$code" ] && [ "$linux_got" = "$linux_code" ]; then
    pass "$what: exit code $got (Linux $linux_got)"
  else
    fail "$what: exit code $got, Linux $linux_got (want $code and $linux_code)"
  fi
done <<'EOF'
usage 2 2
usage-resolution 2 2 jobs/elements.json out.jpg 0
unreadable-job -1 255 jobs/no-such-job.json out.jpg
job-not-json -1 255 jobs/broken.json out.jpg
marked-job 0 0 jobs/marked.json out.jpg
utf16-job -1 255 jobs/utf16.json out.jpg
element-failed 1 1 jobs/missing.json out.jpg
unwritable-output 3 3 jobs/elements.json no-such-folder/out.jpg
EOF

echo "-- OpenCV's threads"
mapfile -t threads < <(run_wine "$threads_exe" | tr -d '\r')
cores=$(nproc)
if [ "${threads[0]:-}" = pthreads ] && { [ "$cores" -eq 1 ] || [ "${threads[1]:-0}" -gt 1 ]; }; then
  pass "parallel framework ${threads[0]}, ${threads[1]} threads on $cores cores"
else
  fail "parallel framework ${threads[0]:-?}, ${threads[1]:-?} threads on $cores cores"
fi

echo "-- colour libraries"
# libheif's heif-enc (x265, aom) encodes a photo and a picture with alpha in
# each format; the Linux build's libheif decodes AV1 with dav1d too.
# shellcheck disable=SC2046  # pkg-config prints words
g++ -std=c++17 -O2 "$here/colour_libraries.cpp" $(libheif_flags) $(pkg-config --cflags --libs lcms2) \
  -o "$work/colour_libraries"
pictures=()
for source in photo-portrait.jpg ornament.png; do
  for format in heic avif; do
    pictures+=("colour/${source%.*}.$format")
    "$libheif/bin/heif-enc" -q 60 -o "${pictures[-1]}" "examples/$source" >/dev/null
  done
done
# A picture that fails to decode prints no line: the counts and the
# comparison tell, not the statuses.
"$work/colour_libraries" "${pictures[@]}" >log/colour.linux.out || true
(run_wine "$colour_exe" "${pictures[@]}" || true) | tr -d '\r' >log/colour.windows.out
decoded=$(grep -c '^libheif colour/' log/colour.linux.out || true)
if ! grep -qE '^libheif [0-9.]+, HEVC by libde265, AV1 by dav1d$' log/colour.linux.out ||
  [ "$decoded" -ne ${#pictures[@]} ]; then
  fail "colour libraries on Linux: $(head -c 300 log/colour.linux.out)"
elif cmp -s log/colour.linux.out log/colour.windows.out; then
  pass "colour libraries: lcms2's conversions and ${#pictures[@]} decoded pictures alike"
else
  fail "colour libraries differ"
  diff log/colour.linux.out log/colour.windows.out | head -n 10 || true
fi

if [ "$failures" -ne 0 ]; then
  echo "montaja.exe wine tests: $failures failure(s)"
  exit 1
fi
