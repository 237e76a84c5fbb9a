// Times one encode inside the entry points: loads a plug-in module (the Linux
// .so with dlopen, a DLL with LoadLibraryA under Wine), renders the generated
// music up front and measures only the BRW_InitStream, BRW_WriteBuffer and
// BRW_CloseStream calls, so that process start-up, Wine's included, and the
// signal generator stay out of the figure. Built for Linux and for Windows
// from this one file, so every module is driven the same way.
//
//   tandrel-bench-dll-speed PLUGIN OUTPUT_FILE [SECONDS [PRESET [BUFFER_FRAMES [ENCODES]]]]
//                           (defaults: 30 s, preset 2, 1024-frame writes, 2 encodes)
//
// Prints one line: encode_seconds=<best of the encodes> followed by the settings.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "music_signal.h"

namespace {

struct Settings {
  std::string plugin;
  std::string output;
  long seconds = 30;
  long preset = 2;
  long bufferFrames = 1024;
  long encodes = 2;
};

struct PlugIn {
  BRW_InitStream_fn initStream = nullptr;
  BRW_WriteBuffer_fn writeBuffer = nullptr;
  BRW_CloseStream_fn closeStream = nullptr;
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

// Looks one entry point up in the loaded module; null when it is missing.
void* FindSymbol(void* module, const char* name) {
#if defined(_WIN32)
  // Through the generic function type, which GCC accepts as a cast target.
  return reinterpret_cast<void*>(
      reinterpret_cast<void (*)()>(::GetProcAddress(static_cast<HMODULE>(module), name)));
#else
  return dlsym(module, name);
#endif
}

void* LoadModule(const std::string& path) {
#if defined(_WIN32)
  HMODULE module = ::LoadLibraryA(path.c_str());
  if (module == nullptr)
    std::fprintf(stderr, "error: LoadLibraryA(%s) failed with error %lu\n", path.c_str(), ::GetLastError());
  return module;
#else
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) std::fprintf(stderr, "error: cannot load %s: %s\n", path.c_str(), dlerror());
  return module;
#endif
}

template <typename Fn>
bool Resolve(void* module, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(FindSymbol(module, name));
  if (*fn == nullptr) std::fprintf(stderr, "error: the plug-in has no entry point %s\n", name);
  return *fn != nullptr;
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
double TimedEncode(const PlugIn& plugIn, const Settings& settings, const std::vector<std::int16_t>& samples) {
  using Clock = std::chrono::steady_clock;
  TrackInfo track{};
  std::snprintf(track.title, sizeof track.title, "DLL speed");
  BRW_StreamHandle stream = nullptr;
  const long long totalFrames = static_cast<long long>(samples.size() / tandrel::bench::kChannels);
  const Clock::time_point start = Clock::now();
  if (plugIn.initStream(settings.output.c_str(), 0, static_cast<int32_t>(settings.preset), 0, &track,
                        &stream) != BRW_STREAM_OK) {
    return -1.0;
  }
  int32_t result = BRW_STREAM_OK;
  for (long long done = 0; done < totalFrames && result == BRW_STREAM_OK;) {
    const auto frames = static_cast<int32_t>(std::min<long long>(totalFrames - done, settings.bufferFrames));
    result = plugIn.writeBuffer(&stream, frames, samples.data() + done * tandrel::bench::kChannels);
    done += frames;
  }
  const int32_t closed = plugIn.closeStream(&stream);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result == BRW_STREAM_OK && closed == BRW_STREAM_OK ? seconds : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseSettings(argc, argv, &settings)) return Usage();
  void* module = LoadModule(settings.plugin);
  if (module == nullptr) return 1;
  PlugIn plugIn;
  if (!Resolve(module, "BRW_InitStream", &plugIn.initStream) ||
      !Resolve(module, "BRW_WriteBuffer", &plugIn.writeBuffer) ||
      !Resolve(module, "BRW_CloseStream", &plugIn.closeStream)) {
    return 1;
  }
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
