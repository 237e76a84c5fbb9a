// SPDX-License-Identifier: BSD-3-Clause
// Writes one signal of the codec identity gate as a 44100 Hz stereo 16-bit
// WAV file: the kinds of input on which builds of libvorbis have been seen to
// part ways (long and short music, silence, noise, a sweep over the whole
// band, a square wave, a signal near the noise floor, plucked tones, clicks).
//
//   tandrel-gate-signal KIND SECONDS OUTPUT.wav
//   KIND: music silence white pink sweep square quiet-sine plucked clicks
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "music_signal.h"

namespace {

constexpr int kRate = tandrel::bench::kSampleRate;
constexpr double kPi = 3.14159265358979323846;
constexpr double kFullScale = 32767.0;

using Frames = std::vector<std::int16_t>;  // interleaved left, right

std::int16_t ToSample(double value) {
  const double scaled = std::lround(value * kFullScale);
  return static_cast<std::int16_t>(scaled > kFullScale ? kFullScale : (scaled < -kFullScale ? -kFullScale : scaled));
}

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double Next() {  // uniform in [-1, 1)
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

// Fills frames from a function of the frame index giving left and right.
Frames Render(long frames, const std::function<void(long, double*, double*)>& frame) {
  Frames out(static_cast<std::size_t>(frames) * 2);
  for (long i = 0; i < frames; ++i) {
    double left = 0.0;
    double right = 0.0;
    frame(i, &left, &right);
    out[2 * i] = ToSample(left);
    out[2 * i + 1] = ToSample(right);
  }
  return out;
}

Frames Music(long frames) {
  Frames out(static_cast<std::size_t>(frames) * 2);
  tandrel::bench::MusicSignal signal(static_cast<std::uint32_t>(frames));  // a length, a piece
  signal.Render(out.data(), static_cast<std::size_t>(frames));
  return out;
}

Frames White(long frames) {
  Noise left(7), right(11);
  return Render(frames, [&](long, double* l, double* r) {
    *l = 0.5 * left.Next();
    *r = 0.5 * right.Next();
  });
}

// Pink noise: Paul Kellet's economy filter over white noise.
Frames Pink(long frames) {
  Noise noise(23);
  double b[2][3] = {};
  return Render(frames, [&](long, double* l, double* r) {
    double* out[2] = {l, r};
    for (int c = 0; c < 2; ++c) {
      const double white = noise.Next();
      b[c][0] = 0.99765 * b[c][0] + white * 0.0990460;
      b[c][1] = 0.96300 * b[c][1] + white * 0.2965164;
      b[c][2] = 0.57000 * b[c][2] + white * 1.0526913;
      *out[c] = 0.15 * (b[c][0] + b[c][1] + b[c][2] + white * 0.1848);
    }
  });
}

// A logarithmic sweep from 20 Hz to 21 kHz over the whole length.
Frames Sweep(long frames) {
  const double seconds = static_cast<double>(frames) / kRate;
  const double ratio = std::log(21000.0 / 20.0);
  return Render(frames, [&](long i, double* l, double* r) {
    const double t = static_cast<double>(i) / kRate;
    const double phase = 2.0 * kPi * 20.0 * seconds / ratio * (std::exp(t / seconds * ratio) - 1.0);
    *l = 0.5 * std::sin(phase);
    *r = 0.5 * std::sin(phase + 0.3);
  });
}

Frames Square(long frames) {
  return Render(frames, [](long i, double* l, double* r) {
    const double period = kRate / 441.0;
    *l = std::fmod(static_cast<double>(i), period) < period / 2 ? 0.4 : -0.4;
    *r = std::fmod(static_cast<double>(i) + 13.0, period) < period / 2 ? 0.4 : -0.4;
  });
}

// A 1 kHz sine at -80 dBFS: a few steps of the 16-bit scale.
Frames QuietSine(long frames) {
  const double level = std::pow(10.0, -80.0 / 20.0);
  return Render(frames, [&](long i, double* l, double* r) {
    *l = level * std::sin(2.0 * kPi * 1000.0 * i / kRate);
    *r = *l;
  });
}

// Karplus-Strong plucked strings, a new note every 0.4 s, panned in turn.
Frames Plucked(long frames) {
  static const double kNotes[] = {196.0, 246.94, 293.66, 392.0, 329.63, 220.0};
  Noise noise(5);
  std::vector<double> line;
  std::size_t position = 0;
  int note = 0;
  const long noteFrames = kRate * 2 / 5;
  return Render(frames, [&](long i, double* l, double* r) {
    if (i % noteFrames == 0) {
      line.assign(static_cast<std::size_t>(kRate / kNotes[note % 6]), 0.0);
      for (double& v : line) v = 0.6 * noise.Next();
      position = 0;
      ++note;
    }
    const std::size_t next = (position + 1) % line.size();
    const double value = line[position];
    line[position] = 0.996 * 0.5 * (line[position] + line[next]);
    position = next;
    const double pan = (note % 2) ? 0.3 : 0.7;
    *l = value * (1.0 - pan);
    *r = value * pan;
  });
}

// Single-sample clicks of alternating sign in silence, 7 a second.
Frames Clicks(long frames) {
  return Render(frames, [](long i, double* l, double* r) {
    const long gap = kRate / 7;
    const bool click = i % gap == 0;
    *l = click ? ((i / gap) % 2 ? 0.9 : -0.9) : 0.0;
    *r = (i + 3) % gap == 0 ? 0.7 : 0.0;
  });
}

Frames Silence(long frames) { return Frames(static_cast<std::size_t>(frames) * 2, 0); }

void PutLittleEndian(std::FILE* file, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xff), file);
}

bool WriteWav(const char* path, const Frames& frames) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames.size() * 2);
  std::fputs("RIFF", file);
  PutLittleEndian(file, 36 + dataBytes, 4);
  std::fputs("WAVEfmt ", file);
  PutLittleEndian(file, 16, 4);
  PutLittleEndian(file, 1, 2);  // PCM
  PutLittleEndian(file, 2, 2);
  PutLittleEndian(file, kRate, 4);
  PutLittleEndian(file, kRate * 4, 4);
  PutLittleEndian(file, 4, 2);
  PutLittleEndian(file, 16, 2);
  std::fputs("data", file);
  PutLittleEndian(file, dataBytes, 4);
  for (std::int16_t sample : frames) PutLittleEndian(file, static_cast<std::uint16_t>(sample), 2);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const std::map<std::string, Frames (*)(long)> kKinds = {
      {"music", Music},   {"silence", Silence},      {"white", White},     {"pink", Pink},     {"sweep", Sweep},
      {"square", Square}, {"quiet-sine", QuietSine}, {"plucked", Plucked}, {"clicks", Clicks}};
  const auto kind = argc == 4 ? kKinds.find(argv[1]) : kKinds.end();
  const double seconds = argc == 4 ? std::atof(argv[2]) : 0.0;
  if (kind == kKinds.end() || seconds <= 0.0) {
    std::fprintf(stderr, "usage: tandrel-gate-signal KIND SECONDS OUTPUT.wav\nKIND:");
    for (const auto& entry : kKinds) std::fprintf(stderr, " %s", entry.first.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  if (!WriteWav(argv[3], kind->second(std::lround(seconds * kRate)))) {
    std::fprintf(stderr, "error: cannot write %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  return 0;
}
