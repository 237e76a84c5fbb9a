// SPDX-License-Identifier: BSD-3-Clause
// A module with the identity entry points of a plug-in but no stream entry
// points, for the host's "missing an entry point" message.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) int32_t BRW_InitPlugInDLL() { return 1; }
__attribute__((visibility("default"))) int32_t BRW_ClosePlugInDLL() { return 1; }
__attribute__((visibility("default"))) int32_t BRW_GetPlugInSupportInfo() { return 0x10001; }
}
