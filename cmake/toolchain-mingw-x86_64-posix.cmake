# Cross-compiling montaja.exe and its libraries for Windows (x86_64) with
# Debian's posix-thread MinGW-w64 compilers (g++-mingw-w64-x86-64-posix):
# montaja and OpenCV need std::thread and std::mutex.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_PREFIX x86_64-w64-mingw32)
set(MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
