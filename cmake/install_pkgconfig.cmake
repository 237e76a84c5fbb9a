# SPDX-License-Identifier: BSD-3-Clause
# Installs tandrel-plugin.pc, run by `cmake --install` (see the install(CODE)
# call in CMakeLists.txt, which sets the TANDREL_PC_* variables). The prefix
# is the one being installed to, normalised, so that every path in the file
# is plain: no "lib/pkgconfig/../..", and pkg-config --variable=plugin
# prints a path that can be handed to dlopen as it is, also with spaces.
set(prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(NORMAL_PATH prefix)
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")

# Directories below the prefix; an absolute one is used as it is.
foreach(kind INCLUDEDIR MODULE)
  cmake_path(ABSOLUTE_PATH TANDREL_PC_${kind} BASE_DIRECTORY "${prefix}" NORMALIZE OUTPUT_VARIABLE path)
  cmake_path(IS_PREFIX prefix "${path}" NORMALIZE below_prefix)
  if(below_prefix)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${prefix}")
    set(path "\${prefix}/${path}")
  endif()
  set(pc_${kind} "${path}")
endforeach()

set(TANDREL_PC_PREFIX "${prefix}")
set(TANDREL_PC_INCLUDEDIR_VALUE "${pc_INCLUDEDIR}")
set(TANDREL_PC_MODULE_VALUE "${pc_MODULE}")
configure_file("${TANDREL_PC_TEMPLATE}" "${TANDREL_PC_STAGE}/tandrel-plugin.pc" @ONLY)
cmake_path(ABSOLUTE_PATH TANDREL_PC_DIR BASE_DIRECTORY "${prefix}" OUTPUT_VARIABLE destination)
file(INSTALL "${TANDREL_PC_STAGE}/tandrel-plugin.pc" DESTINATION "${destination}")
