// SPDX-License-Identifier: BSD-3-Clause
// The system calls behind the plug-in's file failing where no disk can be
// made to fail on purpose: a host process (stream_host.cpp) under the fault
// shim (support/fault_shim.c), which fails the chosen call on the output
// file only. Each row says which calls fail, whether a file-size limit tears
// the stream's last page (so that the close's write fails part way), and
// what the close must answer and the file must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reliability/stream_host_run.h"
#include "support/fault_shim.h"
#include "support/host.h"
#include "support/ogg_pages.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr std::int32_t kTotalFrames = 3 * 44100;
constexpr std::int32_t kBufferFrames = 4410;
constexpr std::uint32_t kSeed = 3;
constexpr long long kIntoTheLastPage = 40;  // the limit: this many bytes into the stream's last page

enum class Holds {
  kCompleteStream,        // every page, byte for byte the stream's file
  kAllButTheLastPage,     // the stream's file up to the start of its last page
  kAllButTheLastPagePart, // that, and the part of the last page the limit let in
};

struct FaultCase {
  const char* name;
  std::vector<Fault> faults;
  bool tearTheLastPage;
  std::int32_t closeResult;
  Holds holds;
  std::vector<std::string> met;  // the faults met, "CALL NTH", in order
};

void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

const FaultCase kCases[] = {
    // The system reports a write it had delayed as lost only at the close.
    {"CloseFails", {{"close", 1, false, "EIO"}}, false, BRW_STREAM_WRITE_FAILED, Holds::kCompleteStream,
     {"close 1"}},
    // The cut after the torn last page is refused once: the close cuts again.
    {"CutRefusedOnce", {{"ftruncate", 1, false, "EIO"}}, true, BRW_STREAM_WRITE_FAILED,
     Holds::kAllButTheLastPage, {"ftruncate 1"}},
    // Refused for good: the part stays, the pages before it are whole.
    {"CutRefusedAlways", {{"ftruncate", 1, true, "EPERM"}}, true, BRW_STREAM_WRITE_FAILED,
     Holds::kAllButTheLastPagePart, {"ftruncate 1", "ftruncate 2"}},
    // A signal before any byte was written: the write is made again.
    {"WriteInterrupted", {{"pwrite", 3, false, "EINTR"}, {"pwrite", 9, false, "EINTR"}}, false, BRW_STREAM_OK,
     Holds::kCompleteStream, {"pwrite 3", "pwrite 9"}},
    // Out of room part way, and room again for the rest: the page is whole.
    {"WriteTakenInPart", {{"pwrite", 4, false, "SHORT"}}, false, BRW_STREAM_OK, Holds::kCompleteStream,
     {"pwrite 4"}},
    // Both at once: the file is cut, the close still fails.
    {"CutRefusedOnceAndCloseFails", {{"ftruncate", 1, false, "EIO"}, {"close", 1, false, "EIO"}}, true,
     BRW_STREAM_WRITE_FAILED, Holds::kAllButTheLastPage, {"ftruncate 1", "close 1"}},
};

class FileFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FileFault, IsAnsweredAndLeavesTheFileAsItSays) {
  const FaultCase& row = GetParam();
  TempDir dir;
  StreamHostJob job;
  job.output = dir.File("complete.ogg");
  job.bufferFrames = kBufferFrames;
  job.totalFrames = kTotalFrames;
  job.seed = kSeed;
  const StreamHostRun complete = RunStreamHost(job);
  ASSERT_TRUE(complete.outcome.Clean()) << complete.outcome.Describe();
  for (const StreamHostCall& call : complete.calls) ASSERT_EQ(BRW_STREAM_OK, call.result);
  const std::string reference = ReadFileBytes(job.output);
  const OggFile pages = ReadOggPages(reference);
  ASSERT_EQ("", pages.error);
  // The close writes the last page, as the size after the last write shows.
  const std::size_t lastStart = pages.pages.back().offset;
  ASSERT_LE(complete.calls[complete.calls.size() - 2].fileSize, static_cast<long long>(lastStart));

  const std::string log = dir.File("faults.log");
  StreamHostJob faulted = job;
  faulted.output = dir.File("faulted.ogg");
  faulted.environment = FaultShimEnvironment(row.faults, "faulted.ogg", log);
  if (row.tearTheLastPage) faulted.fileSizeLimit = static_cast<rlim_t>(lastStart + kIntoTheLastPage);
  const StreamHostRun run = RunStreamHost(faulted);
  ASSERT_TRUE(run.outcome.Clean()) << run.outcome.Describe();
  ASSERT_EQ(complete.calls.size(), run.calls.size());
  for (std::size_t i = 0; i + 1 < run.calls.size(); ++i) EXPECT_EQ(BRW_STREAM_OK, run.calls[i].result) << "call " << i;
  EXPECT_EQ(row.closeResult, run.calls.back().result);
  EXPECT_EQ(0, run.leftOpen) << "the output file was left open";

  std::vector<std::string> met;
  for (const std::string& line : FaultsMet(log)) met.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
  EXPECT_EQ(row.met, met);

  const std::string bytes = ReadFileBytes(faulted.output);
  switch (row.holds) {
    case Holds::kCompleteStream:
      EXPECT_TRUE(bytes == reference) << "the file is not the complete stream";
      break;
    case Holds::kAllButTheLastPage:
      EXPECT_TRUE(bytes == reference.substr(0, lastStart)) << bytes.size() << " bytes, expected " << lastStart;
      break;
    case Holds::kAllButTheLastPagePart:
      EXPECT_TRUE(bytes == reference.substr(0, lastStart + kIntoTheLastPage))
          << bytes.size() << " bytes, expected " << lastStart + kIntoTheLastPage;
      break;
  }
}

// A host whose standard input is closed: the output file gets descriptor 0,
// which is a descriptor like any other.
TEST(OutputDescriptor, ZeroIsADescriptorLikeAnyOther) {
  TempDir dir;
  StreamHostJob job;
  job.output = dir.File("stdin-closed.ogg");
  job.bufferFrames = kBufferFrames;
  job.totalFrames = kTotalFrames;
  job.seed = kSeed;
  job.withoutStandardInput = true;
  const StreamHostRun run = RunStreamHost(job);
  ASSERT_TRUE(run.outcome.Clean()) << run.outcome.Describe();
  ASSERT_GE(run.calls.size(), 3u);
  for (const StreamHostCall& call : run.calls) EXPECT_EQ(BRW_STREAM_OK, call.result);
  EXPECT_EQ(0, run.leftOpen);
  const OggFile pages = ReadOggPages(ReadFileBytes(job.output));
  EXPECT_EQ("", pages.error);
  ASSERT_FALSE(pages.pages.empty());
  EXPECT_TRUE(pages.pages.back().endOfStream);
}

INSTANTIATE_TEST_SUITE_P(Calls, FileFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tandrel::test
