#!/usr/bin/env bash
# montaja.exe: the 64-bit Windows build (its libraries come from the cache,
# cross-built first when missing), the executable's checks, and the
# same-bytes tests under wine64 against the Linux build of the same sources.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Shown as it runs, and kept for its last line (the path of montaja.exe); a
# tee to /dev/stderr would reopen, and so truncate, a log file this run's
# output goes to.
mkdir -p build
scripts/build-windows.sh | tee build/build-windows.log
exe=$(tail -n 1 build/build-windows.log)
cmake --build build/windows-x86_64 --target montaja_opencv_threads montaja_colour_libraries -j2 >/dev/null
scripts/build.sh >/dev/null

echo "-- montaja.exe checks"
bash tests/windows/check_pe.sh "$exe"

echo "-- montaja.exe against the Linux build (wine64)"
bash tests/windows/wine_tests.sh build/montaja "$exe" build/windows-x86_64/montaja_opencv_threads.exe \
  build/windows-x86_64/montaja_colour_libraries.exe
