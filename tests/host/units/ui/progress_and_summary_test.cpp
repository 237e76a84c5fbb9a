// SPDX-License-Identifier: BSD-3-Clause
// The lines the user reads: a finished track's summary, the progress bars.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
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

// What a board draws on standard error (as a terminal would get it) while
// steps run: the descriptor pointed at a file meanwhile.
std::string DrawnWhile(const std::function<void()>& steps) {
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(capture), STDERR_FILENO);
  steps();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string drawn;
  std::rewind(capture);
  for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) drawn.push_back(static_cast<char>(c));
  std::fclose(capture);
  return drawn;
}

// A track encoded again (a batch's retry after a shortage) is counted once,
// with the frames of its attempt under way only. Two tracks of a second
// each: the first reopened after half of it and a quarter into its second
// attempt, the second not begun. With both lengths known that is 0 of 2
// and an eighth of the audio; with the second's unknown, a quarter of the
// known part.
struct ReopenCase {
  const char* name;
  int64_t knownFrames;  // for the board's total
  int unknownTracks;
  const char* total;  // the total line's start
};

void PrintTo(const ReopenCase& c, std::ostream* out) { *out << c.name; }

class ProgressBoardReopen : public ::testing::TestWithParam<ReopenCase> {};

TEST_P(ProgressBoardReopen, CountsATrackEncodedAgainOnceInTheTotal) {
  const ReopenCase& c = GetParam();
  const std::string drawn = DrawnWhile([&c] {
    ProgressBoard board(true, true, 2, c.knownFrames, c.unknownTracks);
    ProgressRow* first = board.AddRow("a.wav", 44100, 0);
    first->SetDoneFrames(22050);
    board.FinishRow(first, 22050);  // ran short halfway
    board.Reopen(0);
    board.Reopen(1);  // never finished: nothing to take back
    ProgressRow* again = board.AddRow("a.wav", 44100, 0);
    again->SetDoneFrames(11025);
    board.Note("drawn now");  // the last drawing: nothing changes after it
    board.Stop();
  });
  const std::size_t last = drawn.rfind("total ");
  ASSERT_NE(last, std::string::npos) << drawn;
  const std::string total = drawn.substr(last, drawn.find('\n', last) - last);
  EXPECT_EQ(total.rfind(c.total, 0), 0u) << total;
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ProgressBoardReopen,
    ::testing::Values(ReopenCase{"known", 2 * 44100, 0, "total 0/2                [###---------------------]  12%"},
                      ReopenCase{"partly_unknown", 44100, 1,
                                 "total 0/2                [######------------------]  25%"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel::host
