// SPDX-License-Identifier: BSD-3-Clause
// The input side's own conversions: 16-bit samples, track numbers, tags.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/pcm16.h"
#include "input/track_tags.h"

namespace tandrel::host {
namespace {

// Pins down how the host turns float samples into 16-bit values and bytes, parses track numbers
// and settles the tags handed to the plug-in. The sample tests go from single values to packed
// bytes and then to the count of clipped samples. The tag tests feed ChooseTags a command-line
// layer, a file layer and a path, and check both the tags it returns and the notes it leaves in
// the caller's vector.
TEST(Pcm16, RoundsToTheNearestStepAndClipsInsteadOfWrapping) {
  struct Case {
    float in;
    int16_t out;
  };
  // A power of two, so scaling by it is exact in float: 0.5f * step is a true tie and 32767.0f *
  // step lands exactly on the largest sample.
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
  // The last sample is 258 steps, 0x0102, whose two bytes differ, so swapped bytes would show up;
  // -1 step is 0xFFFF and reads the same either way.
  const float samples[] = {-1.0f, 1.0f, -1.0f / 32768.0f, 258.0f / 32768.0f};
  unsigned char bytes[8] = {};
  ToPcm16Bytes(samples, 4, bytes);
  const unsigned char expected[8] = {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x02, 0x01};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
}

TEST(ParseTrackNumber, TakesTheLeadingNumberFrom1To256) {
  EXPECT_EQ(ParseTrackNumber("7"), 7);
  EXPECT_EQ(ParseTrackNumber(" 7/12"), 7);
  EXPECT_EQ(ParseTrackNumber("256"), 256);
  EXPECT_EQ(ParseTrackNumber("007"), 7);
  // Numbers outside 1 to 256 give nullopt rather than the nearest allowed value, so 257 does not
  // become 256.
  for (const char* refused : {"", "0", "257", "12345", "x3", "-2"}) {
    EXPECT_EQ(ParseTrackNumber(refused), std::nullopt) << refused;
  }
}

TEST(ChooseTags, CommandLineThenFileThenFileName) {
  // The values are matched to fields by position: the empty third one is the album and "4/9" is
  // the track text, from which 4 is taken. A field inserted ahead of these would shift them.
  const FileTags file{"File title", "File artist", "", "4/9", {}, {}, {}, 0, {}};
  TagOverrides none;
  std::vector<std::string> notes;
  const TrackTags fromFile = ChooseTags(none, file, "/music/a.b/take.two.flac", &notes);
  EXPECT_EQ(fromFile.title, "File title");
  EXPECT_EQ(fromFile.artist, "File artist");
  EXPECT_EQ(fromFile.album, "");
  EXPECT_EQ(fromFile.trackNumber, 4);

  // With no file tags the title comes from the last path component minus its last extension only,
  // so take.two.flac gives take.two, and the dot in the directory a.b plays no part. The track
  // number falls back to 1.
  const TrackTags fromName = ChooseTags(none, FileTags{}, "/music/a.b/take.two.flac", &notes);
  EXPECT_EQ(fromName.title, "take.two");
  EXPECT_EQ(fromName.trackNumber, 1);

  // An override that is not set differs from one set to an empty string: the artist left alone
  // here falls through to the file's, while the empty title replaces "File title".
  TagOverrides given;
  given.title = "";
  given.album = "Given album";
  given.trackNumber = 200;
  const TrackTags overridden = ChooseTags(given, file, "take.flac", &notes);
  EXPECT_EQ(overridden.title, "");  // an empty title asked for is kept
  EXPECT_EQ(overridden.artist, "File artist");
  EXPECT_EQ(overridden.album, "Given album");
  EXPECT_EQ(overridden.trackNumber, 200);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(notes.empty()) << notes.front();
}

TEST(ChooseTags, NamesWhatThePlugInCannotCarryInOneNoteEach) {
  // 300 lies beyond the limit of 256, so the number falls back to 1 and earns a note; the three
  // other tags share a second note.
  FileTags file{"T", "", "", "300", {{"DATE", "1999"}, {"GENRE", "Jazz"}, {"COMMENT", "live"}}, {}, {}, 0, {}};
  std::vector<std::string> notes;
  EXPECT_EQ(ChooseTags(TagOverrides{}, file, "t.wav", &notes).trackNumber, 1);
  // A fatal check, because the lines below index both notes.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("track number '300' cannot be carried"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("--track"), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("tags DATE, GENRE and COMMENT cannot be carried"), std::string::npos) << notes[1];

  // A track number given on the command line leaves nothing to say about the file's.
  TagOverrides given;
  given.trackNumber = 3;
  // With the other tags gone, only the file's 300 could still cause a note, which is what the
  // override must prevent.
  file.others.clear();
  notes.clear();
  EXPECT_EQ(ChooseTags(given, file, "t.wav", &notes).trackNumber, 3);
  EXPECT_TRUE(notes.empty());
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
  // The five are the first five entries. NaN becomes 0 but is not counted as clipped.
  EXPECT_EQ(ToPcm16Bytes(samples, 9, bytes), 5u);
}

}  // namespace
}  // namespace tandrel::host
