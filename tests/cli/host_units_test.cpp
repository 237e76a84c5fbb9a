// SPDX-License-Identifier: BSD-3-Clause
// The host's own conversions: 16-bit samples, cut texts, track numbers, tags.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "interrupt.h"
#include "pcm16.h"
#include "progress_board.h"
#include "track_report.h"
#include "track_tags.h"

namespace tandrel::host {
namespace {

TEST(Pcm16, RoundsToTheNearestStepAndClipsInsteadOfWrapping) {
  struct Case {
    float in;
    int16_t out;
  };
  // One 16-bit step. It is a power of two, so products such as 0.5 * step and 32767 * step are
  // exact in a float and the ties in the table really are ties.
  const float step = 1.0f / 32768.0f;
  const Case cases[] = {
      {0.0f, 0},
      {step, 1},
      {-step, -1},
      {0.49f * step, 0},
      {0.5f * step, 1},  // halves away from zero
      {-0.5f * step, -1},
      {1.6f * step, 2},
      {32767.0f * step, 32767},
      {1.0f, 32767},  // +1.0 is one step past the largest sample
      {-1.0f, -32768},
      {1.5f, 32767},
      {-7.0f, -32768},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPcm16(c.in), c.out) << c.in;
}

TEST(Pcm16, WritesLittleEndianBytes) {
  const float samples[] = {-1.0f, 1.0f, -1.0f / 32768.0f, 258.0f / 32768.0f};
  unsigned char bytes[8] = {};
  // The samples become -32768 (0x8000), 32767 (0x7FFF, clipped), -1 (0xFFFF) and 258 (0x0102),
  // each with its low byte first. The two bytes of 258 differ and neither is zero, so a swapped
  // order shows.
  ToPcm16Bytes(samples, 4, bytes);
  const unsigned char expected[8] = {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x02, 0x01};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
}

TEST(TruncateUtf8, NeverEndsInsideASequence) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string kept;
  };
  // The limit counts bytes, not characters. In the third row from the top on the left, a limit of
  // 1 leaves only "h"; a limit of 2 would end after 0xC3, the first half of a two-byte character,
  // so the cut moves back to 1. Two three-byte characters with a limit of 5 keep 3 bytes for the
  // same reason.
  const Case cases[] = {
      {"short", 10, "short"},           {"exact", 5, "exact"},
      {"h\xC3\xA9llo", 1, "h"},         {"h\xC3\xA9llo", 2, "h"},
      {"h\xC3\xA9llo", 3, "h\xC3\xA9"}, {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},
      {"a\xF0\x9F\x8E\xB5", 4, "a"},    {"a\xF0\x9F\x8E\xB5", 5, "a\xF0\x9F\x8E\xB5"},
      {"\xE9t\xE9", 2, "\xE9t"},  // Latin-1, not UTF-8: cut where asked
  };
  for (const Case& c : cases) EXPECT_EQ(TruncateUtf8(c.text, c.max), c.kept) << c.text << " / " << c.max;
}

TEST(ParseTrackNumber, TakesTheLeadingNumberFrom1To256) {
  EXPECT_EQ(ParseTrackNumber("7"), 7);
  // Leading blanks are skipped and the total after the slash is ignored, the form in which files
  // often give "track of tracks".
  EXPECT_EQ(ParseTrackNumber(" 7/12"), 7);
  EXPECT_EQ(ParseTrackNumber("256"), 256);
  EXPECT_EQ(ParseTrackNumber("007"), 7);
  // The values just outside the range stand here beside texts that have no number at their start.
  for (const char* refused : {"", "0", "257", "12345", "x3", "-2"}) {
    EXPECT_EQ(ParseTrackNumber(refused), std::nullopt) << refused;
  }
}

