// SPDX-License-Identifier: BSD-3-Clause
// Many streams at once, each on a thread of its own with its own input,
// started together: 8 (a few cores' worth) and 32. Every file must be byte
// for byte the file that the same stream gives when encoded alone. The file
// depends on the samples only, not on the buffer lengths, so the stream
// alone is pushed in other buffers than on its thread. Built with
// ThreadSanitizer, this is also the race check of the plug-in
// (scripts/test-reliability).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "complete_file.h"
#include "support/host.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr std::int32_t kBufferFramesAlone = 4410;

struct StreamInput {
  std::int32_t preset;
  std::int32_t bufferFrames;
  TrackInfo track;
  std::vector<unsigned char> frames;
};

// Different lengths, buffer sizes, presets, texts and samples for each stream.
StreamInput InputFor(int i) {
  const std::string n = std::to_string(i);
  return StreamInput{i % BRW_PRESET_COUNT, 512 + 347 * i,
                     MakeTrack("Parallel " + n, "Thread " + n, "Load", static_cast<std::uint8_t>(i)),
                     MakeFrames(20000 + 1500 * i, 1000 + i)};
}

class ParallelStreams : public ::testing::TestWithParam<int> {};

TEST_P(ParallelStreams, GiveTheFilesOfTheSameStreamsEncodedAlone) {
  ASSERT_TRUE(Plugin().error().empty()) << Plugin().error();
  const int streams = GetParam();
  TempDir dir;
  std::vector<StreamInput> inputs;
  for (int i = 0; i < streams; ++i) inputs.push_back(InputFor(i));

  std::vector<StreamRun> runs(streams);
  std::atomic<int> waiting{streams};
  std::vector<std::thread> threads;
  for (int i = 0; i < streams; ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();  // all streams start together
      const StreamInput& in = inputs[i];
      runs[i] = EncodeStream(Plugin(), dir.File("parallel-" + std::to_string(i) + ".ogg"), in.preset,
                             in.track, in.frames, in.bufferFrames);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int i = 0; i < streams; ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    const StreamInput& in = inputs[i];
    const std::string parallel = dir.File("parallel-" + std::to_string(i) + ".ogg");
    const std::string alone = dir.File("alone-" + std::to_string(i) + ".ogg");
    ASSERT_TRUE(runs[i].AllOk());
    ASSERT_TRUE(EncodeStream(Plugin(), alone, in.preset, in.track, in.frames, kBufferFramesAlone).AllOk());
    const std::string aloneBytes = ReadFileBytes(alone);
    EXPECT_FALSE(aloneBytes.empty());
    EXPECT_TRUE(IsCompleteFile(parallel, static_cast<std::int64_t>(in.frames.size() / BRW_BYTES_PER_FRAME)));
    EXPECT_TRUE(ReadFileBytes(parallel) == aloneBytes) << "the stream encoded alone gives another file";
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelStreams, ::testing::Values(8, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Streams";
                         });

}  // namespace
}  // namespace tandrel::test
