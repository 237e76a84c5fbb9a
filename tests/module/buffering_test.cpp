// SPDX-License-Identifier: BSD-3-Clause
// The same track gives the same file whatever buffers the host pushes: one
// frame per call, a CD sector, a prime, the encoder's block, a converter's
// tenth of a second, ten seconds at once, and lengths at random with empty
// calls among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/host.h"
#include "support/ogg_pages.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr std::int32_t kTrackFrames = 10 * BRW_SAMPLE_RATE + 777;  // ends inside a block
constexpr std::int32_t kPreset = 2;

// Frames per call, used in turn until the track is pushed.
struct Buffering {
  const char* name;
  std::vector<std::int32_t> lengths;
};

void PrintTo(const Buffering& b, std::ostream* out) { *out << b.name; }

// Lengths from 0 to about two seconds, an empty call now and then.
std::vector<std::int32_t> RandomLengths() {
  std::mt19937 random(20240613u);
  std::uniform_int_distribution<std::int32_t> length(1, 2 * BRW_SAMPLE_RATE);
  std::vector<std::int32_t> lengths;
  for (int i = 0; i < 64; ++i) {
    lengths.push_back(i % 5 == 0 ? 0 : length(random) >> (i % 4 * 4));
  }
  return lengths;
}

// Music is not a steady tone: bursts that start and stop make the encoder
// switch between long and short blocks, which is where buffering showed.
std::vector<unsigned char> TrackWithTransients() {
  std::vector<unsigned char> frames = MakeFrames(kTrackFrames, 11);
  const std::vector<unsigned char> noise = MakeFrames(kTrackFrames, 12);
  for (std::int32_t burst = 5000; burst + 3000 < kTrackFrames; burst += 13717) {
    for (std::int32_t i = burst; i < burst + 3000; ++i) {
      for (int b = 0; b < BRW_BYTES_PER_FRAME; ++b) {
        frames[static_cast<std::size_t>(i) * BRW_BYTES_PER_FRAME + b] ^=
            noise[static_cast<std::size_t>(i) * BRW_BYTES_PER_FRAME + b] & 0x3F;
      }
    }
  }
  return frames;
}

std::string Encode(const TempDir& dir, const std::vector<unsigned char>& frames, const Buffering& buffering) {
  const std::string path = dir.File(std::string(buffering.name) + ".ogg");
  const TrackInfo track = MakeTrack("Same", "Whatever", "Buffering", 2);
  BRW_StreamHandle handle = nullptr;
  EXPECT_EQ(BRW_STREAM_OK, Plugin().InitStream(path.c_str(), 0, kPreset, 0, &track, &handle));
  if (handle == nullptr) return "";
  std::int32_t done = 0;
  for (std::size_t call = 0; done < kTrackFrames; ++call) {
    const std::int32_t count =
        std::min(buffering.lengths[call % buffering.lengths.size()], kTrackFrames - done);
    EXPECT_EQ(BRW_STREAM_OK,
              Plugin().WriteBuffer(&handle, count,
                                   frames.data() + static_cast<std::size_t>(done) * BRW_BYTES_PER_FRAME));
    done += count;
  }
  EXPECT_EQ(BRW_STREAM_OK, Plugin().CloseStream(&handle));
  return ReadFileBytes(path);
}

class SameFileWhateverTheBuffering : public ::testing::TestWithParam<Buffering> {
 protected:
  static void SetUpTestSuite() {
    frames_ = new std::vector<unsigned char>(TrackWithTransients());
    dir_ = new TempDir();
    reference_ = new std::string(Encode(*dir_, *frames_, Buffering{"reference-1024", {1024}}));
  }
  static void TearDownTestSuite() {
    delete reference_;
    delete dir_;
    delete frames_;
  }

  static std::vector<unsigned char>* frames_;
  static TempDir* dir_;
  static std::string* reference_;
};

std::vector<unsigned char>* SameFileWhateverTheBuffering::frames_ = nullptr;
TempDir* SameFileWhateverTheBuffering::dir_ = nullptr;
std::string* SameFileWhateverTheBuffering::reference_ = nullptr;

TEST_P(SameFileWhateverTheBuffering, GivesTheBytesOfBlockSizedBuffers) {
  ASSERT_TRUE(Plugin().error().empty()) << Plugin().error();
  ASSERT_EQ("", CheckStreamStructure(ReadOggPages(*reference_)));
  const std::string file = Encode(*dir_, *frames_, GetParam());
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.size(), reference_->size());
  EXPECT_TRUE(file == *reference_) << "the file depends on the buffering";
}

INSTANTIATE_TEST_SUITE_P(Hosts, SameFileWhateverTheBuffering,
                         ::testing::Values(Buffering{"OneFrame", {1}}, Buffering{"CdSector", {588}},
                                           Buffering{"Prime", {1021}}, Buffering{"Block", {1024}},
                                           Buffering{"TenthOfASecond", {4410}},
                                           Buffering{"TenSeconds", {10 * BRW_SAMPLE_RATE}},
                                           Buffering{"RandomWithEmptyCalls", RandomLengths()}),
                         [](const ::testing::TestParamInfo<Buffering>& info) { return info.param.name; });

}  // namespace
}  // namespace tandrel::test
