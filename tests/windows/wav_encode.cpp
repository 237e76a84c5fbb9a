// SPDX-License-Identifier: BSD-3-Clause
// Encodes WAV files through a plug-in module at every preset, the way a host
// would: 4096 frames a call. Built for Linux (the .so, with dlopen) and for
// Windows (a DLL, with LoadLibraryA under Wine) from this one file, so that
// scripts/test-windows can require the DLLs' files to be the Linux module's
// byte for byte on the same inputs.
//
//   tandrel-wav-encode PLUGIN OUT_DIR IN.wav...
//
// Writes OUT_DIR/NAME-pN.ogg for IN NAME.wav and each preset N. The inputs
// are 44100 Hz stereo 16-bit PCM WAV files (tandrel-gate-signal writes
// them). Exit status 0 when every file was written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "plugin_loader.h"

namespace {

constexpr int32_t kFramesPerCall = 4096;
constexpr int kChannels = 2;

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The PCM of a 44100 Hz stereo 16-bit WAV file, or an error.
bool ReadWav(const std::string& path, std::vector<std::int16_t>* samples, std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    *error = "cannot open " + path;
    return false;
  }
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    *error = path + " is not a WAV file";
    return false;
  }
  bool format = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = Le32(bytes.data() + at + 4);
    const unsigned char* body = bytes.data() + at + 8;
    if (size > bytes.size() - at - 8) break;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
      format = Le16(body) == 1 && Le16(body + 2) == kChannels && Le32(body + 4) == 44100 && Le16(body + 14) == 16;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && format) {
      samples->resize(size / 2);
      for (std::size_t i = 0; i < samples->size(); ++i) (*samples)[i] = static_cast<std::int16_t>(Le16(body + 2 * i));
      return true;
    }
    at += 8 + size + (size & 1);
  }
  *error = path + ": no 44100 Hz stereo 16-bit PCM data found";
  return false;
}

std::string Stem(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool Encode(const tandrel::loader::EntryPoints& plugIn, const std::string& output, int32_t preset,
            const std::vector<std::int16_t>& samples) {
  TrackInfo track{};
  BRW_StreamHandle stream = nullptr;
  if (plugIn.InitStream(output.c_str(), 0, preset, 0, &track, &stream) != BRW_STREAM_OK) return false;
  const auto total = static_cast<long long>(samples.size() / kChannels);
  int32_t result = BRW_STREAM_OK;
  for (long long done = 0; done < total && result == BRW_STREAM_OK; done += kFramesPerCall) {
    const auto frames = static_cast<int32_t>(total - done < kFramesPerCall ? total - done : kFramesPerCall);
    result = plugIn.WriteBuffer(&stream, frames, samples.data() + done * kChannels);
  }
  return plugIn.CloseStream(&stream) == BRW_STREAM_OK && result == BRW_STREAM_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tandrel-wav-encode PLUGIN OUT_DIR IN.wav...\n");
    return 2;
  }
  tandrel::loader::LoadFailure failure;
  const std::unique_ptr<tandrel::loader::Module> module = tandrel::loader::Module::Open(argv[1], &failure);
  if (!module) {
    std::fprintf(stderr, "error: %s\n", failure.Describe(argv[1]).c_str());
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    std::vector<std::int16_t> samples;
    std::string error;
    if (!ReadWav(argv[i], &samples, &error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return 1;
    }
    for (int32_t preset = 0; preset < BRW_PRESET_COUNT; ++preset) {
      const std::string output = std::string(argv[2]) + "/" + Stem(argv[i]) + "-p" + std::to_string(preset) + ".ogg";
      if (!Encode(module->entryPoints(), output, preset, samples)) {
        std::fprintf(stderr, "error: encoding %s to %s failed\n", argv[i], output.c_str());
        return 1;
      }
    }
  }
  return 0;
}
