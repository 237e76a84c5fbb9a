/* SPDX-License-Identifier: BSD-3-Clause */
// The constant catalogue of output presets: BRW_SAMPLE_RATE Hz, BRW_CHANNELS
// channels of Vorbis at five nominal bit rates, looked up by the host's
// preset index.
#pragma once

#include <cstdint>

#include "TandrelPlugIn.h"

namespace tandrel::presets {

struct OutputPreset {
  std::int32_t index;
  std::uint16_t nominalKbps;
  const char* description;
};

// The row for index (0 to BRW_PRESET_COUNT - 1), or nullptr for any other.
const OutputPreset* LookupPreset(std::int32_t index);

// The nominal rate in bits per second, as the encoder takes it.
constexpr long NominalBitsPerSecond(const OutputPreset& preset) {
  return static_cast<long>(preset.nominalKbps) * 1000L;
}

}  // namespace tandrel::presets
