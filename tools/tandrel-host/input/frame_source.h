/* SPDX-License-Identifier: BSD-3-Clause */
// A source of interleaved stereo float frames, left then right, nominally in
// [-1, 1], at a known rate.
#pragma once

#include <cstdint>
#include <string>

#include "common/failure.h"
#include "common/frame_count.h"

namespace tandrel::host {

// Signed 16-bit stereo frames, for a source that holds exactly those.
class Pcm16Source {
 public:
  // As FrameSource::Read, but 16-bit samples.
  virtual int64_t ReadPcm16(int16_t* stereo, int64_t frames) = 0;

 protected:
  ~Pcm16Source() = default;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // Fills up to frames stereo frames (2 × frames floats) and returns how many
  // it wrote; fewer than asked only at the end of the audio or on a read
  // error (then failure() is not null).
  virtual int64_t Read(float* stereo, int64_t frames) = 0;

  virtual int sampleRate() const = 0;

  // Frames this source will deliver in all, as well as it can tell, or
  // kUnknownFrames.
  virtual int64_t expectedFrames() const = 0;

  // Null unless reading failed; then what failed.
  virtual const Failure* failure() const = 0;

  // A source whose audio is 16-bit already hands it out as it is through
  // this, sparing a round trip through float; null for any other.
  virtual Pcm16Source* pcm16() { return nullptr; }
};

}  // namespace tandrel::host
