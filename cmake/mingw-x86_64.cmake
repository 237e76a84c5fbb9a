# SPDX-License-Identifier: BSD-3-Clause
# Cross-compiles for x86_64 Windows with Debian's MinGW-w64 tool chain
# (SSE2 floating point is the x86_64 default).
set(TANDREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(TANDREL_MINGW_ARCH_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
