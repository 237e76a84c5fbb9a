// SPDX-License-Identifier: BSD-3-Clause
// A host killed inside BRW_WriteBuffer leaves whole pages: 300 trials, 60 at
// each of five buffer sizes up to 65,536 frames, each a host process that
// ends itself with SIGKILL right before or right after one of the module's
// writes (stream_host.cpp puts the kill there by construction), at offsets
// spread over every page the write calls make: a page's first byte, its
// last, and bytes between. The file must then be the complete stream's file
// up to the end of a page: the page that covers the offset whole when the
// kill came after its write, absent when it came before.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "reliability/stream_host_run.h"
#include "support/host.h"
#include "support/ogg_pages.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr std::int32_t kPreset = 0;              // the highest rate: the most pages per buffer
constexpr std::int32_t kTotalFrames = 6 * 44100;  // four buffers of the largest size
constexpr std::uint32_t kSeed = 11;
constexpr int kTrialsPerSize = 60;

class KilledInsideWriteBuffer : public ::testing::TestWithParam<std::int32_t> {};

// The page of file that holds byte offset.
const OggPage& PageHolding(const OggFile& file, long long offset) {
  for (const OggPage& page : file.pages) {
    if (offset < static_cast<long long>(page.offset + page.size)) return page;
  }
  return file.pages.back();
}

TEST_P(KilledInsideWriteBuffer, LeavesTheStreamUpToAWholePage) {
  const std::int32_t bufferFrames = GetParam();
  TempDir dir;
  StreamHostJob job;
  job.output = dir.File("complete.ogg");
  job.preset = kPreset;
  job.bufferFrames = bufferFrames;
  job.totalFrames = kTotalFrames;
  job.seed = kSeed;
  const StreamHostRun complete = RunStreamHost(job);
  ASSERT_TRUE(complete.outcome.Clean()) << complete.outcome.Describe();
  ASSERT_GE(complete.calls.size(), 4u);  // set-up, at least two writes, close
  for (const StreamHostCall& call : complete.calls) ASSERT_EQ(BRW_STREAM_OK, call.result);
  const std::string reference = ReadFileBytes(job.output);
  const OggFile pages = ReadOggPages(reference);
  ASSERT_EQ("", pages.error);

  // The bytes the write calls add: from the end of the headers to the size
  // after the last write (the close writes the rest).
  const long long first = complete.calls.front().fileSize;
  const long long last = complete.calls[complete.calls.size() - 2].fileSize;
  ASSERT_LT(first, last);

  std::vector<StreamHostJob> trials;
  for (int i = 0; i < kTrialsPerSize; ++i) {
    const long long spread = first + (last - first) * (2 * i + 1) / (2 * kTrialsPerSize);
    const OggPage& page = PageHolding(pages, spread);
    const long long start = static_cast<long long>(page.offset);
    const long long at = i % 3 == 0 ? start : i % 3 == 1 ? start + static_cast<long long>(page.size) - 1 : spread;
    StreamHostJob trial = job;
    trial.output = dir.File("killed-" + std::to_string(i) + ".ogg");
    trial.killAt = at;
    trial.killBefore = i % 2 == 0;
    trials.push_back(trial);
  }
  const std::vector<StreamHostRun> runs = RunStreamHosts(trials);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const StreamHostJob& trial = trials[i];
    SCOPED_TRACE("killed " + std::string(trial.killBefore ? "before" : "after") + " the write of byte " +
                 std::to_string(trial.killAt));
    ASSERT_FALSE(runs[i].outcome.exitedNormally)
        << "the host was not killed inside BRW_WriteBuffer: " << runs[i].outcome.Describe();
    ASSERT_EQ(SIGKILL, runs[i].outcome.signal) << runs[i].outcome.Describe();
    const std::string bytes = ReadFileBytes(trial.output);
    const OggFile left = ReadOggPages(bytes);
    EXPECT_EQ("", left.error);
    EXPECT_EQ(0u, left.trailingBytes) << "a torn page at the end";
    EXPECT_TRUE(std::all_of(left.pages.begin(), left.pages.end(), [](const OggPage& p) { return p.crcMatches; }));
    const OggPage& page = PageHolding(pages, trial.killAt);
    const std::size_t expected = trial.killBefore ? page.offset : page.offset + page.size;
    EXPECT_EQ(expected, bytes.size());
    EXPECT_TRUE(reference.compare(0, bytes.size(), bytes) == 0) << "the file is not the stream's beginning";
  }
  std::printf("%zu kills inside BRW_WriteBuffer at %d-frame buffers, each leaving whole pages\n", runs.size(),
              bufferFrames);
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, KilledInsideWriteBuffer, ::testing::Values(4410, 8192, 16384, 32768, 65536),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                           return std::to_string(info.param) + "Frames";
                         });

}  // namespace
}  // namespace tandrel::test
