// SPDX-License-Identifier: BSD-3-Clause
#include "commands/oggenc_rates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tandrel::host {
namespace {

// kbit/s at -q -1, 0, 1, ... 10 (44.1 kHz stereo, libvorbis 1.3).
constexpr double kKbpsAtQuality[] = {45, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};

}  // namespace

// Clamping first keeps step between 0 and 11, so below is a valid index into the twelve-entry
// table.
double OggencNominalKbps(double quality) {
  const double step = std::clamp(quality, kLowestOggencQuality, kHighestOggencQuality) - kLowestOggencQuality;
  const auto below = static_cast<std::size_t>(std::floor(step));
  // Quality 10 gives step 11, the last entry; the interpolation below would read one past the end.
  if (below + 1 >= std::size(kKbpsAtQuality)) return kKbpsAtQuality[below];
  const double share = step - static_cast<double>(below);
  // Quality 4.5 gives step 5.5, so the result is 128 + 0.5 * (160 - 128) = 144.
  return kKbpsAtQuality[below] + share * (kKbpsAtQuality[below + 1] - kKbpsAtQuality[below]);
}

int PresetKbps(const FormatInfo& preset) { return preset.scaledRate >> BRW_SCALED_RATE_SHIFT; }

// Scans once, keeping the best index so far. An empty list also returns 0, so check for presets
// before indexing.
int NearestPreset(const std::vector<FormatInfo>& presets, double kbps) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(presets.size()); ++i) {
    const double distance = std::abs(PresetKbps(presets[static_cast<std::size_t>(i)]) - kbps);
    const double bestDistance = std::abs(PresetKbps(presets[static_cast<std::size_t>(best)]) - kbps);
    const bool higher = PresetKbps(presets[static_cast<std::size_t>(i)]) >
                        PresetKbps(presets[static_cast<std::size_t>(best)]);
    // With presets of 96 and 128 and a wish for 112, both are 16 away and 128 wins, whichever
    // comes first.
    if (distance < bestDistance || (distance == bestDistance && higher)) best = i;
  }
  return best;
}

}  // namespace tandrel::host
