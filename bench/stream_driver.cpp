// SPDX-License-Identifier: BSD-3-Clause
// Loads the plug-in as a host would and pushes generated music through one
// or more streams at once (one thread each), then reports the process's peak
// resident memory. Nothing but the encoded files touches the disk, so a
// stream of any length can be measured; the files go to a fresh temporary
// directory that is removed afterwards.
//
//   tandrel-bench-stream [--seconds N] [--streams N] [--preset N] [--buffer-frames N] [--plugin PATH]
//
// Prints one line: seconds=.. streams=.. preset=.. buffer_frames=.. baseline_kib=.. peak_kib=..
// encode_s=.. encode_cpu_s=.. (the wall time and the thread CPU time spent
// inside the plug-in's stream entry points, summed over the streams; the
// making of the signal is not counted).
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TandrelPlugIn.h"
#include "music_signal.h"
#include "plugin_loader.h"

namespace {

struct Options {
  long seconds = 60;
  long streams = 1;
  long preset = 2;
  long bufferFrames = 4096;
  std::string plugin = TANDREL_DEFAULT_PLUGIN;
};

int Usage() {
  std::fprintf(stderr,
               "usage: tandrel-bench-stream [--seconds N] [--streams N] [--preset 0-4] [--buffer-frames N] "
               "[--plugin PATH]\n");
  return 2;
}

bool ParsePositive(const char* text, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *value >= 0;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (name == "--plugin") {
      options->plugin = value;
      continue;
    }
    long* target = name == "--seconds"         ? &options->seconds
                   : name == "--streams"       ? &options->streams
                   : name == "--preset"        ? &options->preset
                   : name == "--buffer-frames" ? &options->bufferFrames
                                               : nullptr;
    if (target == nullptr || !ParsePositive(value, target)) return false;
  }
  return options->streams > 0 && options->bufferFrames > 0;
}

// The kernel's high-water mark of this process's resident set, in KiB.
long PeakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct EncodeTime {
  double wall = 0.0;
  double cpu = 0.0;  // of the calling thread: less disturbed by other work on the machine
};

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Adds the time a call takes to *time and passes on its result.
template <typename Call>
int32_t Timed(EncodeTime* time, Call call) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuSeconds();
  const int32_t result = call();
  time->cpu += ThreadCpuSeconds() - cpuStart;
  time->wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

// Encodes one stream of generated music; true when every call succeeded.
// *encodeTime receives the time spent inside the plug-in.
bool EncodeOneStream(const tandrel::loader::EntryPoints& plugIn, const Options& options,
                     const std::string& path, std::uint32_t seed, EncodeTime* encodeTime) {
  TrackInfo track{};
  std::snprintf(track.title, sizeof track.title, "Benchmark stream %u", seed);
  BRW_StreamHandle stream = nullptr;
  if (Timed(encodeTime, [&] {
        return plugIn.InitStream(path.c_str(), 0, static_cast<int32_t>(options.preset), 0, &track, &stream);
      }) != BRW_STREAM_OK) {
    std::fprintf(stderr, "error: cannot create %s\n", path.c_str());
    return false;
  }
  tandrel::bench::MusicSignal signal(seed);
  std::vector<std::int16_t> buffer(static_cast<std::size_t>(options.bufferFrames) *
                                   tandrel::bench::kChannels);
  long long remaining = static_cast<long long>(options.seconds) * tandrel::bench::kSampleRate;
  int32_t result = BRW_STREAM_OK;
  while (remaining > 0 && result == BRW_STREAM_OK) {
    const auto frames = static_cast<int32_t>(std::min<long long>(remaining, options.bufferFrames));
    signal.Render(buffer.data(), static_cast<std::size_t>(frames));
    result = Timed(encodeTime, [&] { return plugIn.WriteBuffer(&stream, frames, buffer.data()); });
    remaining -= frames;
  }
  const int32_t closed = Timed(encodeTime, [&] { return plugIn.CloseStream(&stream); });
  if (result != BRW_STREAM_OK || closed != BRW_STREAM_OK) {
    std::fprintf(stderr, "error: writing %s failed: check the free space of the disk\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();

  tandrel::loader::LoadFailure failure;
  std::unique_ptr<tandrel::loader::Module> module = tandrel::loader::Module::Open(options.plugin, &failure);
  if (!module) {
    std::fprintf(stderr, "error: %s (give the plug-in with --plugin PATH)\n",
                 failure.Describe(options.plugin).c_str());
    return 1;
  }
  const tandrel::loader::EntryPoints& plugIn = module->entryPoints();

  const char* tmp = std::getenv("TMPDIR");
  std::string dirTemplate =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tandrel-bench-XXXXXX";
  if (mkdtemp(dirTemplate.data()) == nullptr) {
    std::fprintf(stderr, "error: cannot create a temporary directory under %s\n", dirTemplate.c_str());
    return 1;
  }
  const std::string dir = dirTemplate;
  const long baselineKib = PeakResidentKib();

  std::vector<std::string> paths;
  for (long i = 0; i < options.streams; ++i) paths.push_back(dir + "/stream" + std::to_string(i) + ".ogg");
  std::vector<char> succeeded(static_cast<std::size_t>(options.streams), 0);
  std::vector<EncodeTime> encodeTimes(static_cast<std::size_t>(options.streams));
  std::vector<std::thread> threads;
  for (long i = 0; i < options.streams; ++i) {
    threads.emplace_back([&, i] {
      const auto index = static_cast<std::size_t>(i);
      succeeded[index] = EncodeOneStream(plugIn, options, paths[index], static_cast<std::uint32_t>(i + 1),
                                         &encodeTimes[index]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const long peakKib = PeakResidentKib();

  bool allSucceeded = true;
  EncodeTime total;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    allSucceeded = allSucceeded && succeeded[i] != 0;
    total.wall += encodeTimes[i].wall;
    total.cpu += encodeTimes[i].cpu;
    std::remove(paths[i].c_str());
  }
  rmdir(dir.c_str());
  module.reset();
  std::printf(
      "seconds=%ld streams=%ld preset=%ld buffer_frames=%ld baseline_kib=%ld peak_kib=%ld encode_s=%.6f "
      "encode_cpu_s=%.6f\n",
      options.seconds, options.streams, options.preset, options.bufferFrames, baselineKib, peakKib,
      total.wall, total.cpu);
  return allSucceeded ? 0 : 1;
}
