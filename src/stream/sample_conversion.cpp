// SPDX-License-Identifier: BSD-3-Clause
#include "stream/sample_conversion.h"

namespace tandrel::stream {
namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;  // 2^-15, exact in float

inline float SampleAt(const unsigned char* bytes) {
  const auto raw = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  // The signed cast restores the sign: bytes 00 80 join to 0x8000, become -32768 and give exactly
  // -1.0, while the highest result, 32767/32768, stays below 1.
  return static_cast<float>(static_cast<std::int16_t>(raw)) * kSampleScale;
}

}  // namespace

void ConvertFrames(const unsigned char* frames, std::int32_t frameCount, float* left, float* right) {
  for (std::int32_t i = 0; i < frameCount; ++i) {
    // Widened before multiplying: in 32 bits, 4 * i would overflow from frame 536870912 on.
    const unsigned char* frame = frames + 4 * static_cast<std::intptr_t>(i);
    left[i] = SampleAt(frame);
    right[i] = SampleAt(frame + 2);
  }
}

}  // namespace tandrel::stream
