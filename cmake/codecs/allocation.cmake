# SPDX-License-Identifier: BSD-3-Clause
# The bundled libogg and libvorbis allocate through the plug-in's checked
# functions (src/stream/stream_memory.cpp), which never hand a failed
# allocation back to them. libogg's type header names the four functions the
# libraries use (_ogg_malloc, _ogg_calloc, _ogg_realloc, _ogg_free); a copy
# of it with those names pointed at the plug-in's goes into a directory of
# its own, first on the libraries' include path (a path of its own, so that
# objects compiled before the change see their flags change and rebuild).
# In: _tandrel_ogg_dir, _tandrel_codec_bin; prepends to _tandrel_codec_include_dirs.
set(_tandrel_os_types_in ${_tandrel_ogg_dir}/include/ogg/os_types.h)
set(_tandrel_os_types_out ${_tandrel_codec_bin}/routed-allocation/ogg/os_types.h)
file(READ ${_tandrel_os_types_in} _tandrel_os_types)
set(_tandrel_plain_allocation
"#define _ogg_malloc  malloc
#define _ogg_calloc  calloc
#define _ogg_realloc realloc
#define _ogg_free    free
")
string(FIND "${_tandrel_os_types}" "${_tandrel_plain_allocation}" _tandrel_at)
if(_tandrel_at EQUAL -1)
  message(FATAL_ERROR "${_tandrel_os_types_in} no longer names its allocation functions as this build "
                      "expects (cmake/codecs/allocation.cmake); the module's allocation cannot be routed")
endif()
string(REPLACE "${_tandrel_plain_allocation}"
"#include <stddef.h>
#ifdef __cplusplus
extern \"C\" {
#endif
void *tandrel_codec_malloc(size_t size);
void *tandrel_codec_calloc(size_t count, size_t size);
void *tandrel_codec_realloc(void *block, size_t size);
void tandrel_codec_free(void *block);
#ifdef __cplusplus
}
#endif
#define _ogg_malloc  tandrel_codec_malloc
#define _ogg_calloc  tandrel_codec_calloc
#define _ogg_realloc tandrel_codec_realloc
#define _ogg_free    tandrel_codec_free
" _tandrel_os_types "${_tandrel_os_types}")
file(CONFIGURE OUTPUT ${_tandrel_os_types_out} CONTENT "${_tandrel_os_types}" @ONLY)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tandrel_os_types_in})
list(PREPEND _tandrel_codec_include_dirs ${_tandrel_codec_bin}/routed-allocation)
