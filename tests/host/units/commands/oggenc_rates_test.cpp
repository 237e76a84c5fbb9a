// SPDX-License-Identifier: BSD-3-Clause
// oggenc's -q and -b in terms of the presets.
#include <gtest/gtest.h>

#include <vector>

#include "commands/oggenc_rates.h"

namespace tandrel::host {
namespace {

// Pins the nominal bitrate of an oggenc quality, then the preset nearest to a bitrate, in a table
// that runs from the highest rate down.
TEST(OggencRates, NominalRatesAndTheNearestPreset) {
  struct Case {
    double quality;
    double kbps;
  };
  // 9.5 lies halfway between 9 and 10: 320 + 0.5 * 180 = 410.
  const Case rates[] = {{-1, 45}, {0, 64}, {2.5, 104}, {4.5, 144}, {6, 192}, {9, 320}, {9.5, 410}, {10, 500}};
  for (const Case& c : rates) EXPECT_DOUBLE_EQ(OggencNominalKbps(c.quality), c.kbps) << c.quality;

  std::vector<FormatInfo> presets(5);
  const int kbps[] = {350, 256, 192, 160, 128};
  for (int i = 0; i < 5; ++i) presets[static_cast<std::size_t>(i)].scaledRate = kbps[i] << BRW_SCALED_RATE_SHIFT;
  struct Nearest {
    double kbps;
    int preset;
  };
  // A tie goes to the higher rate: 176 is 16 from both 160 and 192, and gives preset 2.
  const Nearest nearest[] = {{45, 4}, {144, 3}, {175, 3}, {176, 2}, {223, 2}, {224, 1}, {302, 1}, {303, 0}, {900, 0}};
  for (const Nearest& n : nearest) EXPECT_EQ(NearestPreset(presets, n.kbps), n.preset) << n.kbps;
}

}  // namespace
}  // namespace tandrel::host
