/* SPDX-License-Identifier: BSD-3-Clause */
// The preset table as the tests expect the plug-in to answer it, written out
// by hand (not taken from the plug-in's sources), once for every test
// program, including the Windows test host.
#pragma once

#include <cstdint>

#include "TandrelPlugIn.h"

namespace tandrel::test {

struct ExpectedPreset {
  std::int32_t index;
  const char* description;     // what BRW_GetFormatInfo writes, 33 characters
  std::int32_t scaledRate;     // FormatInfo.scaledRate: kbit/s x 128
  std::int32_t bitsPerSecond;  // the nominal rate in the identification header
};

constexpr ExpectedPreset kExpectedPresets[] = {
    {0, "350 kBit/s, 44100 Hz, Stereo, VBR", 44800, 350000},
    {1, "256 kBit/s, 44100 Hz, Stereo, VBR", 32768, 256000},
    {2, "192 kBit/s, 44100 Hz, Stereo, VBR", 24576, 192000},
    {3, "160 kBit/s, 44100 Hz, Stereo, VBR", 20480, 160000},
    {4, "128 kBit/s, 44100 Hz, Stereo, VBR", 16384, 128000},
};

static_assert(sizeof kExpectedPresets / sizeof kExpectedPresets[0] == BRW_PRESET_COUNT,
              "one expected row for every preset of the header");

}  // namespace tandrel::test
