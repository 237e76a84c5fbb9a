// SPDX-License-Identifier: BSD-3-Clause
// Reads the files that the Windows test host wrote under Wine and compares
// each with the file that this build of the plug-in writes for the same
// track, signal and buffering: the pages must be sound, the stream facts,
// comments and sample counts right, and every byte the Linux build's (where
// they part, the check says which packet is the first to differ and how many
// audio packets are equal).
//
//   tandrel-wine-check WINE_OUTPUT_DIR [GoogleTest flags]
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/decoders.h"
#include "support/expected_presets.h"
#include "support/ogg_pages.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"
#include "track_plan.h"

namespace {

using tandrel::wintest::kFramesPerTrack;

// A Vorbis stream opens with three header packets (identification, comment, setup), so index 3 is
// the first packet that carries audio.
constexpr std::size_t kHeaderPackets = 3;
constexpr int kChannels = 2;
constexpr long kSampleRate = 44100;

// main fills this before RUN_ALL_TESTS, but the test parameters are generated earlier, during
// InitGoogleTest at the latest. That is why a Case holds a bare file name and the fixture joins it
// to the directory only when a test runs.
std::string g_wineDir;
std::unique_ptr<tandrel::test::TempDir> g_linuxDir;

// "" when the packets are equal, else where they part.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  // The four-iterator form stops at the end of the shorter string, so a prefix is reported by its
  // own length: "abc" against "abcd" gives "3 vs 4 bytes, first difference at byte 3".
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  return std::to_string(a.size()) + " vs " + std::to_string(b.size()) + " bytes, first difference at byte " +
         std::to_string(at);
}

// Audio packets (those after the headers) equal at the same position.
std::size_t EqualAudioPackets(const tandrel::test::OggFile& a, const tandrel::test::OggFile& b) {
  std::size_t equal = 0;
  // Counting goes on past a mismatch, but only by position: one extra packet shifts all that
  // follow, and they then count as equal only by coincidence.
  for (std::size_t i = kHeaderPackets; i < std::min(a.packets.size(), b.packets.size()); ++i) {
    if (a.packets[i].bytes == b.packets[i].bytes) ++equal;
  }
  return equal;
}

// The first packet that differs, or the packet count when one file is a
// prefix of the other.
std::size_t FirstDifferingPacket(const tandrel::test::OggFile& a, const tandrel::test::OggFile& b) {
  // The index starts at 0 and includes the headers, so a result below 3 means that a header packet
  // differs.
  std::size_t i = 0;
  while (i < std::min(a.packets.size(), b.packets.size()) && a.packets[i].bytes == b.packets[i].bytes) ++i;
  return i;
}

tandrel::test::OggFile ReadOgg(const std::string& path) {
  return tandrel::test::ReadOggPages(tandrel::test::ReadFileBytes(path));
}

// The Linux build's files for the same tracks, written as the Windows host
// writes them.
std::string EncodeLinuxReference(const tandrel::test::PluginModule& module, const std::string& dir) {
  if (!module.error().empty()) return module.error();
  const std::vector<unsigned char> signal = tandrel::wintest::MakeSignal(kFramesPerTrack);
  for (int32_t preset = 0; preset < BRW_PRESET_COUNT; ++preset) {
    const std::string path = dir + "/" + tandrel::wintest::TrackFileName(preset);
    const TrackInfo track = tandrel::wintest::TrackFor(preset);
    BRW_StreamHandle stream = nullptr;
    // The chain stops at the first step that fails, and the caller gets the path of the file
    // concerned.
    if (module.InitStream(path.c_str(), 7, preset, 9, &track, &stream) != BRW_STREAM_OK ||
        tandrel::wintest::WriteTrack(module.WriteBuffer, &stream, signal) != BRW_STREAM_OK ||
        module.CloseStream(&stream) != BRW_STREAM_OK) {
      return "cannot encode " + path;
    }
  }
  // Closing without any WriteBuffer call produces the reference for the case of 0 frames.
  const std::string path = dir + "/" + tandrel::wintest::kCloseAfterInitFileName;
  const TrackInfo track = tandrel::wintest::TrackFor(0);
  BRW_StreamHandle stream = nullptr;
  if (module.InitStream(path.c_str(), 0, 0, 0, &track, &stream) != BRW_STREAM_OK ||
      module.CloseStream(&stream) != BRW_STREAM_OK) {
    return "cannot encode " + path;
  }
  return "";
}

// GoogleTest takes ownership of this object and runs SetUp before the tests, so the reference
// files are encoded once and shared by every case. The fatal assertion in SetUp keeps the tests
// from running against missing references.
class LinuxReference : public ::testing::Environment {
 public:
  void SetUp() override {
    g_linuxDir = std::make_unique<tandrel::test::TempDir>();
    const std::string error = EncodeLinuxReference(tandrel::test::Plugin(), g_linuxDir->path());
    ASSERT_EQ(error, "") << "the Linux build could not write its reference files";
  }
  void TearDown() override { g_linuxDir.reset(); }
};

struct Case {
  std::string file;
  int32_t preset;
  std::int64_t frames;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

// Each file listed here must also be written by EncodeLinuxReference, or LinuxFile() names a file
// that does not exist.
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (int32_t preset = 0; preset < BRW_PRESET_COUNT; ++preset) {
    cases.push_back({tandrel::wintest::TrackFileName(preset), preset, kFramesPerTrack});
  }
  cases.push_back({tandrel::wintest::kCloseAfterInitFileName, 0, 0});
  return cases;
}

