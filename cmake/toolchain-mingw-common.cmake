# Shared by the MinGW-w64 toolchain files, which set CMAKE_SYSTEM_PROCESSOR
# and MINGW_PREFIX before including this.
set(CMAKE_SYSTEM_NAME Windows)

# Debian ships a win32-thread and a posix-thread variant; MINGW_THREADS
# picks one. By default the win32 one (no winpthread), falling back to the
# default alternative; that alternative is the win32 one, so posix is only
# ever taken by name.
if(NOT DEFINED MINGW_THREADS)
  set(MINGW_THREADS win32)
endif()
set(mingw_cxx_names ${MINGW_PREFIX}-g++-${MINGW_THREADS})
set(mingw_cc_names ${MINGW_PREFIX}-gcc-${MINGW_THREADS})
if(MINGW_THREADS STREQUAL win32)
  list(APPEND mingw_cxx_names ${MINGW_PREFIX}-g++)
  list(APPEND mingw_cc_names ${MINGW_PREFIX}-gcc)
endif()
find_program(MINGW_CXX NAMES ${mingw_cxx_names} REQUIRED)
find_program(MINGW_CC NAMES ${mingw_cc_names} REQUIRED)
find_program(MINGW_RC NAMES ${MINGW_PREFIX}-windres REQUIRED)
set(CMAKE_C_COMPILER ${MINGW_CC})
set(CMAKE_CXX_COMPILER ${MINGW_CXX})
set(CMAKE_RC_COMPILER ${MINGW_RC})

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
