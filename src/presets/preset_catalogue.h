// The constant catalogue of output presets: 44100 Hz stereo Vorbis at five
// nominal bit rates, looked up by the host's preset index.
#pragma once

#include <cstdint>

namespace tandrel::presets {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;

struct OutputPreset {
  std::int32_t index;
  std::uint16_t nominalKbps;
  const char* description;
};

// Number of presets; the valid indices are 0 to kPresetCount - 1.
constexpr std::int32_t kPresetCount = 5;

// The row for index, or nullptr for any index outside the catalogue.
const OutputPreset* LookupPreset(std::int32_t index);

// The nominal rate in bits per second, as the encoder takes it.
constexpr long NominalBitsPerSecond(const OutputPreset& preset) {
  return static_cast<long>(preset.nominalKbps) * 1000L;
}

}  // namespace tandrel::presets
