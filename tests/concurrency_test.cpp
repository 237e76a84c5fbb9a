// Streams side by side on several threads give the same bytes as the same
// streams one after another. The buffering need not match: a file depends on
// the samples only, so the two runs push different buffer lengths.
#include <gtest/gtest.h>

#include <thread>

#include "support/host.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr int kStreams = 8;
constexpr int32_t kFrames = 44100;

void EncodeNumbered(const TempDir& dir, const std::string& prefix, int n, std::int32_t bufferFrames,
                    bool* ok) {
  const std::vector<unsigned char> frames = MakeFrames(kFrames + 1000 * n, static_cast<uint32_t>(n + 1));
  const TrackInfo track = MakeTrack("Track " + std::to_string(n), "Artist", "Album", static_cast<uint8_t>(n));
  *ok = EncodeStream(Plugin(), dir.File(prefix + std::to_string(n) + ".ogg"), n % 5, track, frames,
                     bufferFrames)
            .AllOk();
}

TEST(Concurrency, ParallelStreamsEqualTheSameStreamsInSequence) {
  TempDir dir;
  bool sequentialOk[kStreams];
  for (int n = 0; n < kStreams; ++n) EncodeNumbered(dir, "seq", n, 1024 + 37 * n, &sequentialOk[n]);

  bool parallelOk[kStreams];
  std::vector<std::thread> threads;
  for (int n = 0; n < kStreams; ++n)
    threads.emplace_back(EncodeNumbered, std::cref(dir), "par", n, 588 + 101 * n, &parallelOk[n]);
  for (std::thread& t : threads) t.join();

  for (int n = 0; n < kStreams; ++n) {
    ASSERT_TRUE(sequentialOk[n] && parallelOk[n]) << n;
    const std::string expected = ReadFileBytes(dir.File("seq" + std::to_string(n) + ".ogg"));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected, ReadFileBytes(dir.File("par" + std::to_string(n) + ".ogg"))) << "stream " << n;
  }
}

}  // namespace
}  // namespace tandrel::test
