/* SPDX-License-Identifier: BSD-3-Clause */
// What the Windows test host encodes and the Linux check encodes again: one
// track per preset, with the same generated signal cut into the same run of
// buffer sizes, and tags in Windows-1252 with characters outside ASCII. Both
// sides build this file, so their outputs can be compared file by file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "support/expected_presets.h"

namespace tandrel::wintest {

constexpr int32_t kFramesPerTrack = 44100 * 3 / 2;  // 1.5 seconds

// File names, relative to the output directory.
std::string TrackFileName(int32_t preset);
constexpr const char kCloseAfterInitFileName[] = "close-after-init.ogg";

// The tags of the track for a preset as the host hands them over (ANSI,
// Windows-1252) and as they must come out of the file (UTF-8), in the order
// title, artist, album, tracknumber.
TrackInfo TrackFor(int32_t preset);
std::vector<std::string> ExpectedCommentsFor(int32_t preset);

// The signal: interleaved signed 16-bit little-endian stereo frames, made with
// integer arithmetic only, so every build produces the same bytes.
std::vector<unsigned char> MakeSignal(int32_t frames);

// Frame counts of the successive buffers: short, long, empty and odd sizes.
// Returns the count of buffer number i (0 is a valid answer).
int32_t BufferFrames(std::size_t i);

// Writes a whole track through the entry points; returns the first result
// other than 0 from BRW_WriteBuffer, or 0. Empty buffers pass a null pointer.
int32_t WriteTrack(BRW_WriteBuffer_fn writeBuffer, BRW_StreamHandle* stream,
                   const std::vector<unsigned char>& signal);

}  // namespace tandrel::wintest
