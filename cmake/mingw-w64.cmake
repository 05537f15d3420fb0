# Windows with MinGW-w64 (Debian's g++-mingw-w64-<arch>), for the target
# triple that the width's own toolchain file sets before it includes this
# one; programs built here run under wine through tools/support/wine-run.
set(CMAKE_SYSTEM_NAME Windows)

# The POSIX-threads flavour: its C++ library has std::mutex, which GoogleTest
# needs; the runtimes are linked statically, so no thread DLL comes along.
set(CMAKE_C_COMPILER ${tilesweep_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tilesweep_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${tilesweep_mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${tilesweep_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

get_filename_component(tilesweep_source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${tilesweep_source_dir}/tools/support/wine-run)
