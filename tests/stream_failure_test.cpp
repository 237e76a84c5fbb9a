// Streams that cannot be created. (Pages that cannot be written: the
// write-failure sweep, tests/reliability/write_failure_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/host.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

TEST(StreamFailure, PathThatCannotBeCreatedAnswersOneAndKeepsTheHandle) {
  TempDir dir;
  const TrackInfo track = MakeTrack("", "", "", 0);
  ASSERT_EQ(0, mkdir(dir.File("a-directory").c_str(), 0700));
  for (const std::string& path : {dir.File("missing/track.ogg"), dir.File("a-directory")}) {
    BRW_StreamHandle stream = reinterpret_cast<BRW_StreamHandle>(0x42);
    EXPECT_EQ(1, Plugin().InitStream(path.c_str(), 0, 0, 0, &track, &stream)) << path;
    EXPECT_EQ(reinterpret_cast<BRW_StreamHandle>(0x42), stream) << path;
  }
  EXPECT_FALSE(FileExists(dir.File("missing")));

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
