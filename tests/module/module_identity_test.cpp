// SPDX-License-Identifier: BSD-3-Clause
// Module-level entry points: identity record, support word, the calls that
// only answer 1, through the loaded module.
#include <gtest/gtest.h>

#include <cstring>

#include "support/host.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr unsigned char kMarker = 0xA5;
// Two 4-byte integers, names of 128 and 32 bytes, and a last 4-byte integer: 4 + 4 + 128 + 32 + 4
// = 172.
constexpr std::size_t kRecordBytes = 172;
constexpr std::size_t kProbeBytes = 256;  // record plus room to see what lies beyond it

// Copies the bytes out, because a plain byte array may not be read through an int32_t pointer.
int32_t ReadInt(const unsigned char* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Checks the 14 characters of the name and then zeros up to the end of the field. For the field at
// 8 with width 128, the zeros run from offset 22 to 135.
void ExpectPaddedName(const unsigned char* bytes, std::size_t from, std::size_t width) {
  const char kName[] = "Tandrel Plugin";
  EXPECT_EQ(0, std::memcmp(bytes + from, kName, sizeof kName - 1));
  for (std::size_t i = from + sizeof kName - 1; i < from + width; ++i)
    EXPECT_EQ(0, bytes[i]) << "offset " << i;
}

TEST(ModuleIdentity, LoadsWithAllTenEntryPoints) { EXPECT_EQ("", Plugin().error()); }

// The marker is not zero, so the padding and the last integer pass only if the call really writes
// their zeros.
TEST(ModuleIdentity, FillsEveryByteOfTheRecordAndNothingBeyond) {
  unsigned char bytes[kProbeBytes];
  std::memset(bytes, kMarker, sizeof bytes);
  ASSERT_EQ(1, Plugin().GetPlugInInfo(0, reinterpret_cast<PlugInInfo*>(bytes)));
  EXPECT_EQ(10, ReadInt(bytes + 0));
  EXPECT_EQ(5, ReadInt(bytes + 4));
  ExpectPaddedName(bytes, 8, 128);
  ExpectPaddedName(bytes, 136, 32);
  EXPECT_EQ(0, ReadInt(bytes + 168));
  for (std::size_t i = kRecordBytes; i < sizeof bytes; ++i) EXPECT_EQ(kMarker, bytes[i]) << "offset " << i;
}

// Both buffers start with the same fill, so the comparison can cover the whole probe, including
// what lies behind the record.
TEST(ModuleIdentity, FirstArgumentHasNoInfluence) {
  unsigned char a[kProbeBytes];
  unsigned char b[kProbeBytes];
  std::memset(a, 0x11, sizeof a);
  std::memset(b, 0x11, sizeof b);
  EXPECT_EQ(1, Plugin().GetPlugInInfo(0, reinterpret_cast<PlugInInfo*>(a)));
  EXPECT_EQ(1, Plugin().GetPlugInInfo(-123456, reinterpret_cast<PlugInInfo*>(b)));
  EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
}

// The count is the first index refused, which ties the identity record to the catalogue.
TEST(ModuleIdentity, FormatCountMatchesTheIndicesTheFormatQueryAccepts) {
  PlugInInfo info{};
  Plugin().GetPlugInInfo(0, &info);
  FormatInfo format{};
  for (int32_t i = 0; i < info.formatCount; ++i) EXPECT_EQ(1, Plugin().GetFormatInfo(0, i, &format)) << i;
  EXPECT_EQ(0, Plugin().GetFormatInfo(0, info.formatCount, &format));
}

// The stream is opened before the rounds and gets half a second of audio on each side of them.
// ClosePlugInDLL comes first in a round, before InitPlugInDLL, so neither call may release or
// reset anything that an open stream needs.
TEST(ModuleIdentity, StatelessCallsAnswerTheSameInAnyOrderAndLeaveOpenStreamsAlone) {
  TempDir dir;
  const std::string path = dir.File("open.ogg");
  const TrackInfo track = MakeTrack("t", "a", "b", 0);
  BRW_StreamHandle stream = nullptr;
  ASSERT_EQ(0, Plugin().InitStream(path.c_str(), 0, 2, 0, &track, &stream));
  const std::vector<unsigned char> frames = MakeFrames(44100);
  ASSERT_EQ(0, Plugin().WriteBuffer(&stream, 22050, frames.data()));
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(1, Plugin().ClosePlugInDLL());
    EXPECT_EQ(1, Plugin().DisplayAdvancedConfigDlg());
    EXPECT_EQ(65537, Plugin().GetPlugInSupportInfo());
    EXPECT_EQ(1, Plugin().InitPlugInDLL());
  }
  ASSERT_EQ(0, Plugin().WriteBuffer(&stream, 22050, frames.data() + 22050 * BRW_BYTES_PER_FRAME));
  ASSERT_EQ(0, Plugin().CloseStream(&stream));
}

}  // namespace
}  // namespace tandrel::test
