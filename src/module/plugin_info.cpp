// SPDX-License-Identifier: BSD-3-Clause
// BRW_GetPlugInInfo and BRW_GetPlugInSupportInfo: the plug-in's identity.
#include <cstring>

#include "TandrelPlugIn.h"

namespace {

constexpr const char kPlugInName[] = BRW_PLUGIN_NAME;

static_assert(sizeof kPlugInName <= BRW_SHORT_NAME_SIZE, "the name keeps its terminator in both fields");

// Copies text into a field of width bytes and fills the rest with zeros.
void CopyPadded(char* field, std::size_t width, const char* text) { std::strncpy(field, text, width); }

}  // namespace

extern "C" BRW_EXPORT int32_t BRW_CALL BRW_GetPlugInInfo(int32_t /*first*/, PlugInInfo* info) noexcept {
  if (info == nullptr) return BRW_DONE;
  info->leadingValue = BRW_INFO_LEADING_VALUE;
  info->formatCount = BRW_PRESET_COUNT;
  CopyPadded(info->longName, sizeof info->longName, kPlugInName);
  CopyPadded(info->shortName, sizeof info->shortName, kPlugInName);
  info->trailingValue = BRW_INFO_TRAILING_VALUE;
  return BRW_DONE;
}

extern "C" BRW_EXPORT int32_t BRW_CALL BRW_GetPlugInSupportInfo(void) noexcept { return BRW_SUPPORT_WORD; }
