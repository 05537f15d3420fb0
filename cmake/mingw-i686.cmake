# 32-bit x86 Windows with MinGW-w64 (Debian's g++-mingw-w64-i686); programs
# built here run under wine through tools/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
# i686 selects SSE2 arithmetic in the top-level CMakeLists (x87 rounds to 80 bits).
set(CMAKE_SYSTEM_PROCESSOR i686)

# The POSIX-threads flavour: its C++ library has std::mutex, which GoogleTest
# needs; the runtimes are linked statically, so no thread DLL comes along.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

get_filename_component(tilesweep_source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${tilesweep_source_dir}/tools/wine-run)
