/* SPDX-License-Identifier: BSD-3-Clause */
// Test signals and a host's run of one stream through the plug-in module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "support/plugin_module.h"

namespace tandrel::test {

// frameCount stereo frames of s16le samples: tones and noise from a seed, so
// that different seeds give different, repeatable inputs.
std::vector<unsigned char> MakeFrames(std::int32_t frameCount, std::uint32_t seed = 1);

// A TrackInfo filled with a marker byte, then the given texts with NULs.
TrackInfo MakeTrack(const std::string& title, const std::string& artist, const std::string& album,
                    std::uint8_t trackIndex);

struct StreamRun {
  std::int32_t init = -1;
  std::vector<std::int32_t> writes;
  std::int32_t close = -1;
  bool AllOk() const;
};

// Opens a stream at path, pushes frames in buffers of bufferFrames frames and
// closes it; records every result. close stays -1 when init failed.
StreamRun EncodeStream(const PluginModule& module, const std::string& path, std::int32_t preset,
                       const TrackInfo& track, const std::vector<unsigned char>& frames,
                       std::int32_t bufferFrames);

}  // namespace tandrel::test
