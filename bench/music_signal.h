/* SPDX-License-Identifier: BSD-3-Clause */
// A deterministic, music-like stereo test signal: a chord progression with
// plucked envelopes and overtones, a bass line, drums (kick, snare, hi-hat
// transients), a little stereo spread and a noise floor. Rendered in chunks
// of any size, so a caller can stream hours of it through a fixed buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "TandrelPlugIn.h"

namespace tandrel::bench {

// At the plug-in's own rate and channels, so that nothing converts it.
constexpr int kSampleRate = BRW_SAMPLE_RATE;
constexpr int kChannels = BRW_CHANNELS;

class MusicSignal {
 public:
  explicit MusicSignal(std::uint32_t seed);

  // Writes frameCount interleaved stereo frames (left, right) of signed 16-bit samples.
  void Render(std::int16_t* interleaved, std::size_t frameCount);

 private:
  struct Voice {
    double frequency = 0.0;  // Hz; 0 means silent
    double phase = 0.0;      // in cycles
    double age = 0.0;        // seconds since the note started
    double pan = 0.5;        // 0 left .. 1 right
    double level = 0.0;
    double decay = 1.0;  // seconds to fall to 1/e
  };

  void StartBeat(std::int64_t beat);
  double NextNoise();
  void RenderFrame(double* left, double* right);

  std::uint32_t noiseState_;
  std::int64_t frame_ = 0;
  std::int64_t framesPerBeat_;
  std::array<Voice, 5> chordVoices_{};
  Voice bass_{};
  double kickAge_ = 1e9;
  double snareAge_ = 1e9;
  double hatAge_ = 1e9;
  double hatLowpass_ = 0.0;
  double progressionDetune_;
};

}  // namespace tandrel::bench
