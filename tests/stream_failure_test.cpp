// Streams that cannot be created or whose pages cannot all be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "support/child_process.h"
#include "support/decoders.h"
#include "support/host.h"
#include "support/ogg_pages.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr int32_t kFrames = 2 * 44100;
constexpr int32_t kBufferFrames = 4410;

// Paths that cannot be created are the table of
// reliability/output_path_test.cpp; here the arguments that are missing.
TEST(StreamFailure, NullArgumentsAreRefusedAndTouchNoFile) {
  TempDir dir;
  const TrackInfo track = MakeTrack("", "", "", 0);
  const std::string path = dir.File("never.ogg");
  BRW_StreamHandle stream = nullptr;
  EXPECT_EQ(1, Plugin().InitStream(nullptr, 0, 0, 0, &track, &stream));
  EXPECT_EQ(1, Plugin().InitStream(path.c_str(), 0, 0, 0, nullptr, &stream));
  EXPECT_EQ(1, Plugin().InitStream(path.c_str(), 0, 0, 0, &track, nullptr));
  EXPECT_EQ(nullptr, stream);
  EXPECT_FALSE(FileExists(path));
}

// Runs one stream in a child process whose files may grow to limit bytes
// only; writes beyond it fail (SIGXFSZ is ignored) instead of killing it.
StreamRun RunWithFileSizeLimit(const std::string& path, rlim_t limit,
                               const std::vector<unsigned char>& frames) {
  Child child([&](int reportFd) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{limit, limit};
    setrlimit(RLIMIT_FSIZE, &cap);
    const StreamRun run = EncodeStream(Plugin(), path, 2, MakeTrack("t", "a", "b", 0), frames, kBufferFrames);
    std::vector<int32_t> results{run.init, run.close};
    results.insert(results.end(), run.writes.begin(), run.writes.end());
    SendAll(reportFd, results.data(), results.size() * sizeof(int32_t));
  });
  const ChildOutcome outcome = child.Wait();
  StreamRun run;
  if (!outcome.Clean() || outcome.report.size() < 2 * sizeof(int32_t)) return run;  // init stays -1
  std::vector<int32_t> results(outcome.report.size() / sizeof(int32_t));
  std::memcpy(results.data(), outcome.report.data(), results.size() * sizeof(int32_t));
  run.init = results[0];
  run.close = results[1];
  run.writes.assign(results.begin() + 2, results.end());
  return run;
}

TEST(StreamFailure, EveryWriteFailureIsReportedAndEverySuccessIsAWholeFile) {
  TempDir dir;
  const std::vector<unsigned char> frames = MakeFrames(kFrames, 5);
  const std::string reference = dir.File("reference.ogg");
  ASSERT_TRUE(
      EncodeStream(Plugin(), reference, 2, MakeTrack("t", "a", "b", 0), frames, kBufferFrames).AllOk());
  const OggFile pages = ReadOggPages(ReadFileBytes(reference));
  ASSERT_EQ("", CheckStreamStructure(pages));
  const std::size_t fullSize = pages.pages.back().offset + pages.pages.back().size;
  const std::size_t headerEnd = pages.pages[2].offset;  // after the identification and comment pages

  std::vector<std::size_t> limits = {0,
                                     1,
                                     30,
                                     pages.pages[1].offset,
                                     headerEnd - 1,
                                     headerEnd,
                                     headerEnd + 1,
                                     fullSize / 2,
                                     pages.pages.back().offset,
                                     fullSize - 1,
                                     fullSize};
  for (std::size_t i = 3; i < pages.pages.size(); i += 7) limits.push_back(pages.pages[i].offset + 100);
  for (const std::size_t limit : limits) {
    SCOPED_TRACE("file size limit " + std::to_string(limit) + " of " + std::to_string(fullSize));
    const std::string path = dir.File("limited.ogg");
    const StreamRun run = RunWithFileSizeLimit(path, limit, frames);
    ASSERT_NE(-1, run.init) << "the child crashed";
    if (limit >= fullSize) {
      EXPECT_TRUE(run.AllOk());
    }
    if (run.AllOk()) {
      EXPECT_EQ("", CheckStreamStructure(ReadOggPages(ReadFileBytes(path))));
      EXPECT_EQ(kFrames, DecodeWithVorbisfile(path).frames);
    } else if (run.init == BRW_STREAM_OK) {
      EXPECT_EQ(BRW_STREAM_WRITE_FAILED, run.close) << "a lost page must reach the close";
      for (const int32_t r : run.writes) EXPECT_TRUE(r == BRW_STREAM_OK || r == BRW_STREAM_WRITE_FAILED);
    } else {
      EXPECT_EQ(BRW_STREAM_REFUSED, run.init);
    }
    unlink(path.c_str());
  }
}

}  // namespace
}  // namespace tandrel::test
