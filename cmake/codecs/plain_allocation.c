/* SPDX-License-Identifier: BSD-3-Clause */
/* The libraries' allocation functions for the profile training program,
   which runs outside the module: the C library's, as the libraries have
   them by default. */
#include <stdlib.h>

#include <ogg/os_types.h>

void *tandrel_codec_malloc(size_t size) { return malloc(size); }
void *tandrel_codec_calloc(size_t count, size_t size) { return calloc(count, size); }
void *tandrel_codec_realloc(void *block, size_t size) { return realloc(block, size); }
void tandrel_codec_free(void *block) { free(block); }
