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

// Number of presets; the valid indices are 0 to kPresetCount - 1.
constexpr std::int32_t kPresetCount = BRW_PRESET_COUNT;

// The row for index, or nullptr for any index outside the catalogue.
const OutputPreset* LookupPreset(std::int32_t index);

// The nominal rate in bits per second, as the encoder takes it.
constexpr long NominalBitsPerSecond(const OutputPreset& preset) {
  return static_cast<long>(preset.nominalKbps) * 1000L;
}

}  // namespace tandrel::presets
