// SPDX-License-Identifier: BSD-3-Clause
// The preset catalogue as the host reads it through BRW_GetFormatInfo.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "support/expected_presets.h"
#include "support/plugin_module.h"

namespace tandrel::test {
namespace {

// Fills the buffer before a call, so that a byte the call did not write can still be told from one
// it did.
constexpr unsigned char kMarker = 0xC3;
// 128 bytes of description, 4 of extension and 4 of rate; the 200-byte probe leaves 64 bytes
// behind the record to catch a write past its end.
constexpr std::size_t kRecordBytes = 136;
constexpr std::size_t kProbeBytes = 200;
constexpr std::size_t kDescriptionLength = 33;

class FormatInfoRow : public ::testing::TestWithParam<ExpectedPreset> {};

TEST_P(FormatInfoRow, WritesDescriptionExtensionAndRateOnly) {
  const ExpectedPreset& row = GetParam();
  unsigned char bytes[kProbeBytes];
  std::memset(bytes, kMarker, sizeof bytes);
  ASSERT_EQ(1, Plugin().GetFormatInfo(7, row.index, reinterpret_cast<FormatInfo*>(bytes)));

  ASSERT_EQ(kDescriptionLength, std::strlen(row.description));
  EXPECT_EQ(0, std::memcmp(bytes, row.description, kDescriptionLength + 1));
  // The 33 characters and their NUL take offsets 0 to 33, so 34 to 127 must still hold the marker:
  // the call does not pad the description.
  for (std::size_t i = kDescriptionLength + 1; i < 128; ++i) EXPECT_EQ(kMarker, bytes[i]) << "offset " << i;
  EXPECT_EQ(0, std::memcmp(bytes + 128, "ogg", 4));
  int32_t rate;
  std::memcpy(&rate, bytes + 132, sizeof rate);
  EXPECT_EQ(row.scaledRate, rate);
  for (std::size_t i = kRecordBytes; i < sizeof bytes; ++i) EXPECT_EQ(kMarker, bytes[i]) << "offset " << i;
}

// Both records are zeroed first because the call leaves the rest of the description field
// unwritten, and comparing whole records would otherwise read indeterminate bytes. The third call
// writes over a record that is already filled.
TEST_P(FormatInfoRow, AnswersTheSameForAnyFirstArgumentAndEveryCall) {
  FormatInfo a;
  FormatInfo b;
  std::memset(&a, 0, sizeof a);
  std::memset(&b, 0, sizeof b);
  EXPECT_EQ(1, Plugin().GetFormatInfo(0, GetParam().index, &a));
  EXPECT_EQ(1, Plugin().GetFormatInfo(INT_MIN, GetParam().index, &b));
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
  EXPECT_EQ(1, Plugin().GetFormatInfo(0, GetParam().index, &b));
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

TEST_P(FormatInfoRow, RefusesANullRecord) {
  EXPECT_EQ(0, Plugin().GetFormatInfo(0, GetParam().index, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Presets, FormatInfoRow, ::testing::ValuesIn(kExpectedPresets),
                         [](const ::testing::TestParamInfo<ExpectedPreset>& info) {
                           return "Index" + std::to_string(info.param.index);
                         });

class RejectedIndex : public ::testing::TestWithParam<int32_t> {};

TEST_P(RejectedIndex, AnswersZeroAndLeavesTheRecordUntouched) {
  unsigned char bytes[kProbeBytes];
  std::memset(bytes, kMarker, sizeof bytes);
  EXPECT_EQ(0, Plugin().GetFormatInfo(0, GetParam(), reinterpret_cast<FormatInfo*>(bytes)));
  for (std::size_t i = 0; i < sizeof bytes; ++i) ASSERT_EQ(kMarker, bytes[i]) << "offset " << i;
}

// The catalogue's indices run from 0 to 4, so -1 and 5 are its nearest neighbours on either side.
INSTANTIATE_TEST_SUITE_P(OutsideTheCatalogue, RejectedIndex,
                         ::testing::Values(-1, 5, 6, 255, INT_MAX, INT_MIN));

}  // namespace
}  // namespace tandrel::test
