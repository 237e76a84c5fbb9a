// SPDX-License-Identifier: BSD-3-Clause
// Names as the terminal shows them: columns by display width, control
// characters escaped, in the summary table and the progress labels.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "progress_board.h"
#include "terminal_text.h"
#include "track_report.h"

namespace tandrel::host {
namespace {

struct ShownName {
  const char* name;
  const char* shown;
  std::size_t columns;
};

class TerminalText : public ::testing::TestWithParam<ShownName> {};

TEST_P(TerminalText, EscapesControlsAndCountsColumns) {
  const ShownName& c = GetParam();
  const std::string shown = EscapeForTerminal(c.name);
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(DisplayWidth(shown), c.columns) << shown;
  EXPECT_EQ(DisplayWidth(PadToColumns(shown, 30)), std::max<std::size_t>(30, c.columns));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TerminalText,
    ::testing::Values(ShownName{"plain.wav", "plain.wav", 9},
                      ShownName{"Bj\xC3\xB6rk \xE2\x80\x93 J\xC3\xB3ga", "Bj\xC3\xB6rk \xE2\x80\x93 J\xC3\xB3ga", 12},
                      // Three wide characters, two columns each.
                      ShownName{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6},
                      // e and a combining acute accent: one column.
                      ShownName{"e\xCC\x81", "e\xCC\x81", 1},
                      ShownName{"two\nlines\t\r.wav", "two\\nlines\\t\\r.wav", 18},
                      ShownName{"\x1b[31mred", "\\x1b[31mred", 11},
                      ShownName{"del\x7f", "del\\x7f", 7},
                      // U+0085, a C1 control, is two bytes: both shown.
                      ShownName{"c1\xC2\x85", "c1\\xc2\\x85", 10},
                      // Bytes that are not UTF-8 are shown, not dropped.
                      ShownName{"latin1-\xE9", "latin1-\\xe9", 11}));

TEST(TerminalText, FitCutsAtACharacterAndNeverCrossesTheEdge) {
  // Five wide characters are 10 columns: 7 columns hold three of them and a space.
  const std::string wide = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\xE6\x9C\xAC";
  EXPECT_EQ(FitToColumns(wide, 7), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ");
  EXPECT_EQ(FitToColumns("abc", 5), "abc  ");
  EXPECT_EQ(FitToColumns("abcdef", 4), "abcd");
  EXPECT_EQ(PadToColumns("abcdef", 4), "abcdef");
}

// The column at which the text after the name starts, in display columns.
std::size_t ColumnOf(const std::string& line, const std::string& after) {
  const std::size_t at = line.find(after);
  return at == std::string::npos ? std::string::npos : DisplayWidth(line.substr(0, at));
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(SummaryTable, LinesUpNamesByTheColumnsTheyTakeAndKeepsEachOnItsRow) {
  std::vector<TrackFigures> tracks;
  for (const char* name : {"plain.wav", "Bj\xC3\xB6rk \xE2\x80\x93 J\xC3\xB3ga.flac",
                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9B\xB2.wav", "two\nlines.wav"}) {
    TrackFigures track;
    track.name = name;
    track.outcome.status = TrackOutcome::Status::kFailed;
    tracks.push_back(track);
  }
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  PrintSummaryTable(out, tracks, 1.0);
  std::fclose(out);
  const std::string table(text, size);
  std::free(text);

  const std::vector<std::string> lines = LinesOf(table);
  ASSERT_EQ(lines.size(), tracks.size() + 2) << table;
  // The duration column ends where its heading ends, on every row.
  const std::size_t end = ColumnOf(lines[0], "duration") + std::string("duration").size();
  // The widest name, "Björk – Jóga.flac", takes 17 columns (21 bytes), then
  // two spaces and the 10 of the column.
  EXPECT_EQ(end, 17u + 2 + 10) << lines[0];
  for (std::size_t i = 1; i <= tracks.size(); ++i) {
    EXPECT_EQ(ColumnOf(lines[i], "-  ") + 1, end) << lines[i];
    EXPECT_EQ(DisplayWidth(lines[i]), DisplayWidth(lines[1])) << lines[i];
  }
  EXPECT_EQ(lines[4].rfind("two\\nlines.wav", 0), 0u) << lines[4];
}

TEST(ProgressLine, ALabelTakesTheSameColumnsWhateverItsCharacters) {
  const std::string wideName = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9B\xB2\xE3\x81\xA7\xE3\x81\x99"
                               "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x9B\xB2.wav";
  for (const std::string& label : {std::string("song.wav"), wideName, std::string("two\nlines.wav"),
                                   std::string("Bj\xC3\xB6rk \xE2\x80\x93 J\xC3\xB3ga.flac")}) {
    const std::string line = ProgressLine(label, 0.5, 2.0, 4.0);
    EXPECT_EQ(ColumnOf(line, "["), 25u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tandrel::host
