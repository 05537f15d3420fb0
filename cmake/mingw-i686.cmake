# 32-bit x86 Windows with MinGW-w64 (Debian's g++-mingw-w64-i686).
# i686 selects SSE2 arithmetic in the top-level CMakeLists (x87 rounds to 80 bits).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(tilesweep_mingw_triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
