// SPDX-License-Identifier: BSD-3-Clause
// The lines the user reads: a finished track's summary, the progress bars.
#include <gtest/gtest.h>

#include <string>

#include "ui/progress_board.h"
#include "ui/track_report.h"

namespace tandrel::host {
namespace {

TEST(SummaryLine, GivesNoBitRateForATrackTooShortToHaveOne) {
  TrackOutcome outcome;
  outcome.status = TrackOutcome::Status::kDone;
  outcome.frames = 5;
  outcome.bytes = 4000;
  outcome.elapsedSeconds = 0.01;
  const std::string tiny = SummaryLine("x.ogg", outcome);
  EXPECT_EQ(tiny.find("kbit/s"), std::string::npos) << tiny;
  outcome.frames = 10 * 44100;
  outcome.bytes = 250000;
  EXPECT_NE(SummaryLine("x.ogg", outcome).find(", 200.0 kbit/s,"), std::string::npos)
      << SummaryLine("x.ogg", outcome);
}

TEST(ProgressLine, ShowsPercentElapsedSpeedAndTimeLeft) {
  // A quarter done in 10 s of a 40 s track encoded at 4x: 30 s left.
  const std::string line = ProgressLine("song.wav", 0.25, 10.0, 40.0);
  EXPECT_NE(line.find("song.wav "), std::string::npos) << line;
  EXPECT_NE(line.find("[######------------------]  25%  0:10     4.0x  0:30 left"), std::string::npos)
      << line;
  EXPECT_NE(ProgressLine("x", 0.0, 0.0, 0.0).find("-:-- left"), std::string::npos);
}

TEST(ProgressLine, ClocksFromAnHourOnShowTheHours) {
  const std::string line = ProgressLine("long.wav", 0.5, 3600.4, 7200.0);
  EXPECT_NE(line.find(" 1:00:00 "), std::string::npos) << line;
  EXPECT_NE(line.find("1:00:00 left"), std::string::npos) << line;
  EXPECT_EQ(line.find("60:00"), std::string::npos) << line;
  EXPECT_NE(OpenEndedProgressLine("stream", 59.9, 3725.0).find("1:02:05 of audio"), std::string::npos);
}

TEST(ProgressLine, OfUnknownLengthShowsTheAudioDoneInsteadOfAPercentage) {
  const std::string line = OpenEndedProgressLine("stream", 2.0, 75.0);
  EXPECT_NE(line.find("1:15 of audio"), std::string::npos) << line;
  EXPECT_NE(line.find("0:02    37.5x"), std::string::npos) << line;
  EXPECT_EQ(line.find('%'), std::string::npos) << line;
  EXPECT_EQ(line.find("left"), std::string::npos) << line;
  EXPECT_EQ(line.size(), ProgressLine("stream", 0.5, 2.0, 75.0).size() - std::string("  0:02 left").size())
      << "the columns line up with a bar's";
}

// A quarter of the known inputs' frames in 10 s at 4x: the bar and the time
// left are theirs, and the inputs of unknown length are counted after them.
TEST(ProgressLine, OfAPartlyKnownTotalMeasuresTheKnownPartAndCountsTheRest) {
  const std::string line = PartlyKnownTotalLine("total 1/4", 250, 1000, 2, 10.0, 40.0);
  const std::string tail = "[######------------------]  25%  0:10     4.0x  0:30 left + 2 of unknown length";
  ASSERT_GE(line.size(), tail.size()) << line;
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  EXPECT_EQ(line.rfind("total 1/4 ", 0), 0u) << line;
}

}  // namespace
}  // namespace tandrel::host
