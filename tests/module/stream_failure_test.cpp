// SPDX-License-Identifier: BSD-3-Clause
// Streams that cannot be created, and the system's reason a host finds in
// errno after a write that failed. (Every page that cannot be written: the
// write-failure sweep, tests/reliability/write_failure_test.cpp.)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/host.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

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

// What the child tells of the call that failed.
struct FailedCall {
  std::int32_t result = -1;
  int errnoAfter = -1;
};

enum class FailingCall { kWriteBuffer, kCloseStream };

// In a child: a stream whose file may grow no further than it is once the
// header pages (kWriteBuffer) or a first short buffer (kCloseStream) are in,
// so that the next page write fails with EFBIG; errno cleared before each
// call and read right after the one that answers other than BRW_STREAM_OK.
void WriteAgainstTheLimit(const std::string& path, FailingCall failing, int reportFd) {
  std::signal(SIGXFSZ, SIG_IGN);
  FailedCall call;
  const TrackInfo track = MakeTrack("t", "a", "b", 0);
  BRW_StreamHandle stream = nullptr;
  if (Plugin().InitStream(path.c_str(), 0, 2, 0, &track, &stream) != BRW_STREAM_OK) {
    SendAll(reportFd, &call, sizeof call);
    return;
  }
  const std::vector<unsigned char> few = MakeFrames(64);
  if (failing == FailingCall::kCloseStream) (void)Plugin().WriteBuffer(&stream, 64, few.data());
  struct stat info {};
  (void)::stat(path.c_str(), &info);
  const rlimit limit{static_cast<rlim_t>(info.st_size), RLIM_INFINITY};
  (void)::setrlimit(RLIMIT_FSIZE, &limit);
  if (failing == FailingCall::kWriteBuffer) {
    const std::vector<unsigned char> frames = MakeFrames(4096);
    for (int i = 0; i < 100; ++i) {
      errno = 0;
      call.result = Plugin().WriteBuffer(&stream, 4096, frames.data());
      call.errnoAfter = errno;
      if (call.result != BRW_STREAM_OK) break;
    }
    (void)Plugin().CloseStream(&stream);
  } else {
    errno = 0;
    call.result = Plugin().CloseStream(&stream);
    call.errnoAfter = errno;
  }
  SendAll(reportFd, &call, sizeof call);
}

class FailedWriteErrno : public ::testing::TestWithParam<FailingCall> {};

// The module sets errno nowhere itself: what the failing write of the C
// library left there is what the host reads on return.
TEST_P(FailedWriteErrno, IsTheFailingWritesOnReturn) {
  TempDir dir;
  const std::string path = dir.File("limited.ogg");
  Child child([&](int fd) { WriteAgainstTheLimit(path, GetParam(), fd); });
  const ChildOutcome outcome = child.Wait();
  ASSERT_TRUE(outcome.Clean()) << outcome.Describe();
  ASSERT_EQ(sizeof(FailedCall), outcome.report.size());
  FailedCall call;
  std::memcpy(&call, outcome.report.data(), sizeof call);
  EXPECT_EQ(BRW_STREAM_WRITE_FAILED, call.result);
  EXPECT_EQ(EFBIG, call.errnoAfter) << std::strerror(call.errnoAfter);
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedWriteErrno,
                         ::testing::Values(FailingCall::kWriteBuffer, FailingCall::kCloseStream),
                         [](const auto& info) {
                           return info.param == FailingCall::kWriteBuffer ? std::string("WriteBuffer")
                                                                          : std::string("CloseStream");
                         });

}  // namespace
}  // namespace tandrel::test
