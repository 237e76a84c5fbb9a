// Hosts that push samples in unusual ways: one frame per call, nothing at all,
// and many short streams one after another. Every file must be complete.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "complete_file.h"
#include "open_descriptors.h"
#include "support/host.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr std::int32_t kPresetCount = 5;
constexpr std::int32_t kOneSecond = 44100;
constexpr int kShortStreams = 120;

class OddHost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Plugin().error().empty()) << Plugin().error(); }

  TempDir dir_;
  const TrackInfo track_ = MakeTrack("Odd", "Host", "Calls", 0);
};

// The encoder's look-ahead sees less at a time, so the packets may differ by
// a few bytes from those of larger buffers; the file must still be whole.
TEST_F(OddHost, OneFrameAtATimeGivesACompleteFile) {
  const std::string path = dir_.File("framewise.ogg");
  ASSERT_TRUE(EncodeStream(Plugin(), path, 1, track_, MakeFrames(kOneSecond, 21), 1).AllOk());
  EXPECT_TRUE(IsCompleteFile(path, kOneSecond));
}

TEST_F(OddHost, CloseRightAfterInitGivesAnEmptyCompleteStreamAtEveryPreset) {
  for (std::int32_t preset = 0; preset < kPresetCount; ++preset) {
    const std::string path = dir_.File("empty-" + std::to_string(preset) + ".ogg");
    const StreamRun run = EncodeStream(Plugin(), path, preset, track_, {}, 1);
    EXPECT_TRUE(run.AllOk()) << "preset " << preset;
    EXPECT_TRUE(IsCompleteFile(path, 0)) << "preset " << preset;
  }
}

// Lengths around the encoder's block sizes (256 and 2048 samples) and the
// Ogg page size, cut into buffers of changing sizes, one stream after another.
TEST_F(OddHost, ManyShortStreamsInARowAreEachComplete) {
  const int descriptorsBefore = OpenDescriptorCount();
  for (int i = 0; i < kShortStreams; ++i) {
    const std::int32_t length = (i * 97) % 5000 + (i % 7 == 0 ? 0 : i % 5);
    const std::int32_t buffer = 1 + (i * 31) % 1500;
    const std::string path = dir_.File("short-" + std::to_string(i) + ".ogg");
    const StreamRun run =
        EncodeStream(Plugin(), path, i % kPresetCount, track_, MakeFrames(length, i), buffer);
    ASSERT_TRUE(run.AllOk()) << "stream " << i;
    ASSERT_TRUE(IsCompleteFile(path, length)) << "stream " << i << " of " << length << " frames";
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore) << "closed streams left descriptors open";
}

}  // namespace
}  // namespace tandrel::test
