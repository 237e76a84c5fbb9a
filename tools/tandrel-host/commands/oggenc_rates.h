/* SPDX-License-Identifier: BSD-3-Clause */
// oggenc's -q and -b in terms of the plug-in's presets: a user who knows
// oggenc gets the preset whose nominal rate is nearest to what oggenc would
// aim at for a 44.1 kHz stereo file.
#pragma once

#include <string>
#include <vector>

#include "TandrelPlugIn.h"

namespace tandrel::host {

constexpr double kLowestOggencQuality = -1.0;
constexpr double kHighestOggencQuality = 10.0;

// The nominal kbit/s of oggenc -q quality (-1 to 10, fractions between the
// whole steps in proportion) for 44.1 kHz stereo, as libvorbis's tables give it.
double OggencNominalKbps(double quality);

// The index in presets of the nominal rate nearest to kbps (the higher rate
// of two as near).
int NearestPreset(const std::vector<FormatInfo>& presets, double kbps);

// The nominal kbit/s of a preset, as its rate figure gives it.
int PresetKbps(const FormatInfo& preset);

}  // namespace tandrel::host
