# SPDX-License-Identifier: BSD-3-Clause
# Shared part of the MinGW-w64 tool-chain files; TANDREL_MINGW_TRIPLE names
# the target (i686-w64-mingw32 or x86_64-w64-mingw32), TANDREL_MINGW_ARCH_FLAGS
# its floating-point flags.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${TANDREL_MINGW_TRIPLE}")

set(CMAKE_C_COMPILER ${TANDREL_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TANDREL_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${TANDREL_MINGW_TRIPLE}-windres)

# Everything built with these files (the DLL and its static libogg and
# libvorbis) gets the architecture's floating-point flags.
set(CMAKE_C_FLAGS_INIT "${TANDREL_MINGW_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TANDREL_MINGW_ARCH_FLAGS}")

# Libraries and headers come from the tool chain's own tree and from the
# prefix the Windows dependencies were installed into (TANDREL_WINDOWS_PREFIX
# in the environment, or as a cache variable as the Windows presets give it);
# programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TANDREL_MINGW_TRIPLE})
if(TANDREL_WINDOWS_PREFIX)
  # pkg-config sees only the dependencies' own .pc files, not the build
  # machine's; the environment also carries the prefix into try_compile.
  set(ENV{TANDREL_WINDOWS_PREFIX} "${TANDREL_WINDOWS_PREFIX}")
  set(ENV{PKG_CONFIG_LIBDIR} "${TANDREL_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
if(DEFINED ENV{TANDREL_WINDOWS_PREFIX})
  list(APPEND CMAKE_FIND_ROOT_PATH "$ENV{TANDREL_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
