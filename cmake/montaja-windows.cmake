# montaja.exe: the compose/ sources linked statically against the libraries
# scripts/windows/deps.sh cross-builds (MONTAJA_WINDOWS_DEPS is that
# script's output folder). Included by the top-level CMakeLists.txt under
# cmake/toolchain-mingw-x86_64-posix.cmake.

set(deps ${MONTAJA_WINDOWS_DEPS})
# Every path is taken from that folder, none from a cached search, so that
# a new folder (other versions or options) takes effect on reconfiguring.
set(OpenCV_DIR ${deps}/lib/cmake/opencv4)
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs CONFIG NO_DEFAULT_PATH)
# The libraries montaja calls itself, with libtiff ahead of the codecs it
# calls, after OpenCV's modules: one pass of the static linker then
# resolves every reference.
set(montaja_direct_libraries)
foreach(name jsoncpp tiff webp png16 jpeg Lerc jbig zstd lzma z)
  set(library ${deps}/lib/lib${name}.a)
  if(NOT EXISTS ${library})
    message(FATAL_ERROR "${library} is missing: scripts/windows/deps.sh builds it")
  endif()
  list(APPEND montaja_direct_libraries ${library})
endforeach()

enable_language(RC)
file(GLOB montaja_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/compose/*/*.cpp)
# The library codecs linked in: no module to load beside montaja.exe.
list(FILTER montaja_sources EXCLUDE REGEX "${MONTAJA_LOADED_CODECS_SOURCES}")
add_executable(montaja ${montaja_sources} compose/windows/montaja.rc)
target_include_directories(montaja PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${deps}/include)
target_link_libraries(montaja PRIVATE ${OpenCV_LIBS} ${montaja_direct_libraries})
# The AVX2 loops spill vectors to a stack that Windows aligns to 16 bytes
# only (GCC cannot realign it under SEH): aligned vector moves become
# unaligned ones, with the same results.
target_compile_options(montaja PRIVATE -Wa,-muse-unaligned-vector-move)
# A console program that needs nothing but Windows' own DLLs: the compiler's
# runtime (libstdc++, libgcc, winpthread) is linked in.
target_link_options(montaja PRIVATE -mconsole -s -static -static-libgcc -static-libstdc++)

# Test helper (built by the tests only): OpenCV's parallel framework and
# thread count under Windows.
add_executable(montaja_opencv_threads EXCLUDE_FROM_ALL tests/windows/opencv_threads.cpp)
target_link_libraries(montaja_opencv_threads PRIVATE opencv_core ${deps}/lib/libz.a)
target_link_options(montaja_opencv_threads PRIVATE -mconsole -static -static-libgcc -static-libstdc++)
