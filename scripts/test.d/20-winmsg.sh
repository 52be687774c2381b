#!/usr/bin/env bash
# The Windows tool winmsg: the 32-bit deliverable (build/winmsg-i686) and a
# 64-bit test build (build/winmsg-x86_64) cross-compiled with MinGW-w64, the
# checks on the 32-bit executable, and the integration tests under wine64
# with the 64-bit build (this kernel cannot run 32-bit code).
set -euo pipefail
cd "$(dirname "$0")/../.."

for arch in i686 x86_64; do
  scripts/build-winmsg.sh "$arch"
done

echo "-- winmsg.exe (i686) checks"
bash window-tool/tests/check_pe.sh build/winmsg-i686/window-tool/winmsg.exe

echo "-- winmsg integration tests (x86_64, wine)"
bash window-tool/tests/run_wine_tests.sh build/winmsg-x86_64/window-tool
