/* SPDX-License-Identifier: BSD-3-Clause */
// Host samples to encoder input: interleaved signed 16-bit little-endian
// stereo frames become one float array per channel, each sample s as s * 2^-15.
#pragma once

#include <cstdint>

namespace tandrel::stream {

// Converts frameCount frames (4 bytes each, no alignment required) into
// left[0..frameCount) and right[0..frameCount).
void ConvertFrames(const unsigned char* frames, std::int32_t frameCount, float* left, float* right);

}  // namespace tandrel::stream
