/*
 * Converts float samples to 16-bit little-endian PCM, taking 1.0 as full scale and clamping what
 * lies beyond it.
 */
#include "pcm16.h"

#include <cmath>

namespace tandrel::host {
namespace {

constexpr float kFullScale = 32768.0f;
constexpr float kHighest = 32767.0f;
constexpr float kLowest = -32768.0f;

}  // namespace

int16_t ToPcm16(float value) {
  // NaN would fail both range tests below, and casting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  const float scaled = std::round(value * kFullScale);
  // 1.0 scales to 32768, one past the top, and becomes 32767.
  if (scaled >= kHighest) return static_cast<int16_t>(kHighest);
  if (scaled <= kLowest) return static_cast<int16_t>(kLowest);
  return static_cast<int16_t>(scaled);
}

void ToPcm16Bytes(const float* samples, std::size_t count, unsigned char* bytes) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto sample = static_cast<uint16_t>(ToPcm16(samples[i]));
    bytes[2 * i] = static_cast<unsigned char>(sample & 0xFFu);
    bytes[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
  }
}

}  // namespace tandrel::host
