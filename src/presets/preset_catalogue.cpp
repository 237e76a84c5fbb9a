// SPDX-License-Identifier: BSD-3-Clause
#include "presets/preset_catalogue.h"

namespace tandrel::presets {
namespace {

// One row: its index, its nominal kbit/s and the description, which shows the
// same number. The sample rate and channels are those of every stream.
#define TANDREL_PRESET_ROW(index, kbps) \
  OutputPreset { index, kbps, #kbps " kBit/s, 44100 Hz, Stereo, VBR" }

// In index order, from the highest rate down.
constexpr OutputPreset kPresetCatalogue[] = {
    TANDREL_PRESET_ROW(0, 350), TANDREL_PRESET_ROW(1, 256), TANDREL_PRESET_ROW(2, 192),
    TANDREL_PRESET_ROW(3, 160), TANDREL_PRESET_ROW(4, 128),
};

#undef TANDREL_PRESET_ROW

constexpr bool RowsInIndexOrderWithFallingRates() {
  for (std::int32_t i = 0; i < BRW_PRESET_COUNT; ++i) {
    if (kPresetCatalogue[i].index != i) return false;
    if (i > 0 && kPresetCatalogue[i].nominalKbps >= kPresetCatalogue[i - 1].nominalKbps) return false;
  }
  return true;
}

static_assert(sizeof kPresetCatalogue / sizeof kPresetCatalogue[0] == BRW_PRESET_COUNT,
              "one row per preset of the host contract");
static_assert(RowsInIndexOrderWithFallingRates(), "row i has index i; index 0 is the highest rate");
static_assert(BRW_SAMPLE_RATE == 44100 && BRW_CHANNELS == 2, "the descriptions name 44100 Hz stereo");

}  // namespace

const OutputPreset* LookupPreset(std::int32_t index) {
  if (index < 0 || index >= BRW_PRESET_COUNT) return nullptr;
  return &kPresetCatalogue[index];
}

}  // namespace tandrel::presets
