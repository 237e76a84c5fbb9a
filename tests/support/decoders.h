/* SPDX-License-Identifier: BSD-3-Clause */
// What two independent decoders make of a file: libvorbisfile and stb_vorbis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::test {

struct VorbisfileResult {
  std::string error;  // empty when the file opened and decoded to its end
  int channels = 0;
  long rate = 0;
  long bitrateUpper = 0;
  long bitrateNominal = 0;
  long bitrateLower = 0;
  std::string vendor;
  std::vector<std::string> comments;
  std::int64_t frames = 0;         // decoded frames
  std::int64_t totalFrames = 0;    // from the last granule position
  std::vector<float> interleaved;  // decoded samples, when asked for
};

VorbisfileResult DecodeWithVorbisfile(const std::string& path, bool keepSamples = false);

struct StbResult {
  std::string error;
  int channels = 0;
  unsigned rate = 0;
  std::int64_t frames = 0;
};

StbResult DecodeWithStb(const std::string& path);

}  // namespace tandrel::test
