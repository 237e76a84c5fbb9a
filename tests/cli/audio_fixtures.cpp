/*
 * Synthesises a tagged audio file through libsndfile from an AudioSpec. The tags are set first,
 * then the samples are computed and written in chunks. The signal is two sines plus faint noise
 * that follow from the spec alone, so the same spec asks for the same samples again. A failure to
 * open, tag or write throws a std::runtime_error.
 */
#include "audio_fixtures.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace tandrel::test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

void SetTag(SNDFILE* file, int type, const std::string& text) {
  if (!text.empty() && sf_set_string(file, type, text.c_str()) != SF_ERR_NO_ERROR) {
    throw std::runtime_error(std::string("cannot write a tag: ") + sf_strerror(file));
  }
}

}  // namespace

void WriteAudio(const std::string& path, const AudioSpec& spec) {
  SF_INFO info{};
  info.samplerate = spec.sampleRate;
  info.channels = spec.channels;
  info.format = spec.format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot create " + path + ": " + sf_strerror(nullptr));
  SetTag(file, SF_STR_TITLE, spec.title);
  SetTag(file, SF_STR_ARTIST, spec.artist);
  SetTag(file, SF_STR_ALBUM, spec.album);
  SetTag(file, SF_STR_TRACKNUMBER, spec.trackNumber);

  constexpr std::int64_t kChunk = 4096;
  std::vector<float> samples(static_cast<std::size_t>(kChunk * spec.channels));
  // The added 1 keeps a seed of 0 from starting the noise at 0.
  std::uint32_t noise = spec.seed * 2654435761u + 1u;
  // Seed 1 gives 220 Hz and seed 5 gives 660 Hz; seeds that differ by 7 share a pitch but not
  // their noise.
  const double base = 110.0 * (1.0 + spec.seed % 7);
  for (std::int64_t done = 0; done < spec.frames; done += kChunk) {
    const std::int64_t count = std::min(kChunk, spec.frames - done);
    for (std::int64_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(done + i) / spec.sampleRate;
      for (int c = 0; c < spec.channels; ++c) {
        noise = noise * 1664525u + 1013904223u;
        // The upper 24 bits become a value from 0 up to 1, then noise within 0.025 of zero. The
        // tone below stays within 1.5, so a sample is at most 0.3 * 1.5 + 0.025 = 0.475 and cannot
        // clip.
        const double hiss = (static_cast<double>(noise >> 8) / (1u << 24) - 0.5) * 0.05;
        const double tone = std::sin(kTwoPi * base * (c + 1) * t) + 0.5 * std::sin(kTwoPi * base * 2.5 * t);
        samples[static_cast<std::size_t>(i * spec.channels + c)] = static_cast<float>(0.3 * tone + hiss);
      }
    }
    if (sf_writef_float(file, samples.data(), count) != count) {
      sf_close(file);
      throw std::runtime_error("cannot write " + path);
    }
  }
  sf_close(file);
}

}  // namespace tandrel::test
