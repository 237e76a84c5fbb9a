# SPDX-License-Identifier: BSD-3-Clause
# tandrel-host's folders are its layers, each a static library:
#   commands -> encode -> input, output, ui -> common
# A layer's headers are included with their folder ("input/audio_file.h"),
# from tools/tandrel-host, the include directory each layer's library
# gives what links it. Each library links only the layers below it, so code
# that calls upward does not link (the units of each layer, tests/host/units,
# link that layer's library alone); and the test
# host_layers_include_only_downward (tests/host/) refuses an include against
# the order in any file. The include directory is the source tree itself,
# so that no path into the build tree reaches the program (its sanitizer
# builds name the headers' paths in the program).
function(tandrel_host_layer target folder)
  get_filename_component(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/tandrel-host ABSOLUTE)
  if(NOT IS_DIRECTORY ${root}/${folder})
    message(FATAL_ERROR "tandrel_host_layer: no folder ${root}/${folder}")
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
