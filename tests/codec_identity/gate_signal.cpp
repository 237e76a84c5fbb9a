// SPDX-License-Identifier: BSD-3-Clause
// Writes one signal of the codec identity gate as a 44100 Hz stereo 16-bit
// WAV file: the kinds of input on which builds of libvorbis have been seen to
// part ways (long and short music, silence, noise, a sweep over the whole
// band, a square wave, a signal near the noise floor, plucked tones, clicks,
// one channel loud and the other at +-1 LSB or digital silence, DC, and
// near-silence of +-1 LSB in both).
//
//   tandrel-gate-signal KIND SECONDS OUTPUT.wav
//   KIND: music silence white pink sweep square quiet-sine plucked clicks
//         sine-dither sine-silence dc near-silence
//
// and, for the random differential, COUNT short signals drawn from SEED
// (each 2 ms to 1.5 s of noise, tones, clipping, DC, single-sample spikes
// and silence, in one of several stereo shapes: among them a loud channel
// beside one at +-1 LSB or silent, and +-1 LSB dither alone) as DIR/random-N.wav, N from
// SEED up, the same files for the same seed on every machine:
//
//   tandrel-gate-signal random SEED COUNT DIR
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

// Sparse dither of one step of the 16-bit scale: -1 or +1 an eighth of the
// time each, 0 otherwise.
double LsbDither(Noise* noise) {
  const double draw = noise->Next();
  return (draw < -0.75 ? -1.0 : (draw >= 0.75 ? 1.0 : 0.0)) / kFullScale;
}

// A full-scale 300 Hz sine on the left; on the right +-1 LSB dither
// (sine-dither) or digital silence (sine-silence). Debian's libvorbis and a
// build that ignores the sign of zero in its FFT have parted ways on such a
// pair.
Frames SineBeside(long frames, bool dither) {
  Noise noise(31);
  return Render(frames, [&](long i, double* l, double* r) {
    *l = std::sin(2.0 * kPi * 300.0 * i / kRate + 0.0014);
    *r = dither ? LsbDither(&noise) : 0.0;
  });
}
Frames SineDither(long frames) { return SineBeside(frames, true); }
Frames SineSilence(long frames) { return SineBeside(frames, false); }

// DC: a constant on each channel, of opposite signs, from the first sample.
Frames Dc(long frames) {
  return Render(frames, [](long, double* l, double* r) {
    *l = 0.25;
    *r = -0.5;
  });
}

// Digital near-silence: +-1 LSB dither on both channels, drawn apart.
Frames NearSilence(long frames) {
  Noise left(41), right(43);
  return Render(frames, [&](long, double* l, double* r) {
    *l = LsbDither(&left);
    *r = LsbDither(&right);
  });
}

// One random signal: a sum of a few parts, each over a stretch of its own,
// then shaped into stereo and scaled (sometimes into hard clipping).
class RandomSignal {
 public:
  explicit RandomSignal(std::uint32_t seed) : noise_(seed * 2654435761u + 12345u) {}

  Frames Draw() {
    static const long kLengths[] = {100, 1024, 2048, 4410, 22050, 66150};  // frames, 2 ms to 1.5 s
    const long frames = Pick(2) ? kLengths[Pick(6)] : 100 + Pick(66050);
    std::vector<double> mid(static_cast<std::size_t>(frames), 0.0);
    std::vector<double> side(static_cast<std::size_t>(frames), 0.0);
    const int parts = 1 + Pick(4);
    for (int part = 0; part < parts; ++part) AddPart(Pick(2) ? &mid : &side, frames);
    const int shape = Pick(7);
    Noise dither(static_cast<std::uint32_t>(Pick(1 << 30)));
    const double gain = Pick(4) == 0 ? 2.0 + 6.0 * Uniform() : 0.05 + Uniform();  // a quarter clip
    const long delay = 1 + Pick(40);
    const bool silentSide = Pick(2) == 0;
    return Render(frames, [&](long i, double* l, double* r) {
      const double m = mid[i] * gain;
      const double s = side[i] * gain;
      switch (shape) {
        case 0: *l = *r = m + s; break;                          // mono
        case 1: *l = m + s; *r = -(m + s); break;                // opposite phase
        case 2: *l = m + s; *r = 0.0; break;                     // one side only
        case 3: *l = m + s; *r = i >= delay ? mid[i - delay] * gain - s : -s; break;  // delayed
        case 4: *l = m + s; *r = silentSide ? 0.0 : LsbDither(&dither); break;  // one side at +-1 LSB or silent
        case 5: *l = LsbDither(&dither); *r = LsbDither(&dither); break;  // near-silence
        default: *l = m + s; *r = m - s; break;                  // mid and side
      }
    });
  }

