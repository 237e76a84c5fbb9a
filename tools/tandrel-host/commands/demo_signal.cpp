// SPDX-License-Identifier: BSD-3-Clause
#include "commands/demo_signal.h"

#include <algorithm>
#include <cmath>

#include "TandrelPlugIn.h"

namespace tandrel::host {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kChordSeconds = 2.0;
constexpr double kBeatSeconds = 0.5;
constexpr int kChordNotes = 3;

// C major, G major, A minor, F major: root-position triads and a bass note, in Hz.
constexpr double kChords[][kChordNotes] = {
    {261.63, 329.63, 392.00},
    {246.94, 293.66, 392.00},
    {220.00, 261.63, 329.63},
    {220.00, 261.63, 349.23},
};
constexpr double kBass[] = {65.41, 98.00, 110.00, 87.31};
constexpr int kChordCount = sizeof kBass / sizeof kBass[0];
// Where each chord note sits between left (-1) and right (1).
constexpr double kPan[kChordNotes] = {-0.6, 0.0, 0.6};

// A note with a few decaying overtones, like a plucked string.
double Pluck(double frequency, double t) {
  double value = 0.0;
  for (int harmonic = 1; harmonic <= 4; ++harmonic) {
    value += std::sin(kTwoPi * frequency * harmonic * t) * std::exp(-t * 1.5 * harmonic) / harmonic;
  }
  return value;
}

}  // namespace

DemoSignal::DemoSignal(double seconds)
    : totalFrames_(static_cast<int64_t>(seconds * BRW_SAMPLE_RATE)), samples_(static_cast<std::size_t>(totalFrames_) * 2) {
  for (int64_t i = 0; i < totalFrames_; ++i) {
    Frame(i, &samples_[static_cast<std::size_t>(2 * i)], &samples_[static_cast<std::size_t>(2 * i + 1)]);
  }
}

int DemoSignal::sampleRate() const { return BRW_SAMPLE_RATE; }

void DemoSignal::Frame(int64_t index, float* left, float* right) {
  const double time = static_cast<double>(index) / BRW_SAMPLE_RATE;
  const int chord = static_cast<int>(time / kChordSeconds) % kChordCount;
  const double inChord = std::fmod(time, kChordSeconds);
  const double attack = std::min(1.0, inChord / 0.01);
  double l = 0.0;
  double r = 0.0;
  for (int note = 0; note < kChordNotes; ++note) {
    const double value = attack * Pluck(kChords[chord][note], inChord);
    l += value * (1.0 - kPan[note]) * 0.5;
    r += value * (1.0 + kPan[note]) * 0.5;
  }
  const double inBeat = std::fmod(time, kBeatSeconds);
  const double bass = 0.6 * attack * std::sin(kTwoPi * kBass[chord] * inChord) * std::exp(-inBeat * 3.0);
  noise_ = noise_ * 1664525u + 1013904223u;
  const double hiss = (static_cast<double>(noise_ >> 8) / (1u << 24) - 0.5) * std::exp(-inBeat * 40.0) * 0.3;
  // Fade in and out over a tenth of a second so the file starts and ends quietly.
  const double edge = std::min(1.0, std::min(time, static_cast<double>(totalFrames_) / BRW_SAMPLE_RATE - time) / 0.1);
  *left = static_cast<float>(0.15 * edge * (l + bass + hiss));
  *right = static_cast<float>(0.15 * edge * (r + bass - hiss));
}

int64_t DemoSignal::Read(float* stereo, int64_t frames) {
  const int64_t count = std::min(frames, totalFrames_ - position_);
  std::copy_n(samples_.begin() + 2 * position_, 2 * count, stereo);
  position_ += count;
  return count;
}

}  // namespace tandrel::host
