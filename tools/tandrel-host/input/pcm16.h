/* SPDX-License-Identifier: BSD-3-Clause */
// Float samples to the plug-in's frames: signed 16-bit little-endian, rounded
// to the nearest step and clipped to the 16-bit range, so a sample past full
// scale stays at full scale instead of wrapping to the other sign.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tandrel::host {

// One sample: value × 32768, rounded (halves away from zero) and clipped to
// -32768 .. 32767; NaN becomes 0.
int16_t ToPcm16(float value);

// count samples into 2 × count bytes, low byte first. Returns how many of
// them were past the 16-bit range and clipped.
std::size_t ToPcm16Bytes(const float* samples, std::size_t count, unsigned char* bytes);

// count 16-bit samples into 2 × count bytes, low byte first, unchanged.
void PackPcm16Bytes(const int16_t* samples, std::size_t count, unsigned char* bytes);

}  // namespace tandrel::host
