#!/usr/bin/env bash
# Builds montaja.exe, the 64-bit Windows console program, into
# build/windows-x86_64/ (cross-building its libraries first when the cache
# lacks them: see scripts/windows/deps.sh). Prints the path of montaja.exe
# as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
deps=$(bash scripts/windows/deps.sh | tail -n 1)
cmake -S . -B build/windows-x86_64 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64-posix.cmake \
  -DMONTAJA_WINDOWS_DEPS="$deps" >/dev/null
cmake --build build/windows-x86_64 --target montaja -j2
echo "$(pwd)/build/windows-x86_64/montaja.exe"