TEST(ChooseTags, CommandLineThenFileThenFileName) {
  const FileTags file{"File title", "File artist", "", "4/9", {}, {}, {}, 0, {}};
  TagOverrides none;
  std::vector<std::string> notes;
  const TrackTags fromFile = ChooseTags(none, file, "/music/a.b/take.two.flac", &notes);
  EXPECT_EQ(fromFile.title, "File title");
  EXPECT_EQ(fromFile.artist, "File artist");
  EXPECT_EQ(fromFile.album, "");
  EXPECT_EQ(fromFile.trackNumber, 4);

  const TrackTags fromName = ChooseTags(none, FileTags{}, "/music/a.b/take.two.flac", &notes);
  EXPECT_EQ(fromName.title, "take.two");
  EXPECT_EQ(fromName.trackNumber, 1);

  TagOverrides given;
  given.title = "";
  given.album = "Given album";
  given.trackNumber = 200;
  const TrackTags overridden = ChooseTags(given, file, "take.flac", &notes);
  EXPECT_EQ(overridden.title, "");  // an empty title asked for is kept
  EXPECT_EQ(overridden.artist, "File artist");
  EXPECT_EQ(overridden.album, "Given album");
  EXPECT_EQ(overridden.trackNumber, 200);
  EXPECT_TRUE(notes.empty()) << notes.front();
}

TEST(ChooseTags, NamesWhatThePlugInCannotCarryInOneNoteEach) {
  FileTags file{"T", "", "", "300", {{"DATE", "1999"}, {"GENRE", "Jazz"}, {"COMMENT", "live"}}, {}, {}, 0, {}};
  std::vector<std::string> notes;
  EXPECT_EQ(ChooseTags(TagOverrides{}, file, "t.wav", &notes).trackNumber, 1);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("track number '300' cannot be carried"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("--track"), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("tags DATE, GENRE and COMMENT cannot be carried"), std::string::npos) << notes[1];

  // A track number given on the command line leaves nothing to say about the file's.
  TagOverrides given;
  given.trackNumber = 3;
  file.others.clear();
  notes.clear();
  EXPECT_EQ(ChooseTags(given, file, "t.wav", &notes).trackNumber, 3);
  EXPECT_TRUE(notes.empty());
}

TEST(FormatDuration, MinutesBelowAnHourThenHoursMinutesSeconds) {
  EXPECT_EQ(FormatDuration(0.0), "0:00.0");
  // 205.44 s is 3 minutes and 25.44 s, shown with tenths. From 3600 s on the tenths are dropped:
  // 3725.4 s is 1 h, 2 min and 5.4 s, shown as 1:02:05.
  EXPECT_EQ(FormatDuration(205.44), "3:25.4");
  EXPECT_EQ(FormatDuration(3599.9), "59:59.9");
  EXPECT_EQ(FormatDuration(3600.0), "1:00:00");
  EXPECT_EQ(FormatDuration(10800.0), "3:00:00");
  EXPECT_EQ(FormatDuration(3725.4), "1:02:05");
}

TEST(SummaryLine, GivesNoBitRateForATrackTooShortToHaveOne) {
  TrackOutcome outcome;
  outcome.status = TrackOutcome::Status::kDone;
  // Five frames at 44100 Hz last about 0.11 ms, so 4000 bytes would work out at some 282000
  // kbit/s, a figure that says nothing about the track.
  outcome.frames = 5;
  outcome.bytes = 4000;
  outcome.elapsedSeconds = 0.01;
  const std::string tiny = SummaryLine("x.ogg", outcome);
  EXPECT_EQ(tiny.find("kbit/s"), std::string::npos) << tiny;
  outcome.frames = 10 * 44100;
  outcome.bytes = 250000;
  // Ten seconds of audio in 250000 bytes is 2000000 bits over 10 s, hence 200.0 kbit/s. The
  // elapsed time plays no part in it.
  EXPECT_NE(SummaryLine("x.ogg", outcome).find(", 200.0 kbit/s,"), std::string::npos)
      << SummaryLine("x.ogg", outcome);
}

