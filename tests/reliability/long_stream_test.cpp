// SPDX-License-Identifier: BSD-3-Clause
// Long runs, left out of the quick test runs (CTest label "long"): a stream
// of three hours of generated audio in bounded memory, and ten minutes of
// audio handed over in one call. TANDREL_LONG_STREAM_SECONDS shortens the
// first for a trial run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "complete_file.h"
#include "support/host.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr std::int32_t kOneSecond = 44100;
constexpr std::int64_t kThreeHours = 3 * 3600;
constexpr std::int64_t kOneMinute = 60;
constexpr std::int32_t kTenMinutes = 10 * 60;
constexpr long kAllowedGrowthKiB = 1024;
constexpr std::int32_t kPreset = 2;

// The process's peak resident memory so far (VmHWM), in KiB.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = -1;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> value;
      break;
    }
    status.ignore(1 << 10, '\n');
  }
  return value;
}

std::int64_t LongStreamSeconds() {
  const char* text = std::getenv("TANDREL_LONG_STREAM_SECONDS");
  return text != nullptr && std::atoll(text) > kOneMinute ? std::atoll(text) : kThreeHours;
}

TEST(LongStream, ThreeHoursRunInBoundedMemoryAndDecodeToTheExactFrameCount) {
  ASSERT_TRUE(Plugin().error().empty()) << Plugin().error();
  const PluginModule& plugin = Plugin();
  TempDir dir;
  const std::string path = dir.File("three-hours.ogg");
  const TrackInfo track = MakeTrack("Three hours", "Tandrel", "Endurance", 0);
  const std::int64_t seconds = LongStreamSeconds();

  BRW_StreamHandle handle = nullptr;
  ASSERT_EQ(plugin.InitStream(path.c_str(), 0, kPreset, 0, &track, &handle), BRW_STREAM_OK);
  long peakAfterOneMinute = 0;
  for (std::int64_t second = 0; second < seconds; ++second) {
    // Each second a different signal, made as it is needed: nothing is stored.
    const std::vector<unsigned char> frames = MakeFrames(kOneSecond, static_cast<std::uint32_t>(second));
    ASSERT_EQ(plugin.WriteBuffer(&handle, kOneSecond, frames.data()), BRW_STREAM_OK)
        << "at second " << second;
    if (second + 1 == kOneMinute) peakAfterOneMinute = PeakResidentKiB();
  }
  const long peakBeforeClose = PeakResidentKiB();
  ASSERT_EQ(plugin.CloseStream(&handle), BRW_STREAM_OK);
  const long peakAtEnd = std::max(peakBeforeClose, PeakResidentKiB());

  std::printf("[ memory   ] %lld s of audio: peak resident %ld KiB after 1 min, %ld KiB at the end\n",
              static_cast<long long>(seconds), peakAfterOneMinute, peakAtEnd);
  RecordProperty("peak_rss_kib_after_one_minute", static_cast<int>(peakAfterOneMinute));
  RecordProperty("peak_rss_kib_at_end", static_cast<int>(peakAtEnd));
  EXPECT_LE(peakAtEnd - peakAfterOneMinute, kAllowedGrowthKiB)
      << "memory grows with the length of the stream";
  EXPECT_TRUE(IsCompleteFile(path, seconds * kOneSecond));
}

TEST(LongStream, TenMinutesInOneCallGiveACompleteFile) {
  ASSERT_TRUE(Plugin().error().empty()) << Plugin().error();
  TempDir dir;
  const std::string path = dir.File("ten-minutes.ogg");
  const std::int32_t frames = kTenMinutes * kOneSecond;
  const StreamRun run = EncodeStream(Plugin(), path, 0, MakeTrack("Ten minutes", "Tandrel", "One call", 1),
                                     MakeFrames(frames, 7), frames);
  ASSERT_EQ(run.writes.size(), 1u);
  ASSERT_TRUE(run.AllOk());
  EXPECT_TRUE(IsCompleteFile(path, frames));
}

}  // namespace
}  // namespace tandrel::test
