// SPDX-License-Identifier: BSD-3-Clause
// A host that encodes several tracks at once, one stream per thread, in
// C++11. Streams are independent: the module needs no lock, as long as each
// stream's calls come from one thread at a time. The module is loaded once
// and its entry points shared by every thread.
//
// Built by CMakeLists.txt beside it:
//   build/threaded_host OUTPUT_DIR [TRACKS [MODULE]]
// writes OUTPUT_DIR/track-1.ogg ... (four tracks by default).
#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <TandrelPlugIn.h>

namespace {

#define FIELD(name, result, params) BRW_##name##_fn name;
struct EntryPoints {
  BRW_ENTRY_POINTS(FIELD)
};
#undef FIELD

bool ResolveAll(void* module, EntryPoints* entry) {
  bool all = true;
#define RESOLVE(name, result, params)                                  \
  {                                                                    \
    void* address = dlsym(module, "BRW_" #name);                       \
    std::memcpy(&entry->name, &address, sizeof entry->name);           \
    all = all && address != nullptr;                                   \
  }
  BRW_ENTRY_POINTS(RESOLVE)
#undef RESOLVE
  return all;
}

// One track: a few seconds of its own pitch, pushed in buffers of 1000
// frames (any length works, the file does not depend on it).
bool EncodeTrack(const EntryPoints& entry, const std::string& path, int number) {
  TrackInfo track;
  std::memset(&track, 0, sizeof track);
  std::snprintf(track.title, sizeof track.title, "Track %d", number);
  std::snprintf(track.album, sizeof track.album, "Threads");
  track.trackIndex = static_cast<std::uint8_t>(number - 1);

  BRW_StreamHandle stream = nullptr;
  if (entry.InitStream(path.c_str(), 0, number % BRW_PRESET_COUNT, 0, &track, &stream) != BRW_STREAM_OK) {
    return false;  // nothing to close
  }
  const int kFrames = 1000;
  std::vector<unsigned char> buffer(kFrames * BRW_BYTES_PER_FRAME);
  const double pitch = 220.0 * number;
  bool ok = true;
  for (long first = 0; first < 3L * BRW_SAMPLE_RATE; first += kFrames) {
    for (int i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(first + i) / BRW_SAMPLE_RATE;
      const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(9000 * std::sin(6.283185307 * pitch * t)));
      unsigned char* frame = &buffer[i * BRW_BYTES_PER_FRAME];
      frame[0] = frame[2] = v & 0xFF;
      frame[1] = frame[3] = v >> 8;
    }
    // After a 4 the stream still works; this host keeps going and lets the
    // close report the damage.
    if (entry.WriteBuffer(&stream, kFrames, buffer.data()) != BRW_STREAM_OK) ok = false;
  }
  return entry.CloseStream(&stream) == BRW_STREAM_OK && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR [TRACKS [MODULE]]\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  const int tracks = argc > 2 ? std::atoi(argv[2]) : 4;
#ifdef TANDREL_PLUGIN_MODULE
  const char* modulePath = argc > 3 ? argv[3] : TANDREL_PLUGIN_MODULE;
#else
  const char* modulePath = argc > 3 ? argv[3] : "libTandrelPlugIn.so";
#endif
  if (tracks < 1 || tracks > 256) {
    std::fprintf(stderr, "error: TRACKS must be 1 to 256\n");
    return 2;
  }
  void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  EntryPoints entry;
  if (module == nullptr || !ResolveAll(module, &entry)) {
    std::fprintf(stderr, "error: cannot load the plug-in %s\n", modulePath);
    return 1;
  }

  std::atomic<int> failures(0);
  std::vector<std::thread> threads;
  for (int number = 1; number <= tracks; ++number) {
    threads.emplace_back([&entry, &failures, directory, number] {
      const std::string path = directory + "/track-" + std::to_string(number) + ".ogg";
      if (!EncodeTrack(entry, path, number)) {
        std::fprintf(stderr, "error: %s failed\n", path.c_str());
        ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every stream is closed: only now may the module go.
  const bool unloaded = dlclose(module) == 0;
  if (!unloaded) std::fprintf(stderr, "error: cannot unload %s: %s\n", modulePath, dlerror());
  std::printf("%d of %d tracks written to %s\n", tracks - failures.load(), tracks, directory.c_str());
  return failures == 0 && unloaded ? 0 : 1;
}
