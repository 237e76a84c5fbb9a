// A source of interleaved stereo float frames, left then right, nominally in
// [-1, 1], at a known rate.
#pragma once

#include <cstdint>
#include <string>

namespace tandrel::host {

// expectedFrames() of a source whose length nobody can tell before its end
// (a pipe, a stream written without a length).
constexpr int64_t kUnknownFrames = -1;

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // Fills up to frames stereo frames (2 × frames floats) and returns how many
  // it wrote; fewer than asked only at the end of the audio or on a read
  // error (then error() is non-empty).
  virtual int64_t Read(float* stereo, int64_t frames) = 0;

  virtual int sampleRate() const = 0;

  // Frames this source will deliver in all, as well as it can tell, or
  // kUnknownFrames.
  virtual int64_t expectedFrames() const = 0;

  // Empty unless reading failed.
  virtual const std::string& error() const = 0;

  // True when the audio is 16-bit already and ReadPcm16 hands it out as it
  // is, sparing a round trip through float.
  virtual bool deliversPcm16() const { return false; }

  // As Read, but signed 16-bit samples; only for a source that deliversPcm16.
  virtual int64_t ReadPcm16(int16_t* stereo, int64_t frames) {
    (void)stereo;
    (void)frames;
    return 0;
  }
};

}  // namespace tandrel::host
