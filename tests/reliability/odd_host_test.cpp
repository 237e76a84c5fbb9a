// SPDX-License-Identifier: BSD-3-Clause
// Hosts that push samples in unusual ways: one frame per call, nothing at all
// (a close right after the set-up), and many short streams one after
// another. Every file must be complete.
#include <pthread.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "complete_file.h"
#include "open_descriptors.h"
#include "support/child_process.h"
#include "support/decoders.h"
#include "support/host.h"
#include "support/ogg_pages.h"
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

// A host that closes right after the set-up, at every preset: the header
// pages are on disk before any sample, and the close ends an empty, complete
// stream.
class CloseRightAfterInit : public ::testing::TestWithParam<std::int32_t> {
 protected:
  void SetUp() override { ASSERT_TRUE(Plugin().error().empty()) << Plugin().error(); }

  TempDir dir_;
};

TEST_P(CloseRightAfterInit, HeaderPagesAreOnDiskAndTheCloseEndsAnEmptyCompleteStream) {
  const std::string path = dir_.File("empty.ogg");
  const TrackInfo track = MakeTrack("a", "b", "c", 0);
  BRW_StreamHandle stream = nullptr;
  ASSERT_EQ(0, Plugin().InitStream(path.c_str(), 0, GetParam(), 0, &track, &stream));

  const OggFile headers = ReadOggPages(ReadFileBytes(path));
  ASSERT_EQ("", headers.error);
  EXPECT_EQ(0u, headers.trailingBytes);
  ASSERT_GE(headers.pages.size(), 2u);
  EXPECT_TRUE(headers.pages[0].beginOfStream);
  EXPECT_EQ(1u, headers.pages[0].lacing.size());
  EXPECT_EQ(3u, headers.packets.size());
  for (const OggPage& page : headers.pages) {
    EXPECT_EQ(0u, page.serialNumber);
    EXPECT_TRUE(page.crcMatches);
  }

  EXPECT_EQ(0, Plugin().WriteBuffer(&stream, 0, nullptr)) << "a zero count reads no frames";
  const BRW_StreamHandle before = stream;
  ASSERT_EQ(0, Plugin().CloseStream(&stream));
  EXPECT_EQ(before, stream) << "the host's variable keeps the old value";

  const OggFile closed = ReadOggPages(ReadFileBytes(path));
  EXPECT_EQ("", CheckStreamStructure(closed));
  EXPECT_TRUE(closed.pages.back().endOfStream);
  EXPECT_EQ(0u, closed.trailingBytes);
  EXPECT_EQ(0, DecodeWithVorbisfile(path).frames);
  EXPECT_EQ("", DecodeWithStb(path).error);
  EXPECT_TRUE(IsCompleteFile(path, 0));
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, CloseRightAfterInit, ::testing::Range(0, BRW_PRESET_COUNT),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                           return "Preset" + std::to_string(info.param);
                         });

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
