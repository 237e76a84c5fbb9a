/* SPDX-License-Identifier: BSD-3-Clause */
// More than two channels mixed down to the plug-in's stereo, with the
// coefficients of ITU-R BS.775 (the ones oggenc's users know from ffmpeg and
// players): front left and right as they are, centre and surrounds at -3 dB
// (a gain of 1/sqrt(2)) into their side, a rear centre at -6 dB into both,
// the LFE channel left out. The layout comes from the file's channel map
// (the WAVE_FORMAT_EXTENSIBLE mask, as libsndfile reports it); without one,
// 6 and 8 channels are taken in their standard order (5.1 and 7.1 as WAVE
// and FLAC define them). A layout with a channel it cannot place is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::host {

class StereoMix {
 public:
  // The mix for channels whose positions are map (libsndfile's
  // SF_CHANNEL_MAP_* values; empty when the file gives none). False when
  // the layout cannot be named.
  bool Plan(int channels, const std::vector<int>& map);

  // frames frames of the input's channels into stereo frames.
  void Mix(const float* input, int64_t frames, float* stereo) const;

  int channels() const { return static_cast<int>(left_.size()); }

  // "5.1", "7.1", or the channels one by one ("L R C Ls Rs").
  const std::string& layout() const { return layout_; }

  // What was done, for a note after the encode.
  std::string Note() const;

 private:
  std::vector<float> left_;   // gain of each input channel into the left output
  std::vector<float> right_;  // and into the right
  std::string layout_;
};

}  // namespace tandrel::host