 private:
  int Pick(int count) { return static_cast<int>((noise_.Next() + 1.0) * 0.5 * count) % count; }
  double Uniform() { return (noise_.Next() + 1.0) * 0.5; }

  void AddPart(std::vector<double>* out, long frames) {
    const long begin = Pick(3) ? 0 : Pick(static_cast<int>(frames));
    const long end = Pick(3) ? frames : begin + Pick(static_cast<int>(frames - begin) + 1);
    const double level = Pick(5) == 0 ? std::pow(10.0, -(60.0 + 30.0 * Uniform()) / 20.0) : 0.1 + 0.5 * Uniform();
    const double frequency = 20.0 * std::pow(1000.0, Uniform());  // 20 Hz to 20 kHz
    const double dc = (Uniform() - 0.5) * 1.6;
    const long every = 1 + Pick(kRate / 4);
    const std::uint32_t seed = static_cast<std::uint32_t>(Pick(1 << 30));
    Noise noise(seed);
    switch (Pick(5)) {
      case 0:  // white noise
        for (long i = begin; i < end; ++i) (*out)[i] += level * noise.Next();
        break;
      case 1:  // a tone
        for (long i = begin; i < end; ++i) (*out)[i] += level * std::sin(2.0 * kPi * frequency * i / kRate);
        break;
      case 2:  // DC
        for (long i = begin; i < end; ++i) (*out)[i] += dc;
        break;
      case 3:  // single-sample spikes
        for (long i = begin; i < end; i += every) (*out)[i] += (noise.Next() < 0 ? -1.0 : 1.0) * (0.3 + level);
        break;
      default:  // silence over the stretch, whatever the other parts put there
        for (long i = begin; i < end; ++i) (*out)[i] = 0.0;
        break;
    }
  }

  Noise noise_;
};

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

int WriteRandomSignals(const char* seedText, const char* countText, const std::string& dir) {
  char* end = nullptr;
  const unsigned long seed = std::strtoul(seedText, &end, 10);
  const long count = std::atol(countText);
  if (*end != '\0' || count <= 0) {
    std::fprintf(stderr, "usage: tandrel-gate-signal random SEED COUNT DIR\n");
    return 2;
  }
  for (long n = 0; n < count; ++n) {
    const std::uint32_t number = static_cast<std::uint32_t>(seed + n);
    const std::string path = dir + "/random-" + std::to_string(number) + ".wav";
    if (!WriteWav(path.c_str(), RandomSignal(number).Draw())) {
      std::fprintf(stderr, "error: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "random") == 0) return WriteRandomSignals(argv[2], argv[3], argv[4]);
  static const std::map<std::string, Frames (*)(long)> kKinds = {
      {"music", Music},   {"silence", Silence},      {"white", White},     {"pink", Pink},     {"sweep", Sweep},
      {"square", Square}, {"quiet-sine", QuietSine}, {"plucked", Plucked}, {"clicks", Clicks},
      {"sine-dither", SineDither}, {"sine-silence", SineSilence}, {"dc", Dc}, {"near-silence", NearSilence}};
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
