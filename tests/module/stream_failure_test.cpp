// SPDX-License-Identifier: BSD-3-Clause
// Streams that cannot be created. (Pages that cannot be written: the
// write-failure sweep, tests/reliability/write_failure_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace tandrel::test
