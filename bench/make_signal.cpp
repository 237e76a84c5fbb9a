// SPDX-License-Identifier: BSD-3-Clause
// Writes the benchmark input: a 44100 Hz stereo 16-bit WAV of the music-like
// test signal.
//
//   tandrel-bench-signal OUTPUT.wav [SECONDS] [SEED]
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music_signal.h"

namespace {

// Renders the signal chunk by chunk and hands each chunk to libsndfile, so memory use stays the
// same whatever length is asked for. The arguments are parsed before the output is created, so a
// usage error leaves no file behind. Bad arguments end with status 2, a failed open, write or
// close with 1.
constexpr long kDefaultSeconds = 300;
constexpr std::size_t kChunkFrames = 44100;

bool ParseCount(const char* text, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *value > 0;
}

int Usage() {
  std::fprintf(stderr, "usage: tandrel-bench-signal OUTPUT.wav [SECONDS (default %ld)] [SEED (default 1)]\n",
               kDefaultSeconds);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) return Usage();
  long seconds = kDefaultSeconds;
  long seed = 1;
  if (argc > 2 && !ParseCount(argv[2], &seconds)) return Usage();
  if (argc > 3 && !ParseCount(argv[3], &seed)) return Usage();

  SF_INFO format{};
  format.samplerate = tandrel::bench::kSampleRate;
  format.channels = tandrel::bench::kChannels;
  format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(argv[1], SFM_WRITE, &format);
  if (file == nullptr) {
    // No handle exists after a failed open; a null argument asks libsndfile for the error of that
    // open.
    std::fprintf(stderr, "error: cannot create %s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  tandrel::bench::MusicSignal signal(static_cast<std::uint32_t>(seed));
  std::vector<short> chunk(kChunkFrames * tandrel::bench::kChannels);
  // Widened before multiplying: 50000 s * 44100 = 2205000000 would not fit a 32-bit long.
  long long remaining = static_cast<long long>(seconds) * tandrel::bench::kSampleRate;
  while (remaining > 0) {
    const auto frames = static_cast<std::size_t>(std::min<long long>(remaining, kChunkFrames));
    signal.Render(chunk.data(), frames);
    if (sf_writef_short(file, chunk.data(), static_cast<sf_count_t>(frames)) !=
        static_cast<sf_count_t>(frames)) {
      std::fprintf(stderr, "error: writing %s failed (%s): check the free space of the disk\n", argv[1],
                   sf_strerror(file));
      sf_close(file);
      return 1;
    }
    remaining -= static_cast<long long>(frames);
  }
  // The final header sizes are written on closing, so this can fail even after every write
  // succeeded.
  if (sf_close(file) != 0) {
    std::fprintf(stderr, "error: closing %s failed: check the free space of the disk\n", argv[1]);
    return 1;
  }
  return 0;
}
