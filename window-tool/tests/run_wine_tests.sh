#!/usr/bin/env bash
# Runs winmsg's integration tests under wine64 on a private X display.
# Usage: run_wine_tests.sh <directory holding winmsg.exe and winmsg_itest.exe>
# (an x86_64 build: this kernel cannot run 32-bit code).
#
# Everything lives in one temporary directory: a fresh wine prefix (created
# once, its first start is the slow part) and the Xvfb display. A Chinese
# (PRC) locale makes the ANSI code page 936, as on the tool's target systems.
set -euo pipefail
bin=$(cd "$1" && pwd)

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

work=$(mktemp -d "${TMPDIR:-/tmp}/winmsg-wine.XXXXXX")
xvfb_pid=
cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and reports it once it is ready.
Xvfb -displayfd 5 -nolisten tcp -screen 0 1024x768x24 5>"$work/display" </dev/null \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not report a display"; exit 1; }

mkdir -p "$work/home"
run_wine() {
  env HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    DISPLAY=":$(cat "$work/display")" LC_ALL=zh_CN.UTF-8 \
    timeout 300 "$wine" "$@" </dev/null
}

start=$SECONDS
run_wine wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
echo "wine prefix ready in $((SECONDS - start)) s"

winmsg="Z:${bin//\//\\}\\winmsg.exe"
run_wine "$bin/winmsg_itest.exe" "$winmsg" 2>"$work/wine.log" || {
  echo "--- wine messages"; tail -n 40 "$work/wine.log"; exit 1
}
