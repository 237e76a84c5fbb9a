# SPDX-License-Identifier: BSD-3-Clause
# The last step of `cmake --install` (see the install(CODE) call at the end of
# CMakeLists.txt, which sets TANDREL_BUILD_DIR). After it CMake writes its
# list of the installed files, install_manifest.txt, into the build tree. A
# user who may write the prefix but not the build tree (installing from a
# build that root made) would see the installation fail there, after every
# file is in place; for them that list is left out, with a note, and the
# installation succeeds. Where the build tree can be written nothing changes.
set(_tandrel_manifest_dir "${TANDREL_BUILD_DIR}")
execute_process(COMMAND test -w "${_tandrel_manifest_dir}" RESULT_VARIABLE _tandrel_dir_unwritable)
set(_tandrel_manifest_unwritable ${_tandrel_dir_unwritable})
foreach(_tandrel_existing IN ITEMS install_manifest.txt "install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
  if(EXISTS "${_tandrel_manifest_dir}/${_tandrel_existing}")
    execute_process(COMMAND test -w "${_tandrel_manifest_dir}/${_tandrel_existing}"
                    RESULT_VARIABLE _tandrel_file_unwritable)
    if(_tandrel_file_unwritable)
      set(_tandrel_manifest_unwritable 1)
    endif()
  endif()
endforeach()

if(_tandrel_manifest_unwritable)
  # Only the manifest's own file(WRITE) follows this step; any other call
  # would go through to CMake's command unchanged.
  function(file)
    cmake_path(GET ARGV1 PARENT_PATH _tandrel_parent)
    cmake_path(GET ARGV1 FILENAME _tandrel_name)
    if(ARGV0 STREQUAL "WRITE" AND _tandrel_parent STREQUAL _tandrel_manifest_dir AND
       _tandrel_name MATCHES "^install_manifest.*\\.txt$")
      message(STATUS "Not writing ${ARGV1}: this user may not write the build tree "
                     "(every file is installed; the list of them is what is left out)")
      return()
    endif()
    _file(${ARGV})
  endfunction()
endif()
