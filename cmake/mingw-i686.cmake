# SPDX-License-Identifier: BSD-3-Clause
# Cross-compiles for i686 Windows with Debian's MinGW-w64 tool chain.
set(TANDREL_MINGW_TRIPLE i686-w64-mingw32)
# The compiler's default is x87 floating point (-march=pentiumpro), which
# makes libvorbis's float work much slower than on x86_64. SSE2 instead: the
# 32-bit DLL therefore needs a processor with SSE2, as Windows 8 and later do.
set(TANDREL_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
