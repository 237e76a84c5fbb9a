// Hosts that push samples in unusual ways: one frame per call, nothing at all,
// and many short streams one after another. Every file must be complete.
#include <pthread.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "complete_file.h"
#include "open_descriptors.h"
#include "support/child_process.h"
#include "support/expected_presets.h"
#include "support/host.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr std::int32_t kOneSecond = BRW_SAMPLE_RATE;
constexpr int kShortStreams = 120;
constexpr std::size_t kHostThreadStack = 1 << 20;  // a Windows thread's default stack
constexpr std::int32_t kLargeFirstBuffer = 10 * kOneSecond;

class OddHost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Plugin().error().empty()) << Plugin().error(); }

  TempDir dir_;
  const TrackInfo track_ = MakeTrack("Odd", "Host", "Calls", 0);
};

// Half a million calls of one frame each: the plug-in gathers them into the
// encoder's blocks, and the file must be whole.
TEST_F(OddHost, OneFrameAtATimeGivesACompleteFile) {
  const std::string path = dir_.File("framewise.ogg");
  ASSERT_TRUE(EncodeStream(Plugin(), path, 1, track_, MakeFrames(kOneSecond, 21), 1).AllOk());
  EXPECT_TRUE(IsCompleteFile(path, kOneSecond));
}

TEST_F(OddHost, CloseRightAfterInitGivesAnEmptyCompleteStreamAtEveryPreset) {
  for (std::int32_t preset = 0; preset < BRW_PRESET_COUNT; ++preset) {
    const std::string path = dir_.File("empty-" + std::to_string(preset) + ".ogg");
    const StreamRun run = EncodeStream(Plugin(), path, preset, track_, {}, 1);
    EXPECT_TRUE(run.AllOk()) << "preset " << preset;
    EXPECT_TRUE(IsCompleteFile(path, 0)) << "preset " << preset;
  }
}

struct LargeFirstBuffer {
  std::string path;
  const TrackInfo* track;
  StreamRun run;
};

void* EncodeLargeFirstBuffer(void* argument) {
  auto* job = static_cast<LargeFirstBuffer*>(argument);
  job->run =
      EncodeStream(Plugin(), job->path, 3, *job->track, MakeFrames(kLargeFirstBuffer, 8), kLargeFirstBuffer);
  return nullptr;
}

// Host threads may have small stacks; the size of a buffer must not decide
// how much stack the encoder needs. In a child, so that a crash is reported.
TEST_F(OddHost, LargeFirstBufferOnAOneMebibyteStackGivesACompleteFile) {
  LargeFirstBuffer job{dir_.File("large-first.ogg"), &track_, {}};
  Child child([&](int) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kHostThreadStack);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, EncodeLargeFirstBuffer, &job) != 0) std::_Exit(2);
    pthread_join(thread, nullptr);
    if (!job.run.AllOk()) std::_Exit(3);
  });
  const ChildOutcome outcome = child.Wait();
  ASSERT_TRUE(outcome.Clean()) << outcome.Describe() << " (3: a call failed)";
  EXPECT_TRUE(IsCompleteFile(job.path, kLargeFirstBuffer));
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
        EncodeStream(Plugin(), path, i % BRW_PRESET_COUNT, track_, MakeFrames(length, i), buffer);
    ASSERT_TRUE(run.AllOk()) << "stream " << i;
    ASSERT_TRUE(IsCompleteFile(path, length)) << "stream " << i << " of " << length << " frames";
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore) << "closed streams left descriptors open";
}

}  // namespace
}  // namespace tandrel::test
