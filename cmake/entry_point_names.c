/* SPDX-License-Identifier: BSD-3-Clause */
/* Not compiled: only run through the C preprocessor at build time. It expands
 * the header's entry-point table into one marked name per entry point, from
 * which cmake/write_export_lists.cmake writes the module's export lists. */
#include "TandrelPlugIn.h"

#define TANDREL_LIST_ENTRY_POINT(name, result, params) TANDREL_ENTRY_POINT BRW_##name
BRW_ENTRY_POINTS(TANDREL_LIST_ENTRY_POINT)
