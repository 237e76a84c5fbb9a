# Cross-compiles for x86_64 Windows with Debian's MinGW-w64 tool chain.
set(TANDREL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
