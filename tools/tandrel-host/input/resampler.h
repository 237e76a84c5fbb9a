/* SPDX-License-Identifier: BSD-3-Clause */
// Sample-rate conversion to the plug-in's rate with libsoxr at high quality,
// streaming: the whole input never sits in memory.
#pragma once

#include <soxr.h>

#include <memory>
#include <string>
#include <vector>

#include "input/frame_source.h"

namespace tandrel::host {

class ResamplingSource : public FrameSource {
 public:
  // Wraps input (whose rate differs from outputRate). On failure returns null
  // and sets *error.
  static std::unique_ptr<ResamplingSource> Create(FrameSource* input, int outputRate, Failure* error);

  ~ResamplingSource() override;
  ResamplingSource(const ResamplingSource&) = delete;
  ResamplingSource& operator=(const ResamplingSource&) = delete;

  int64_t Read(float* stereo, int64_t frames) override;
  int sampleRate() const override { return outputRate_; }
  int64_t expectedFrames() const override;
  const Failure* failure() const override;

 private:
  ResamplingSource(FrameSource* input, int outputRate, soxr_t resampler);
  bool RefillInput();

  FrameSource* input_;
  int outputRate_;
  soxr_t resampler_;
  std::vector<float> inputBuffer_;
  std::size_t inputFrames_ = 0;    // frames held in inputBuffer_
  std::size_t inputConsumed_ = 0;  // of those, frames already given to soxr
  bool inputEnded_ = false;
  bool drained_ = false;
  MaybeFailure failure_;
};

}  // namespace tandrel::host