TEST(MakeTrackInfo, FillsTheFieldsAndTheZeroBasedTrackIndex) {
  TrackTags tags;
  tags.title = "T";
  // Longer than the field holds: 519 characters are kept, and the cut is reported in a note that
  // names the field.
  tags.artist = std::string(600, 'r');
  tags.album = "A";
  tags.trackNumber = 256;
  std::vector<std::string> notes;
  const TrackInfo info = MakeTrackInfo(tags, &notes);
  EXPECT_STREQ(info.title, "T");
  EXPECT_EQ(std::string(info.artist), std::string(519, 'r'));
  EXPECT_STREQ(info.album, "A");
  // Tags count tracks from 1 and the plug-in's structure from 0, so the highest number, 256,
  // becomes 255.
  EXPECT_EQ(info.trackIndex, 255);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("artist"), std::string::npos) << notes[0];
}

TEST(ToPcm16Bytes, CountsTheSamplesItClips) {
  const float step = 1.0f / 32768.0f;
  // Clipped: +1.0 (one step past 32767), 32767.5 steps (rounds to 32768),
  // past -1.0 by half a step, and far outside. Kept: 32767.4 steps, -1.0.
  const float samples[] = {1.0f,
                           32767.5f * step,
                           -32768.5f * step,
                           3.0f,
                           -9.0f,
                           32767.4f * step,
                           -1.0f,
                           0.0f,
                           std::numeric_limits<float>::quiet_NaN()};
  unsigned char bytes[2 * 9] = {};
  // NaN is written as 0 but is not counted as clipped, so only the first five samples count.
  EXPECT_EQ(ToPcm16Bytes(samples, 9, bytes), 5u);
}

TEST(ProgressLine, ShowsPercentElapsedSpeedAndTimeLeft) {
  // A quarter done in 10 s of a 40 s track encoded at 4x: 30 s left.
  const std::string line = ProgressLine("song.wav", 0.25, 10.0, 40.0);
  EXPECT_NE(line.find("song.wav "), std::string::npos) << line;
  // The bar has 24 cells, 6 of them filled for 0.25. The speed is the last argument over the
  // elapsed time, 40 / 10 = 4.0x. A quarter took 10 s, so the other three take 30 s.
  EXPECT_NE(line.find("[######------------------]  25%  0:10     4.0x  0:30 left"), std::string::npos)
      << line;
  // With nothing done there is no pace to extrapolate from, so dashes stand in for the time left.
  EXPECT_NE(ProgressLine("x", 0.0, 0.0, 0.0).find("-:-- left"), std::string::npos);
}

TEST(ProgressLine, ClocksFromAnHourOnShowTheHours) {
  // At one half, the time left equals the time elapsed, so both clocks cross the hour in the same
  // line.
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
  // Half done after 2 s leaves 2 s, so the bar's line ends in exactly the text subtracted here;
  // the rest must have equal width.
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

// Registrations are as many as the tracks under way, and freed with them: a
// batch of any length keeps a registry as small as its jobs.
TEST(TemporaryFileRegistration, HoldsAnyNumberAtOnceAndFreesEachWithItsObject) {
  // The count is shared by the whole process, so the test needs a start from zero to read the
  // later numbers as its own.
  EXPECT_EQ(RegisteredTemporaryFiles(), 0);
  {
    std::vector<std::unique_ptr<TemporaryFileRegistration>> many;
    for (int i = 0; i < 3000; ++i) {
      // The vector holds pointers, so its growth never moves a registration. The long paths show
      // that length is no limit either.
      many.push_back(std::make_unique<TemporaryFileRegistration>(std::string(5000, 'p') + std::to_string(i)));
    }
    EXPECT_EQ(RegisteredTemporaryFiles(), 3000);
  }
  EXPECT_EQ(RegisteredTemporaryFiles(), 0);
  for (int track = 0; track < 5000; ++track) {
    // The object needs a name: an unnamed temporary would be destroyed at the semicolon, before
    // the count is read.
    const TemporaryFileRegistration one("/tmp/.track.ogg.tandrel-" + std::to_string(track));
    ASSERT_EQ(RegisteredTemporaryFiles(), 1) << track;
  }
  EXPECT_EQ(RegisteredTemporaryFiles(), 0);
}

}  // namespace
}  // namespace tandrel::host
