# montaja.exe: the compose/ sources linked statically against the libraries
# scripts/windows/deps.sh cross-builds (MONTAJA_WINDOWS_DEPS is that
# script's output folder). Included by the top-level CMakeLists.txt under
# cmake/toolchain-mingw-x86_64-posix.cmake.

set(deps ${MONTAJA_WINDOWS_DEPS})
# Every path is taken from that folder, none from a cached search, so that
# a new folder (other versions or options) takes effect on reconfiguring.
set(OpenCV_DIR ${deps}/lib/cmake/opencv4)
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs CONFIG NO_DEFAULT_PATH)

# The named static libraries of that folder, each checked to be there.
function(montaja_deps_libraries out)  # <variable> <library names...>
  set(libraries)
  foreach(name ${ARGN})
    set(library ${deps}/lib/lib${name}.a)
    if(NOT EXISTS ${library})
      message(FATAL_ERROR "${library} is missing: scripts/windows/deps.sh builds it")
    endif()
    list(APPEND libraries ${library})
  endforeach()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()
# Colour management and HEIC/AVIF reading: lcms2, and libheif ahead of its
# decoders, all static: heif.h declares DLL imports on Windows unless told
# it is static (LIBHEIF_STATIC_BUILD); lcms2.h needs no define.
set(montaja_colour_names heif de265 dav1d lcms2)
set(montaja_colour_definitions LIBHEIF_STATIC_BUILD)
# The libraries montaja calls itself, each ahead of those it calls (libheif
# of zlib, libtiff of the codecs), after OpenCV's modules: one pass of the
# static linker then resolves every reference.
montaja_deps_libraries(montaja_direct_libraries
  jsoncpp ${montaja_colour_names} tiff webp png16 jpeg Lerc jbig zstd lzma z)

enable_language(RC)
file(GLOB montaja_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/compose/*/*.cpp)
# The library codecs linked in: no module to load beside montaja.exe.
list(FILTER montaja_sources EXCLUDE REGEX "${MONTAJA_LOADED_CODECS_SOURCES}")
add_executable(montaja ${montaja_sources} compose/windows/montaja.rc)
target_include_directories(montaja PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(montaja PRIVATE MONTAJA_VERSION="${PROJECT_VERSION}"
                           ${montaja_colour_definitions})
# The libraries' headers are system headers, as on Linux: lcms2.h's
# `register` parameters would warn under C++17.
target_include_directories(montaja SYSTEM PRIVATE ${deps}/include)
target_link_libraries(montaja PRIVATE ${OpenCV_LIBS} ${montaja_direct_libraries})
# The AVX2 loops spill vectors to a stack that Windows aligns to 16 bytes
# only (GCC cannot realign it under SEH): aligned vector moves become
# unaligned ones, with the same results.
target_compile_options(montaja PRIVATE -Wa,-muse-unaligned-vector-move)
# A console program that needs nothing but Windows' own DLLs: the compiler's
# runtime (libstdc++, libgcc, winpthread) is linked in. No link time in the
# header: one commit links to the same bytes, and so the same release zip.
target_link_options(montaja PRIVATE -mconsole -s -static -static-libgcc -static-libstdc++
                    -Wl,--no-insert-timestamp)

# Test helper (built by the tests only): OpenCV's parallel framework and
# thread count under Windows.
add_executable(montaja_opencv_threads EXCLUDE_FROM_ALL tests/windows/opencv_threads.cpp)
target_link_libraries(montaja_opencv_threads PRIVATE opencv_core ${deps}/lib/libz.a)
target_link_options(montaja_opencv_threads PRIVATE -mconsole -static -static-libgcc -static-libstdc++)

# Test helper: the colour libraries at work, printing what the Linux build
# of the same source must print too.
montaja_deps_libraries(montaja_colour_libraries ${montaja_colour_names} z)
add_executable(montaja_colour_libraries EXCLUDE_FROM_ALL tests/windows/colour_libraries.cpp)
target_include_directories(montaja_colour_libraries SYSTEM PRIVATE ${deps}/include)
target_compile_definitions(montaja_colour_libraries PRIVATE ${montaja_colour_definitions})
target_link_libraries(montaja_colour_libraries PRIVATE ${montaja_colour_libraries})
target_link_options(montaja_colour_libraries PRIVATE -mconsole -static -static-libgcc -static-libstdc++)
