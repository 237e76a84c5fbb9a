// Loads the plug-in as a host would and encodes a few seconds of a generated
// signal at every preset, printing each file's size and average bit rate.
//
//   tandrel-example [OUTPUT_DIR] [PLUGIN]
#include <dlfcn.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"

namespace {

constexpr int kSampleRate = 44100;
// Also the period of the envelope and the divisor of the printed bit rate.
constexpr int kSeconds = 5;
constexpr int kFramesPerBuffer = 4096;

template <typename Fn>
bool Resolve(void* module, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(dlsym(module, name));
  // Names the missing function itself, so main can simply stop after a false.
  if (*fn == nullptr) std::fprintf(stderr, "error: the plug-in has no entry point %s\n", name);
  return *fn != nullptr;
}

// A chord with a slow envelope and a little noise, as stereo s16le frames.
std::vector<unsigned char> MakeSignal() {
  const int frames = kSampleRate * kSeconds;
  std::vector<unsigned char> bytes(static_cast<size_t>(frames) * BRW_BYTES_PER_FRAME);
  // A fixed seed gives the same samples on every run. The generator relies on unsigned arithmetic
  // wrapping at 32 bits.
  uint32_t noise = 12345;
  const double kTwoPi = 6.283185307179586;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    // Rises from 0 to 1 at 2.5 seconds and falls back towards 0 at 5, so the signal starts and
    // ends quietly.
    const double envelope = 0.5 * (1.0 - std::cos(kTwoPi * t / kSeconds));
    noise = noise * 1664525u + 1013904223u;
    // The upper 24 bits, divided by 2^24, give a value from 0 to just under 1; shifted and scaled,
    // the noise stays within -0.01 to 0.01.
    const double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.02;
    const double chord = std::sin(kTwoPi * 220.0 * t) + 0.6 * std::sin(kTwoPi * 277.18 * t) +
                         0.5 * std::sin(kTwoPi * 329.63 * t);
    // The chord peaks at 2.1 at most, so left stays within 0.3 * 2.1 + 0.01 = 0.64 and right, with
    // its extra tone, within 0.73. Both fit int16_t after scaling; louder factors would need a
    // clamp before the cast.
    const double left = 0.3 * envelope * chord + hiss;
    const double right = 0.3 * envelope * (chord + 0.3 * std::sin(kTwoPi * 440.0 * t)) - hiss;
    const auto l = static_cast<int16_t>(std::lround(left * 32767.0));
    const auto r = static_cast<int16_t>(std::lround(right * 32767.0));
    unsigned char* frame = &bytes[static_cast<size_t>(i) * BRW_BYTES_PER_FRAME];
    // Stores the low byte first whatever the byte order of the machine. A sample of -2 becomes FE
    // FF.
    frame[0] = static_cast<unsigned char>(l & 0xFF);
    frame[1] = static_cast<unsigned char>((l >> 8) & 0xFF);
    frame[2] = static_cast<unsigned char>(r & 0xFF);
    frame[3] = static_cast<unsigned char>((r >> 8) & 0xFF);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string outputDir = argc > 1 ? argv[1] : ".";
  const char* pluginPath = argc > 2 ? argv[2] : TANDREL_DEFAULT_PLUGIN;

  void* module = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "error: cannot load the plug-in %s: %s\n", pluginPath, dlerror());
    return 1;
  }
  BRW_GetFormatInfo_fn getFormatInfo = nullptr;
  BRW_InitStream_fn initStream = nullptr;
  BRW_WriteBuffer_fn writeBuffer = nullptr;
  BRW_CloseStream_fn closeStream = nullptr;
  // Stops at the first function that is missing, so one error is printed per run.
  if (!Resolve(module, "BRW_GetFormatInfo", &getFormatInfo) ||
      !Resolve(module, "BRW_InitStream", &initStream) || !Resolve(module, "BRW_WriteBuffer", &writeBuffer) ||
      !Resolve(module, "BRW_CloseStream", &closeStream)) {
    return 1;
  }

  const std::vector<unsigned char> signal = MakeSignal();
  const int32_t totalFrames = static_cast<int32_t>(signal.size() / BRW_BYTES_PER_FRAME);
  int failures = 0;
  FormatInfo format{};
  // The plug-in decides how many presets there are: the loop ends at the first index it does not
  // answer with 1. The same call fills in the description printed below.
  for (int32_t preset = 0; getFormatInfo(0, preset, &format) == 1; ++preset) {
    const std::string path = outputDir + "/example-preset" + std::to_string(preset) + ".ogg";
    // Zeroed first, so the fields not set here are empty. snprintf cuts a long text to the field
    // and terminates it.
    TrackInfo track{};
    std::snprintf(track.title, sizeof track.title, "Example at preset %d", preset);
    std::snprintf(track.artist, sizeof track.artist, "Tandrel");
    std::snprintf(track.album, sizeof track.album, "Examples");
    track.trackIndex = static_cast<uint8_t>(preset);

    BRW_StreamHandle stream = nullptr;
    if (initStream(path.c_str(), 0, preset, 0, &track, &stream) != BRW_STREAM_OK) {
      std::fprintf(stderr, "error: cannot create %s: check that the directory exists and is writable\n",
                   path.c_str());
      ++failures;
      // One failed preset does not keep the others from being tried; it only changes the exit
      // status.
      continue;
    }
    int32_t result = BRW_STREAM_OK;
    for (int32_t done = 0; done < totalFrames && result == BRW_STREAM_OK; done += kFramesPerBuffer) {
      // 220500 frames make 53 full buffers and a last one of 3412.
      const int32_t count = std::min(kFramesPerBuffer, totalFrames - done);
      result = writeBuffer(&stream, count, &signal[static_cast<size_t>(done) * BRW_BYTES_PER_FRAME]);
    }
    // Also runs after a failed write, so the stream is closed either way. The size is read only
    // afterwards, when the file is complete.
    const int32_t closed = closeStream(&stream);
    struct stat info {};
    if (result != BRW_STREAM_OK || closed != BRW_STREAM_OK || stat(path.c_str(), &info) != 0) {
      std::fprintf(stderr, "error: writing %s failed: check the free space of the disk\n", path.c_str());
      ++failures;
      continue;
    }
    // The average over the whole file, headers included: 80000 bytes would be 640 kbit over 5
    // seconds, or 128 kbit/s.
    const double kbps = static_cast<double>(info.st_size) * 8.0 / 1000.0 / kSeconds;
    std::printf("%-36s %-28s %8lld bytes  %6.1f kbit/s\n", format.description, path.c_str(),
                static_cast<long long>(info.st_size), kbps);
  }
  dlclose(module);
  return failures == 0 ? 0 : 1;
}
