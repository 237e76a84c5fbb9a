# Cross-compiles for i686 Windows with Debian's MinGW-w64 tool chain.
set(TANDREL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
