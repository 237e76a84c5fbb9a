// SPDX-License-Identifier: BSD-3-Clause
// The plug-in's track record: texts cut to their fields at a character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/track_record.h"

namespace tandrel::host {
namespace {

// Checks that a text too long for its field is cut at a character boundary, and that a track
// record built from tags holds the cut text and reports the cut in a note.
TEST(TruncateUtf8, NeverEndsInsideASequence) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string kept;
  };
  // The limit counts bytes: two euro signs take 6, and a limit of 5 would split the second, so 3
  // are kept.
  const Case cases[] = {
      {"short", 10, "short"},           {"exact", 5, "exact"},
      {"h\xC3\xA9llo", 1, "h"},         {"h\xC3\xA9llo", 2, "h"},
      {"h\xC3\xA9llo", 3, "h\xC3\xA9"}, {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},
      {"a\xF0\x9F\x8E\xB5", 4, "a"},    {"a\xF0\x9F\x8E\xB5", 5, "a\xF0\x9F\x8E\xB5"},
      {"\xE9t\xE9", 2, "\xE9t"},  // Latin-1, not UTF-8: cut where asked
  };
  for (const Case& c : cases) EXPECT_EQ(TruncateUtf8(c.text, c.max), c.kept) << c.text << " / " << c.max;
}

TEST(MakeTrackInfo, FillsTheFieldsAndTheZeroBasedTrackIndex) {
  TrackTags tags;
  tags.title = "T";
  tags.artist = std::string(600, 'r');
  tags.album = "A";
  // Tags count from 1, the record from 0: 256 becomes 255.
  tags.trackNumber = 256;
  std::vector<std::string> notes;
  const TrackInfo info = MakeTrackInfo(tags, &notes);
  EXPECT_STREQ(info.title, "T");
  EXPECT_EQ(std::string(info.artist), std::string(519, 'r'));
  EXPECT_STREQ(info.album, "A");
  EXPECT_EQ(info.trackIndex, 255);
  // Title and album fit, so the artist, cut from 600 to 519 bytes, gives the single note.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("artist"), std::string::npos) << notes[0];
}

}  // namespace
}  // namespace tandrel::host
