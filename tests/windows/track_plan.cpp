// SPDX-License-Identifier: BSD-3-Clause
#include "track_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tandrel::wintest {
namespace {

// "Café" and friends as Windows-1252 bytes, and as UTF-8. 0x80 is the euro
// sign in Windows-1252, which tells that code page apart from Latin-1.
constexpr const char kTitleAnsi[] = "Caf\xE9 No. ";
constexpr const char kTitleUtf8[] = "Caf\xC3\xA9 No. ";
constexpr const char kArtistAnsi[] = "Bj\xF6rk & Mot\xF6rhead";
constexpr const char kArtistUtf8[] = "Bj\xC3\xB6rk & Mot\xC3\xB6rhead";
// The literal is split because a hex escape takes in every hex digit that follows it: the e after
// \xE9 would become part of the escape.
constexpr const char kAlbumAnsi[] =
    "Cr\xE8me br\xFBl\xE9"
    "e \x80 5";
constexpr const char kAlbumUtf8[] =
    "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
    "e \xE2\x82\xAC 5";

// Track-index bytes, the lowest and highest among them.
constexpr uint8_t kTrackIndex[BRW_PRESET_COUNT] = {0, 9, 41, 254, 255};

// The sizes sum to 20070 frames, so a track of 66150 takes three full rounds and then 4096, 1, 0,
// 1000 and a last 843, cut from 12345.
constexpr int32_t kBufferPattern[] = {4096, 1, 0, 1000, 12345, 577, 0, 2048, 3};

void CopyField(char* field, std::size_t width, const std::string& text) {
  std::memset(field, 0, width);
  // At most width - 1 bytes are copied, so the zero in the last byte survives and a longer text is
  // cut but still terminated.
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// A wave that rises and falls linearly between -amplitude and amplitude.
int32_t Triangle(int32_t frame, int32_t period, int32_t amplitude) {
  const int32_t phase = frame % period;
  const int32_t half = period / 2;
  // With period 200 and amplitude 6000, phase 0 gives -6000, phase 50 gives 0 and phase 100 the
  // peak of 6000, after which the value falls again.
  const int32_t rising = phase < half ? phase : period - phase;
  return amplitude * (4 * rising - period) / period;
}

void PutSample(unsigned char* at, int32_t value) {
  const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(value, -32768, 32767)));
  // Low byte first, whatever the machine's own byte order: 258 is stored as 2, 1.
  at[0] = static_cast<unsigned char>(sample & 0xFF);
  at[1] = static_cast<unsigned char>(sample >> 8);
}

}  // namespace

std::string TrackFileName(int32_t preset) { return "preset" + std::to_string(preset) + ".ogg"; }

TrackInfo TrackFor(int32_t preset) {
  TrackInfo track;
  std::memset(&track, 0x5A, sizeof track);  // bytes past each terminator are noise
  CopyField(track.title, sizeof track.title, kTitleAnsi + std::to_string(preset));
  CopyField(track.artist, sizeof track.artist, kArtistAnsi);
  CopyField(track.album, sizeof track.album, kAlbumAnsi);
  track.trackIndex = kTrackIndex[preset];
  return track;
}

// The sum is done in int, so index 255 gives tracknumber 256 and does not wrap to 0. preset must
// lie in 0 .. BRW_PRESET_COUNT - 1.
std::vector<std::string> ExpectedCommentsFor(int32_t preset) {
  return {std::string("title=") + kTitleUtf8 + std::to_string(preset), std::string("artist=") + kArtistUtf8,
          std::string("album=") + kAlbumUtf8, "tracknumber=" + std::to_string(kTrackIndex[preset] + 1)};
}

std::vector<unsigned char> MakeSignal(int32_t frames) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(frames) * BRW_BYTES_PER_FRAME);
  uint32_t noise = 12345;
  for (int32_t i = 0; i < frames; ++i) {
    // Unsigned arithmetic wraps the same way everywhere and the seed is fixed, so each run repeats
    // the same noise. The top ten bits give 0 .. 1023, hence a hiss from -512 to 511.
    noise = noise * 1664525u + 1013904223u;
    const int32_t hiss = static_cast<int32_t>(noise >> 22) - 512;
    const int32_t envelope = 1 + Triangle(i + frames / 4, frames, 15);  // 0 .. 16, slow
    const int32_t left = (Triangle(i, 200, 6000) + Triangle(i, 159, 3000)) * envelope / 16 + hiss;
    const int32_t right = (Triangle(i, 100, 5000) + Triangle(i, 127, 4000)) * envelope / 16 - hiss;
    unsigned char* frame = &bytes[static_cast<std::size_t>(i) * BRW_BYTES_PER_FRAME];
    PutSample(frame, left);
    PutSample(frame + 2, right);
  }
  return bytes;
}

int32_t BufferFrames(std::size_t i) {
  return kBufferPattern[i % (sizeof kBufferPattern / sizeof kBufferPattern[0])];
}

int32_t WriteTrack(BRW_WriteBuffer_fn writeBuffer, BRW_StreamHandle* stream,
                   const std::vector<unsigned char>& signal) {
  const auto total = static_cast<int32_t>(signal.size() / BRW_BYTES_PER_FRAME);
  int32_t done = 0;
  // done counts frames and i counts buffers, so an empty buffer still moves on to the next size. A
  // signal without a full frame makes no call and returns BRW_STREAM_OK. Closing the stream is
  // left to the caller, after a failure too.
  for (std::size_t i = 0; done < total; ++i) {
    const int32_t count = std::min(BufferFrames(i), total - done);
    const void* frames = count == 0 ? nullptr : &signal[static_cast<std::size_t>(done) * BRW_BYTES_PER_FRAME];
    const int32_t result = writeBuffer(stream, count, frames);
    if (result != BRW_STREAM_OK) return result;
    done += count;
  }
  return BRW_STREAM_OK;
}

}  // namespace tandrel::wintest
