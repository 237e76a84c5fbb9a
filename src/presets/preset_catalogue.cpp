#include "presets/preset_catalogue.h"

namespace tandrel::presets {
namespace {

// Nominal rates in ascending order; preset i takes entry kPresetCount-1-i, so
// index 0 is the highest rate.
constexpr std::uint16_t kNominalKbpsAscending[kPresetCount] = {128, 160, 192, 256, 350};

constexpr const char* kDescriptions[kPresetCount] = {
    "350 kBit/s, 44100 Hz, Stereo, VBR", "256 kBit/s, 44100 Hz, Stereo, VBR",
    "192 kBit/s, 44100 Hz, Stereo, VBR", "160 kBit/s, 44100 Hz, Stereo, VBR",
    "128 kBit/s, 44100 Hz, Stereo, VBR",
};

constexpr OutputPreset MakeRow(std::int32_t index) {
  return OutputPreset{index, kNominalKbpsAscending[kPresetCount - 1 - index], kDescriptions[index]};
}

constexpr OutputPreset kPresetCatalogue[kPresetCount] = {MakeRow(0), MakeRow(1), MakeRow(2), MakeRow(3),
                                                         MakeRow(4)};

static_assert(kPresetCatalogue[0].nominalKbps == 350 && kPresetCatalogue[4].nominalKbps == 128,
              "index 0 is the highest rate");

}  // namespace

const OutputPreset* LookupPreset(std::int32_t index) {
  if (index < 0 || index >= kPresetCount) return nullptr;
  return &kPresetCatalogue[index];
}

}  // namespace tandrel::presets
