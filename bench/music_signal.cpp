// SPDX-License-Identifier: BSD-3-Clause
#include "music_signal.h"

#include <algorithm>
#include <cmath>

namespace tandrel::bench {
namespace {

// Synthesises the signal frame by frame: at each beat the voices are retuned and their ages set
// back to zero, and every frame then sums decaying oscillators, drums and noise. Position, phases,
// ages and noise state live in the object, so the chunk sizes a caller picks do not affect the
// samples. All random draws share one generator, so adding, removing or reordering a draw changes
// what follows for a given seed.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kBeatsPerMinute = 112.0;
constexpr int kBeatsPerBar = 4;
constexpr double kSecondsPerFrame = 1.0 / kSampleRate;
constexpr double kNoiseFloor = 0.004;
constexpr double kMasterGain = 0.32;

// I - vi - IV - V in A major, as semitones above A2 (110 Hz) per chord note.
constexpr int kProgression[4][4] = {{12, 16, 19, 24}, {9, 12, 16, 21}, {5, 9, 12, 17}, {7, 11, 14, 19}};
// Chord roots in semitones from the base; StartBeat takes off another octave, so entry 0 sounds at
// 55 Hz before detuning.
constexpr int kBassLine[4] = {0, -3, -7, -5};
constexpr double kBaseFrequency = 110.0;

double SemitonesToHz(double semitones) { return kBaseFrequency * std::pow(2.0, semitones / 12.0); }

// A plucked tone: fundamental plus falling overtones, through an attack ramp
// and an exponential decay.
double PluckSample(double phase, double age, double decay) {
  const double attack = std::min(1.0, age / 0.004);
  const double envelope = attack * std::exp(-age / decay);
  const double x = kTwoPi * phase;
  return envelope *
         (std::sin(x) + 0.45 * std::sin(2.0 * x) + 0.25 * std::sin(3.0 * x) + 0.12 * std::sin(5.0 * x));
}

// Clamping first keeps the result inside 16 bits; -1.0 becomes -32767, so the scale is symmetric.
std::int16_t ToSample(double value) {
  const double clipped = std::clamp(value, -1.0, 1.0);
  return static_cast<std::int16_t>(std::lround(clipped * 32767.0));
}

}  // namespace

// At 44100 Hz a beat is 44100 * 60 / 112 = 23625 frames. The detune repeats every seven seeds: 1
// and 8 both give 0.03 semitones and differ only in their noise draws.
MusicSignal::MusicSignal(std::uint32_t seed)
    : noiseState_(seed * 2654435761u + 1u),
      framesPerBeat_(static_cast<std::int64_t>(kSampleRate * 60.0 / kBeatsPerMinute)),
      progressionDetune_(0.03 * static_cast<double>(seed % 7)) {}

double MusicSignal::NextNoise() {
  noiseState_ ^= noiseState_ << 13;
  noiseState_ ^= noiseState_ >> 17;
  noiseState_ ^= noiseState_ << 5;
  return static_cast<double>(noiseState_) / 2147483648.0 - 1.0;  // -1 .. 1
}

void MusicSignal::StartBeat(std::int64_t beat) {
  // The pattern repeats after 16 beats: beat 18 is bar 4, which wraps to progression entry 0, at
  // beat 2 of that bar.
  const int bar = static_cast<int>((beat / kBeatsPerBar) % 4);
  const int beatInBar = static_cast<int>(beat % kBeatsPerBar);
  const int* chord = kProgression[bar];
  // Chord notes are struck on every beat, one of them an octave up on the off-beats.
  for (int i = 0; i < 4; ++i) {
    Voice& voice = chordVoices_[static_cast<std::size_t>(i)];
    voice.frequency = SemitonesToHz(chord[i] + progressionDetune_);
    voice.age = 0.0;
    voice.pan = 0.2 + 0.2 * i;
    voice.level = (beatInBar == 0 ? 0.22 : 0.15) * (1.0 + 0.2 * NextNoise());
    voice.decay = beatInBar == 0 ? 1.1 : 0.45;
  }
  Voice& lead = chordVoices_[4];
  // Walks down the chord: beats 0 to 3 of a bar pick notes 0, 3, 2 and 1, an octave higher.
  lead.frequency = SemitonesToHz(chord[(beat * 3) % 4] + 12 + progressionDetune_);
  lead.age = 0.0;
  lead.pan = 0.5 + 0.3 * NextNoise();
  lead.level = 0.12;
  lead.decay = 0.25;

  bass_.frequency = SemitonesToHz(kBassLine[bar] - 12 + progressionDetune_);
  bass_.age = 0.0;
  bass_.level = 0.5;
  bass_.decay = 0.6;

  if (beatInBar == 0 || beatInBar == 2) kickAge_ = 0.0;
  if (beatInBar == 1 || beatInBar == 3) snareAge_ = 0.0;
  hatAge_ = 0.0;
}

void MusicSignal::RenderFrame(double* left, double* right) {
  const std::int64_t halfBeat = framesPerBeat_ / 2;
  // Runs before the mixing, so that frame 0 already has its notes.
  if (frame_ % framesPerBeat_ == 0) StartBeat(frame_ / framesPerBeat_);
  if (frame_ % framesPerBeat_ == halfBeat) hatAge_ = 0.0;  // off-beat hi-hat

  double l = 0.0;
  double r = 0.0;
  for (Voice& voice : chordVoices_) {
    if (voice.frequency <= 0.0) continue;
    const double s = voice.level * PluckSample(voice.phase, voice.age, voice.decay);
    l += s * (1.0 - voice.pan);
    r += s * voice.pan;
    voice.phase += voice.frequency * kSecondsPerFrame;
    // Dropping whole cycles is inaudible because the overtones are whole multiples, and it keeps
    // the phase precise over long renders.
    voice.phase -= std::floor(voice.phase);
    voice.age += kSecondsPerFrame;
  }
  if (bass_.frequency > 0.0) {
    const double s = bass_.level * std::exp(-bass_.age / bass_.decay) * std::sin(kTwoPi * bass_.phase);
    l += s;
    r += s;
    bass_.phase += bass_.frequency * kSecondsPerFrame;
    bass_.phase -= std::floor(bass_.phase);
    bass_.age += kSecondsPerFrame;
  }
  // Kick: a sine sweeping down from 150 Hz, snare: a noise burst over a tone,
  // hi-hat: short high-passed noise. These are the transients.
  const double kickFrequency = 50.0 + 100.0 * std::exp(-kickAge_ / 0.03);
  const double kick = 0.7 * std::exp(-kickAge_ / 0.12) * std::sin(kTwoPi * kickFrequency * kickAge_);
  // Drawn even while the snare is silent, so the number of draws per frame does not depend on the
  // drums.
  const double snareNoise = NextNoise();
  const double snare =
      std::exp(-snareAge_ / 0.08) * (0.35 * snareNoise + 0.2 * std::sin(kTwoPi * 190.0 * snareAge_));
  const double hatNoise = NextNoise();
  // A one-pole low-pass; subtracting it from its input below leaves the high frequencies.
  hatLowpass_ += 0.3 * (hatNoise - hatLowpass_);
  const double hat = 0.18 * std::exp(-hatAge_ / 0.02) * (hatNoise - hatLowpass_);
  kickAge_ += kSecondsPerFrame;
  snareAge_ += kSecondsPerFrame;
  hatAge_ += kSecondsPerFrame;

  // Added after the master gain and with opposite signs, so it cancels when the channels are
  // summed to mono.
  const double floorNoise = kNoiseFloor * NextNoise();
  *left = kMasterGain * (l + kick + 0.9 * snare + 0.6 * hat) + floorNoise;
  *right = kMasterGain * (r + kick + 1.1 * snare + 1.4 * hat) - floorNoise;
  ++frame_;
}

void MusicSignal::Render(std::int16_t* interleaved, std::size_t frameCount) {
  for (std::size_t i = 0; i < frameCount; ++i) {
    double left = 0.0;
    double right = 0.0;
    RenderFrame(&left, &right);
    interleaved[2 * i] = ToSample(left);
    interleaved[2 * i + 1] = ToSample(right);
  }
}

}  // namespace tandrel::bench
