// SPDX-License-Identifier: BSD-3-Clause
// What every layer shares: durations as text, the registry of temporary
// files the interrupt handler removes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/duration_text.h"
#include "common/interrupt.h"

namespace tandrel::host {
namespace {

TEST(FormatDuration, MinutesBelowAnHourThenHoursMinutesSeconds) {
  EXPECT_EQ(FormatDuration(0.0), "0:00.0");
  EXPECT_EQ(FormatDuration(205.44), "3:25.4");
  EXPECT_EQ(FormatDuration(3599.9), "59:59.9");
  EXPECT_EQ(FormatDuration(3600.0), "1:00:00");
  EXPECT_EQ(FormatDuration(10800.0), "3:00:00");
  EXPECT_EQ(FormatDuration(3725.4), "1:02:05");
}

// Registrations are as many as the tracks under way, and freed with them: a
// batch of any length keeps a registry as small as its jobs.
TEST(TemporaryFileRegistration, HoldsAnyNumberAtOnceAndFreesEachWithItsObject) {
  EXPECT_EQ(RegisteredTemporaryFiles(), 0);
  {
    std::vector<std::unique_ptr<TemporaryFileRegistration>> many;
    for (int i = 0; i < 3000; ++i) {
      many.push_back(std::make_unique<TemporaryFileRegistration>(std::string(5000, 'p') + std::to_string(i)));
    }
    EXPECT_EQ(RegisteredTemporaryFiles(), 3000);
  }
  EXPECT_EQ(RegisteredTemporaryFiles(), 0);
  for (int track = 0; track < 5000; ++track) {
    const TemporaryFileRegistration one("/tmp/.track.ogg.tandrel-" + std::to_string(track));
    ASSERT_EQ(RegisteredTemporaryFiles(), 1) << track;
  }
  EXPECT_EQ(RegisteredTemporaryFiles(), 0);
}

}  // namespace
}  // namespace tandrel::host
