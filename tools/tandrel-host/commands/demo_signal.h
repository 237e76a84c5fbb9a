/* SPDX-License-Identifier: BSD-3-Clause */
// A few seconds of music-like sound made on the spot, so that the whole road
// can be seen without an input file: four chords with a plucked envelope, a
// bass line, a little stereo width and a soft noise that ticks on the beat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/frame_source.h"

namespace tandrel::host {

// The whole signal is made when the object is, so that reading it costs no
// more than reading a file would, and a timing of the encode is the encode's.
class DemoSignal : public FrameSource {
 public:
  explicit DemoSignal(double seconds);

  int64_t Read(float* stereo, int64_t frames) override;
  int sampleRate() const override;
  int64_t expectedFrames() const override { return totalFrames_; }
  const Failure* failure() const override { return nullptr; }

 private:
  void Frame(int64_t index, float* left, float* right);

  int64_t totalFrames_;
  std::vector<float> samples_;  // interleaved stereo
  int64_t position_ = 0;
  uint32_t noise_ = 0x2545F491u;
};

}  // namespace tandrel::host
