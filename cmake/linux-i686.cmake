# 32-bit x86 Linux with the machine's own GCC and Debian's multilib
# (g++-multilib): 32-bit pointers and extents, and SSE2 arithmetic, which
# i686 selects in the top-level CMakeLists (x87 rounds to 80 bits). Programs
# built here run through tools/support/linux32-run: natively where the kernel
# runs 32-bit programs, otherwise under qemu-i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# The flags reach the link too, which gcc then makes against the 32-bit libraries.
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)

get_filename_component(tilesweep_source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${tilesweep_source_dir}/tools/support/linux32-run)
