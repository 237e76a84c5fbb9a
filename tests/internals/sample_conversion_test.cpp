// SPDX-License-Identifier: BSD-3-Clause
// Host frames to encoder floats.
#include "stream/sample_conversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::stream {
namespace {

// Checks ConvertFrames on stereo frames of two little-endian signed 16-bit samples, left first. A
// case pairs one frame with the floats it must become, the sample divided by 32768: bytes 00 80
// are -32768 and give -1.0.
struct FrameCase {
  unsigned char bytes[4];
  float left;
  float right;
};

class FrameConversion : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameConversion, IsExactAndKeepsChannelOrder) {
  // One byte of offset: frames need no alignment.
  std::vector<unsigned char> buffer(1 + 4 * 3);
  // The frame is laid down three times, so a wrong stride between frames shows up in the second
  // and third results.
  for (int f = 0; f < 3; ++f) std::copy(GetParam().bytes, GetParam().bytes + 4, buffer.begin() + 1 + 4 * f);
  float left[3];
  float right[3];
  ConvertFrames(buffer.data() + 1, 3, left, right);
  for (int f = 0; f < 3; ++f) {
    // Exact comparison is sound because dividing a 16-bit integer by a power of two loses nothing
    // in a float.
    EXPECT_EQ(GetParam().left, left[f]);
    EXPECT_EQ(GetParam().right, right[f]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, FrameConversion,
    ::testing::Values(FrameCase{{0x00, 0x80, 0xFF, 0x7F}, -1.0f, 32767.0f / 32768.0f},
                      FrameCase{{0x01, 0x00, 0xFF, 0xFF}, 1.0f / 32768.0f, -1.0f / 32768.0f},
                      FrameCase{{0x00, 0x00, 0x00, 0x40}, 0.0f, 0.5f},
                      FrameCase{{0x34, 0x12, 0xCC, 0xED}, 4660.0f / 32768.0f, -4660.0f / 32768.0f}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return "Frame" + std::to_string(info.index); });

TEST(FrameConversion, ZeroFramesTouchNothing) {
  float left = 7.0f;
  float right = 7.0f;
  // With a count of zero the null source must not be read, and the 7.0 markers reveal a stray
  // write.
  ConvertFrames(nullptr, 0, &left, &right);
  EXPECT_EQ(7.0f, left);
  EXPECT_EQ(7.0f, right);
}

}  // namespace
}  // namespace tandrel::stream
