# SPDX-License-Identifier: BSD-3-Clause
# tandrel-host's folders are its layers, each a static library:
#   commands -> encode -> input, output, ui -> common
# A layer's headers are included with the folder ("input/audio_file.h"),
# and a target sees a folder's headers only when it links that folder's
# library: each library's include directory holds just a link named for its
# folder. So the compiler refuses an include from a layer not linked, and
# the test host_layers_include_only_downward (tests/host/) refuses one
# against the order above in any file.
function(tandrel_host_layer target folder)
  set(root ${PROJECT_BINARY_DIR}/host-layers/${folder})
  file(MAKE_DIRECTORY ${root})
  get_filename_component(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/tandrel-host/${folder} ABSOLUTE)
  file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
