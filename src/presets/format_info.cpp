// SPDX-License-Identifier: BSD-3-Clause
// BRW_GetFormatInfo: describes one preset in the host's FormatInfo record.
#include <cstdint>

#include "TandrelPlugIn.h"
#include "platform/platform.h"
#include "presets/preset_catalogue.h"

namespace {

constexpr const char kExtension[] = "ogg";

}  // namespace

extern "C" BRW_EXPORT int32_t BRW_CALL BRW_GetFormatInfo(int32_t /*first*/, int32_t index,
                                                         FormatInfo* info) noexcept {
  const tandrel::presets::OutputPreset* preset = tandrel::presets::LookupPreset(index);
  // Both checks precede the first write, so a refused call leaves the record untouched; index 5,
  // one past the last row, ends here.
  if (preset == nullptr || info == nullptr) return BRW_FORMAT_UNKNOWN;
  // The Win32 PrintText ignores the capacity, so the field itself must hold the 33 characters of a
  // description plus the terminator.
  tandrel::platform::PrintText(info->description, sizeof info->description, preset->description);
  tandrel::platform::CopyText(info->extension, sizeof info->extension, kExtension);
  // Shifted as unsigned, since a signed shift could overflow.
  info->scaledRate =
      static_cast<int32_t>(static_cast<uint32_t>(preset->nominalKbps) << BRW_SCALED_RATE_SHIFT);
  return BRW_DONE;
}
