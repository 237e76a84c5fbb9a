// SPDX-License-Identifier: BSD-3-Clause
// Times one encode inside the entry points: loads a plug-in module with the
// project's loader (the Linux .so with dlopen, a DLL with LoadLibraryA under
// Wine), renders the generated
// music up front and measures only the BRW_InitStream, BRW_WriteBuffer and
// BRW_CloseStream calls, so that process start-up, Wine's included, and the
// signal generator stay out of the figure. Built for Linux and for Windows
// from this one file, so every module is driven the same way.
//
//   tandrel-bench-dll-speed PLUGIN OUTPUT_FILE [SECONDS [PRESET [BUFFER_FRAMES [ENCODES]]]]
//                           (defaults: 30 s, preset 2, 1024-frame writes, 2 encodes)
//
// Prints one line: encode_seconds=<best of the encodes> followed by the settings.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "music_signal.h"
#include "plugin_loader.h"

namespace {

struct Settings {
  std::string plugin;
  std::string output;
  long seconds = 30;
  long preset = 2;
  long bufferFrames = 1024;
  long encodes = 2;
};

int Usage() {
  std::fprintf(
      stderr,
      "usage: tandrel-bench-dll-speed PLUGIN OUTPUT_FILE [SECONDS [PRESET [BUFFER_FRAMES [ENCODES]]]]\n");
  return 2;
}

bool ParseAtLeast(const char* text, long minimum, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *value >= minimum;
}

bool ParseSettings(int argc, char** argv, Settings* settings) {
  if (argc < 3 || argc > 7) return false;
  settings->plugin = argv[1];
  settings->output = argv[2];
  long* optional[] = {&settings->seconds, &settings->preset, &settings->bufferFrames, &settings->encodes};
  const long minimum[] = {1, 0, 1, 1};
  for (int i = 3; i < argc; ++i) {
    if (!ParseAtLeast(argv[i], minimum[i - 3], optional[i - 3])) return false;
  }
  return true;
}

std::vector<std::int16_t> RenderMusic(long seconds) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds) * tandrel::bench::kSampleRate *
                                    tandrel::bench::kChannels);
  tandrel::bench::MusicSignal signal(1);
  signal.Render(samples.data(), samples.size() / tandrel::bench::kChannels);
  return samples;
}

// One encode of the whole signal; the seconds spent inside the entry points,
// or a negative value when a call failed.
double TimedEncode(const tandrel::loader::EntryPoints& plugIn, const Settings& settings,
                   const std::vector<std::int16_t>& samples) {
  using Clock = std::chrono::steady_clock;
  TrackInfo track{};
  std::snprintf(track.title, sizeof track.title, "DLL speed");
  BRW_StreamHandle stream = nullptr;
  const long long totalFrames = static_cast<long long>(samples.size() / tandrel::bench::kChannels);
  const Clock::time_point start = Clock::now();
  if (plugIn.InitStream(settings.output.c_str(), 0, static_cast<int32_t>(settings.preset), 0, &track,
                        &stream) != BRW_STREAM_OK) {
    return -1.0;
  }
  int32_t result = BRW_STREAM_OK;
  for (long long done = 0; done < totalFrames && result == BRW_STREAM_OK;) {
    const auto frames = static_cast<int32_t>(std::min<long long>(totalFrames - done, settings.bufferFrames));
    result = plugIn.WriteBuffer(&stream, frames, samples.data() + done * tandrel::bench::kChannels);
    done += frames;
  }
  const int32_t closed = plugIn.CloseStream(&stream);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result == BRW_STREAM_OK && closed == BRW_STREAM_OK ? seconds : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseSettings(argc, argv, &settings)) return Usage();
  tandrel::loader::LoadFailure failure;
  const std::unique_ptr<tandrel::loader::Module> module =
      tandrel::loader::Module::Open(settings.plugin, &failure);
  if (!module) {
    std::fprintf(stderr, "error: %s\n", failure.Describe(settings.plugin).c_str());
    return 1;
  }
  const tandrel::loader::EntryPoints& plugIn = module->entryPoints();
  const std::vector<std::int16_t> samples = RenderMusic(settings.seconds);
  double best = 0.0;
  for (long i = 0; i < settings.encodes; ++i) {
    const double seconds = TimedEncode(plugIn, settings, samples);
    if (seconds < 0.0) {
      std::fprintf(stderr, "error: encoding to %s failed: check that its directory exists and has room\n",
                   settings.output.c_str());
      return 1;
    }
    best = i == 0 ? seconds : std::min(best, seconds);
  }
  std::printf("encode_seconds=%.6f seconds=%ld preset=%ld buffer_frames=%ld encodes=%ld\n", best,
              settings.seconds, settings.preset, settings.bufferFrames, settings.encodes);
  return 0;
}
