#!/usr/bin/env bash
# Cross-builds winmsg with MinGW-w64 into build/winmsg-ARCH:
#   scripts/build-winmsg.sh [ARCH]
# ARCH i686 (the default) is the deliverable, x86_64 the build the tests run
# under wine64. The executable is build/winmsg-ARCH/window-tool/winmsg.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-i686}
build=build/winmsg-$arch
# A configured tree keeps its toolchain; cmake warns when it is given again.
toolchain=()
[ -f "$build/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw-$arch.cmake")
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" >/dev/null
cmake --build "$build" -j2
