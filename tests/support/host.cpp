// SPDX-License-Identifier: BSD-3-Clause
#include "support/host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tandrel::test {
namespace {

// Makes repeatable input and takes one stream through the plug-in as a host would. MakeFrames and
// MakeTrack build the audio and the tags; EncodeStream hands both to the module, in the order
// InitStream, WriteBuffer for each slice, CloseStream. A failed write is recorded and the run goes
// on, so AllOk has to be asked afterwards.
constexpr double kTwoPi = 6.283185307179586;
constexpr char kTrackMarker = 0x5A;

// Scaling by 32767 after the clamp keeps both ends in range: -1.0 gives -32767, stored low byte
// first as 01 80.
void PutSample(unsigned char* at, double value) {
  const auto s = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
  const auto u = static_cast<std::uint16_t>(s);
  at[0] = static_cast<unsigned char>(u & 0xFF);
  at[1] = static_cast<unsigned char>(u >> 8);
}

// Text that fills the field gets no NUL, which is how a test makes an unterminated field.
void CopyField(char* field, std::size_t width, const std::string& text) {
  const std::size_t length = std::min(text.size(), width);
  std::memcpy(field, text.data(), length);
  if (length < width) field[length] = '\0';
}

}  // namespace

std::vector<unsigned char> MakeFrames(std::int32_t frameCount, std::uint32_t seed) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(frameCount) * BRW_BYTES_PER_FRAME);
  std::uint32_t noise = seed * 2654435761u + 1u;
  // Twelve pitches from 110 Hz up: seed 9 gives 110 * 1.75 = 192.5 Hz. Seeds twelve apart share a
  // pitch but differ in noise.
  const double base = 110.0 * (1.0 + (seed % 12) / 12.0);
  for (std::int32_t i = 0; i < frameCount; ++i) {
    const double t = i / static_cast<double>(BRW_SAMPLE_RATE);
    noise = noise * 1664525u + 1013904223u;
    // The upper 24 bits scale to 0 up to 1, so the hiss stays within 0.025 and the sum within
    // 0.625, clear of the clamp.
    const double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.05;
    const double tone = 0.3 * std::sin(kTwoPi * base * t) + 0.2 * std::sin(kTwoPi * base * 1.5 * t) +
                        0.1 * std::sin(kTwoPi * base * 2.01 * t);
    unsigned char* frame = &bytes[static_cast<std::size_t>(i) * BRW_BYTES_PER_FRAME];
    PutSample(frame, tone + hiss);
    PutSample(frame + 2, tone * 0.8 - hiss);
  }
  return bytes;
}

TrackInfo MakeTrack(const std::string& title, const std::string& artist, const std::string& album,
                    std::uint8_t trackIndex) {
  TrackInfo track;
  std::memset(&track, kTrackMarker, sizeof track);
  CopyField(track.title, sizeof track.title, title);
  CopyField(track.artist, sizeof track.artist, artist);
  CopyField(track.album, sizeof track.album, album);
  track.trackIndex = trackIndex;
  return track;
}

bool StreamRun::AllOk() const {
  return init == BRW_STREAM_OK && close == BRW_STREAM_OK &&
         std::all_of(writes.begin(), writes.end(), [](std::int32_t r) { return r == BRW_STREAM_OK; });
}

StreamRun EncodeStream(const PluginModule& module, const std::string& path, std::int32_t preset,
                       const TrackInfo& track, const std::vector<unsigned char>& frames,
                       std::int32_t bufferFrames) {
  StreamRun run;
  BRW_StreamHandle handle = nullptr;
  run.init = module.InitStream(path.c_str(), 0, preset, 0, &track, &handle);
  if (run.init != BRW_STREAM_OK) return run;
  const auto total = static_cast<std::int32_t>(frames.size() / BRW_BYTES_PER_FRAME);
  // bufferFrames must be positive, or done would not advance. 5000 frames by 512 make nine full
  // buffers and one of 392.
  for (std::int32_t done = 0; done < total; done += bufferFrames) {
    const std::int32_t count = std::min(bufferFrames, total - done);
    run.writes.push_back(module.WriteBuffer(
        &handle, count, frames.data() + static_cast<std::size_t>(done) * BRW_BYTES_PER_FRAME));
  }
  run.close = module.CloseStream(&handle);
  return run;
}

}  // namespace tandrel::test
