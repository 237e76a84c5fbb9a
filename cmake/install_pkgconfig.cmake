# SPDX-License-Identifier: BSD-3-Clause
# Installs tandrel-plugin.pc, run by `cmake --install` (see the install(CODE)
# call in CMakeLists.txt, which sets the TANDREL_PC_* variables), DESTDIR
# honoured. The prefix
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
file(READ "${TANDREL_PC_TEMPLATE}" template)
string(CONFIGURE "${template}" content @ONLY)

# Written straight to its place below DESTDIR, as file(INSTALL) puts the
# other files: nothing goes into the build tree, which the user installing
# may not be able to write.
cmake_path(ABSOLUTE_PATH TANDREL_PC_DIR BASE_DIRECTORY "${prefix}" OUTPUT_VARIABLE destination)
set(pc_file "$ENV{DESTDIR}${destination}/tandrel-plugin.pc")
message(STATUS "Installing: ${pc_file}")
file(WRITE "${pc_file}" "${content}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
