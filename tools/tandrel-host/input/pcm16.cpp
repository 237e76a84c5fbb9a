// SPDX-License-Identifier: BSD-3-Clause
#include "input/pcm16.h"

#include <algorithm>
#include <cmath>

namespace tandrel::host {
namespace {

constexpr float kFullScale = 32768.0f;
constexpr float kHighest = 32767.0f;
constexpr float kLowest = -32768.0f;

}  // namespace

int16_t ToPcm16(float value) {
  if (std::isnan(value)) return 0;
  const float scaled = std::clamp(value * kFullScale, kLowest, kHighest);
  // Rounds halves away from zero by adding ±0.5 and truncating instead of
  // calling roundf: in double the add is exact, so the result equals
  // std::round's for every float, at a fraction of the cost per sample.
  const double rounded = static_cast<double>(scaled) + (scaled < 0.0f ? -0.5 : 0.5);
  return static_cast<int16_t>(static_cast<int32_t>(rounded));
}

std::size_t ToPcm16Bytes(const float* samples, std::size_t count, unsigned char* bytes) {
  std::size_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Past the range once rounded: +1.0 (32768) is one step too high already.
    const float scaled = samples[i] * kFullScale;
    clipped += (scaled >= kHighest + 0.5f || scaled <= kLowest - 0.5f) ? 1 : 0;
    const auto sample = static_cast<uint16_t>(ToPcm16(samples[i]));
    bytes[2 * i] = static_cast<unsigned char>(sample & 0xFFu);
    bytes[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
  }
  return clipped;
}

void PackPcm16Bytes(const int16_t* samples, std::size_t count, unsigned char* bytes) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto sample = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<unsigned char>(sample & 0xFFu);
    bytes[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
  }
}

}  // namespace tandrel::host
