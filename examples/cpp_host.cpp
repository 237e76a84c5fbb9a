// SPDX-License-Identifier: BSD-3-Clause
// A minimal host in C++11: the module behind a small class that loads it
// and closes it, one track encoded from a generated signal.
//
// Built by CMakeLists.txt beside it (find_package(TandrelPlugIn)), which
// compiles in the installed module's path:
//   cmake -S . -B build -DCMAKE_PREFIX_PATH=/usr/local && cmake --build build
//   build/cpp_host chord.ogg [MODULE]
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <TandrelPlugIn.h>

static_assert(TANDREL_PLUGIN_VERSION_MAJOR == 1, "written for version 1 of the host contract");

namespace {

// The loaded module and its ten entry points, resolved through the header's
// table. Throws when the module or one of its entry points is missing.
class PlugIn {
 public:
#define FIELD(name, result, params) BRW_##name##_fn name = nullptr;
  BRW_ENTRY_POINTS(FIELD)
#undef FIELD

  explicit PlugIn(const std::string& path) : module_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (module_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
#define RESOLVE(name, result, params) Resolve(&name, "BRW_" #name);
    BRW_ENTRY_POINTS(RESOLVE)
#undef RESOLVE
  }
  ~PlugIn() { dlclose(module_); }
  PlugIn(const PlugIn&) = delete;
  PlugIn& operator=(const PlugIn&) = delete;

 private:
  template <typename Function>
  void Resolve(Function* slot, const char* symbol) {
    void* address = dlsym(module_, symbol);
    if (address == nullptr) {
      dlclose(module_);
      throw std::runtime_error(std::string("the module has no entry point ") + symbol);
    }
    std::memcpy(slot, &address, sizeof *slot);  // POSIX: object to function pointer
  }

  void* module_;
};

// Copies text into a fixed-width field, cut to leave its terminator.
template <std::size_t Width>
void SetField(char (&field)[Width], const std::string& text) {
  std::strncpy(field, text.c_str(), Width - 1);
  field[Width - 1] = '\0';
}

const double kTwoPi = 6.283185307179586;

// One second of an A major chord per call, as 16-bit little-endian frames.
std::vector<unsigned char> NextSecond(long* frame) {
  std::vector<unsigned char> bytes(BRW_SAMPLE_RATE * BRW_BYTES_PER_FRAME);
  for (std::size_t i = 0; i < BRW_SAMPLE_RATE; ++i, ++*frame) {
    const double t = static_cast<double>(*frame) / BRW_SAMPLE_RATE;
    const double left = std::sin(kTwoPi * 440.0 * t) + std::sin(kTwoPi * 554.37 * t);
    const double right = std::sin(kTwoPi * 440.0 * t) + std::sin(kTwoPi * 659.25 * t);
    const auto l = static_cast<std::uint16_t>(static_cast<std::int16_t>(5000 * left));
    const auto r = static_cast<std::uint16_t>(static_cast<std::int16_t>(5000 * right));
    unsigned char* out = &bytes[i * BRW_BYTES_PER_FRAME];
    out[0] = l & 0xFF, out[1] = l >> 8, out[2] = r & 0xFF, out[3] = r >> 8;
  }
  return bytes;
}

// Encodes seconds of the chord into path at the lowest-rate preset.
// Returns an error text, empty on success.
std::string EncodeChord(const PlugIn& plugIn, const std::string& path, int seconds) {
  TrackInfo track;
  std::memset(&track, 0, sizeof track);
  SetField(track.title, "A major");
  SetField(track.album, "Examples");
  SetField(track.artist, "cpp_host");
  track.trackIndex = 0;

  BRW_StreamHandle stream = nullptr;
  if (plugIn.InitStream(path.c_str(), 0, BRW_PRESET_COUNT - 1, 0, &track, &stream) != BRW_STREAM_OK) {
    return "cannot create " + path + " (the file there may be gone or partial)";
  }
  bool lost = false;
  long frame = 0;
  for (int s = 0; s < seconds; ++s) {
    const std::vector<unsigned char> audio = NextSecond(&frame);
    // 4 means pages of this call are lost, 1 that the frames were not taken;
    // the stream stays usable. This host stops early and closes, which
    // every opened stream needs.
    if (plugIn.WriteBuffer(&stream, BRW_SAMPLE_RATE, audio.data()) != BRW_STREAM_OK) {
      lost = true;
      break;
    }
  }
  const bool closed = plugIn.CloseStream(&stream) == BRW_STREAM_OK;
  stream = nullptr;  // freed by the close, whatever its result
  if (lost || !closed) return path + " is incomplete: the plug-in did not take all the audio, or a write failed";
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
#ifdef TANDREL_PLUGIN_MODULE
  const char* module = argc > 2 ? argv[2] : TANDREL_PLUGIN_MODULE;
#else
  const char* module = argc > 2 ? argv[2] : nullptr;
#endif
  if (argc < 2 || argc > 3 || module == nullptr) {
    std::fprintf(stderr, "usage: %s OUTPUT.ogg [MODULE]\n", argv[0]);
    return 2;
  }
  try {
    PlugIn plugIn(module);
    FormatInfo format;
    if (plugIn.GetFormatInfo(0, BRW_PRESET_COUNT - 1, &format) != BRW_DONE) {
      std::fprintf(stderr, "error: %s does not describe preset %d\n", module, BRW_PRESET_COUNT - 1);
      return 1;
    }
    std::printf("Tandrel header %s; encoding at %s\n", TANDREL_PLUGIN_VERSION_STRING, format.description);
    const std::string error = EncodeChord(plugIn, argv[1], 3);
    if (!error.empty()) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return 1;
    }
    std::printf("wrote %s\n", argv[1]);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "error: %s\n", failure.what());
    return 1;
  }
}