class WineOutput : public ::testing::TestWithParam<Case> {
 protected:
  std::string WineFile() const { return g_wineDir + "/" + GetParam().file; }
  std::string LinuxFile() const { return g_linuxDir->File(GetParam().file); }
};

TEST_P(WineOutput, IsOneWellFormedOggVorbisStream) {
  ASSERT_TRUE(tandrel::test::FileExists(WineFile()))
      << WineFile() << " is missing: did the Windows host run?";
  const tandrel::test::OggFile ogg = ReadOgg(WineFile());
  ASSERT_EQ(ogg.error, "");
  EXPECT_EQ(tandrel::test::CheckStreamStructure(ogg), "");
}

TEST_P(WineOutput, HeaderPacketsEqualTheLinuxBuilds) {
  const tandrel::test::OggFile wine = ReadOgg(WineFile());
  const tandrel::test::OggFile reference = ReadOgg(LinuxFile());
  // These two must be fatal: the loop below indexes the first three packets of both files without
  // a further check.
  ASSERT_GE(wine.packets.size(), kHeaderPackets);
  ASSERT_GE(reference.packets.size(), kHeaderPackets);
  for (std::size_t i = 0; i < kHeaderPackets; ++i) {
    EXPECT_EQ(FirstDifference(wine.packets[i].bytes, reference.packets[i].bytes), "")
        << "header packet " << i;
  }
}

TEST_P(WineOutput, IsTheLinuxBuildsFileByteForByte) {
  const tandrel::test::OggFile wine = ReadOgg(WineFile());
  const tandrel::test::OggFile reference = ReadOgg(LinuxFile());
  ASSERT_EQ(wine.error, "");
  ASSERT_EQ(reference.error, "");
  // Comparing inside EXPECT_TRUE keeps a failure from dumping two binary files, as EXPECT_EQ
  // would. The message is built only on failure; if just the page framing differs, it reports
  // every audio packet equal and a first differing index equal to the packet count. The std::min
  // keeps the unsigned subtraction from wrapping: 2 packets give 0 audio packets.
  EXPECT_TRUE(tandrel::test::ReadFileBytes(WineFile()) == tandrel::test::ReadFileBytes(LinuxFile()))
      << GetParam().file << ": " << EqualAudioPackets(wine, reference) << " of "
      << reference.packets.size() - std::min(reference.packets.size(), kHeaderPackets)
      << " audio packets equal the Linux build's; the first to differ is packet "
      << FirstDifferingPacket(wine, reference) << " of " << wine.packets.size() << " and "
      << reference.packets.size();
}

TEST_P(WineOutput, StreamFactsAndCommentsAreRight) {
  const tandrel::test::VorbisfileResult wine = tandrel::test::DecodeWithVorbisfile(WineFile());
  const tandrel::test::VorbisfileResult reference = tandrel::test::DecodeWithVorbisfile(LinuxFile());
  ASSERT_EQ(wine.error, "");
  ASSERT_EQ(reference.error, "");
  // The fixed expectations come in addition to the comparison with the reference, so a mistake
  // that both builds share still fails.
  EXPECT_EQ(wine.channels, kChannels);
  EXPECT_EQ(wine.rate, kSampleRate);
  EXPECT_EQ(wine.bitrateNominal, tandrel::test::kExpectedPresets[GetParam().preset].bitsPerSecond);
  EXPECT_EQ(wine.bitrateUpper, -1);
  EXPECT_EQ(wine.bitrateLower, -1);
  EXPECT_EQ(wine.comments, tandrel::wintest::ExpectedCommentsFor(GetParam().preset))
      << "the Windows-1252 tags must arrive as UTF-8";
  EXPECT_EQ(wine.comments, reference.comments);
  EXPECT_EQ(wine.vendor, reference.vendor);
}

TEST_P(WineOutput, BothDecodersCountEverySample) {
  const tandrel::test::VorbisfileResult wine = tandrel::test::DecodeWithVorbisfile(WineFile());
  const tandrel::test::VorbisfileResult reference = tandrel::test::DecodeWithVorbisfile(LinuxFile());
  // A full track must give 66150 frames (44100 * 3 / 2), the file closed right after init 0.
  EXPECT_EQ(wine.frames, GetParam().frames);
  EXPECT_EQ(wine.totalFrames, GetParam().frames);
  EXPECT_EQ(wine.frames, reference.frames);
  const tandrel::test::StbResult stb = tandrel::test::DecodeWithStb(WineFile());
  EXPECT_EQ(stb.error, "");
  EXPECT_EQ(stb.frames, GetParam().frames);
  EXPECT_EQ(stb.channels, kChannels);
}

// GoogleTest accepts only letters, digits and underscores here, and the names must be unique:
// "close-after-init.ogg" becomes "close_after_init".
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.file.substr(0, info.param.file.find('.'));
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, WineOutput, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed the flags it knows from argv, so exactly the program name
  // and the directory should remain.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WINE_OUTPUT_DIR [GoogleTest flags]\n", argv[0]);
    return 2;
  }
  g_wineDir = argv[1];
  ::testing::AddGlobalTestEnvironment(new LinuxReference);
  return RUN_ALL_TESTS();
}
