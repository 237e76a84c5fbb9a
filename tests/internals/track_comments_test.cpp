// SPDX-License-Identifier: BSD-3-Clause
// Comment texts: the UTF-8 rules and the conversion of host text.
#include "stream/track_comments.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <vector>

#include "text/utf8.h"

namespace tandrel::stream {
namespace {

// Tests the text handling behind stream comments in two layers: the utf8 helpers that validate,
// step through and cut text, then ToCommentText, which turns host bytes into terminated UTF-8. The
// table-driven conversion cases and the comparison with iconv both go through CommentOf, which
// adds a guard byte and checks the terminator. Field extraction and track numbering are checked on
// their own.
struct Utf8Case {
  std::string text;
  bool valid;
};

// Builds a test name from the bytes in hex, since gtest accepts only letters, digits and
// underscores there. The index keeps names unique when two texts share their first eight bytes or
// are empty: "\xC3\xA9" at index 2 becomes Case2_C3A9.
std::string HexName(const std::string& text, std::size_t index) {
  std::string name = "Case" + std::to_string(index) + "_";
  // Iterating as unsigned char keeps bytes from 0x80 up positive, so the shift below yields a
  // digit index from 0 to 15.
  for (unsigned char c : text.substr(0, 8)) {
    const char* digits = "0123456789ABCDEF";
    name += digits[c >> 4];
    name += digits[c & 15];
  }
  return name;
}

class Utf8Validity : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, IsRecognised) { EXPECT_EQ(GetParam().valid, utf8::IsValid(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Validity,
                         ::testing::Values(Utf8Case{"", true}, Utf8Case{"plain ascii", true},
                                           Utf8Case{"\xC3\xA9", true}, Utf8Case{"\xE2\x82\xAC", true},
                                           Utf8Case{"\xF0\x9F\x8E\xB5", true},
                                           Utf8Case{"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
                                           Utf8Case{"\xE9", false},              // Latin-1 e acute
                                           Utf8Case{"\xC3", false},              // cut short
                                           Utf8Case{"\xC0\xAF", false},          // overlong
                                           Utf8Case{"\xE0\x80\xAF", false},      // overlong
                                           Utf8Case{"\xED\xA0\x80", false},      // surrogate
                                           Utf8Case{"\xF4\x90\x80\x80", false},  // above U+10FFFF
                                           Utf8Case{"\xF5\x80\x80\x80", false}, Utf8Case{"\x80", false},
                                           Utf8Case{"ok\xE2\x82", false}),
                         [](const ::testing::TestParamInfo<Utf8Case>& info) {
                           return HexName(info.param.text, info.index);
                         });

// The character steps that labels and cut texts take.
TEST(Utf8Characters, StepOverContinuationBytesOnly) {
  // Characters of one, two, three and four bytes, starting at offsets 0, 1, 3 and 6; the text is
  // 10 bytes long.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
  EXPECT_EQ(1u, utf8::CharacterLength(text, 0));
  EXPECT_EQ(2u, utf8::CharacterLength(text, 1));
  EXPECT_EQ(3u, utf8::CharacterLength(text, 3));
  EXPECT_EQ(4u, utf8::CharacterLength(text, 6));
  EXPECT_EQ(2u, utf8::CharacterLength("\xC3\xA9", 0)) << "a character that ends the text";
  EXPECT_EQ(10u, utf8::CutAtCharacter(text, 10)) << "a text that fits is kept whole";
  // Offset 9 is the last byte of the character that starts at 6, so the cut moves back to 6.
  // Likewise 4 falls inside the character at 3, and 2 inside the one at 1.
  EXPECT_EQ(6u, utf8::CutAtCharacter(text, 9)) << "the four-byte character goes whole";
  EXPECT_EQ(3u, utf8::CutAtCharacter(text, 4));
  EXPECT_EQ(1u, utf8::CutAtCharacter(text, 2));
  EXPECT_EQ(2u, utf8::CutAtCharacter("\xE9t\xE9", 2)) << "a text that is not UTF-8 is cut where asked";
  // Offset 5 is in a run of continuation bytes. The search backwards gives up after three steps,
  // at 5 - 3 = 2, although that byte is a continuation byte too.
  EXPECT_EQ(2u, utf8::CutAtCharacter("a\x80\x80\x80\x80\x80", 5)) << "at most 3 bytes early";
}

struct ConversionCase {
  std::string host;
  std::string comment;
};

class CommentText : public ::testing::TestWithParam<ConversionCase> {};

// What ToCommentText makes of text in a buffer of exactly capacity bytes,
// or nullopt when it refuses.
std::optional<std::string> CommentOf(const std::string& text, std::size_t capacity) {
  std::vector<char> buffer(capacity + 1, '\x5A');  // one byte more, to see a write past the end
  std::size_t length = 0;
  if (!ToCommentText(text, buffer.data(), capacity, &length)) return std::nullopt;
  EXPECT_EQ('\x5A', buffer[capacity]) << "written past the buffer";
  // Strictly less, because the terminator takes one byte of the capacity and length does not count
  // it.
  EXPECT_LT(length, capacity);
  EXPECT_EQ('\0', buffer[length]) << "the comment ends with its terminator";
  return std::string(buffer.data(), length);
}

// Converts with ample room first to learn the result's length, then uses that length to probe the
// smallest buffer that works.
TEST_P(CommentText, IsUtf8) {
  const std::optional<std::string> comment = CommentOf(GetParam().host, kCommentTextCapacity);
  ASSERT_TRUE(comment.has_value());
  EXPECT_EQ(GetParam().comment, *comment);
  EXPECT_TRUE(utf8::IsValid(*comment));
  // Exactly the room it needs, and one byte less.
  EXPECT_EQ(comment, CommentOf(GetParam().host, comment->size() + 1));
  // Room for the text but not for its terminator must be refused outright, not answered with a
  // shortened comment.
  EXPECT_EQ(std::nullopt, CommentOf(GetParam().host, comment->size()));
}

// Valid UTF-8 passes through unchanged; anything else is read byte by byte as Windows-1252. So
// 0xE9 grows to C3 A9, and 0x80 to the three bytes of the euro sign.
INSTANTIATE_TEST_SUITE_P(HostTexts, CommentText,
                         ::testing::Values(ConversionCase{"Abc", "Abc"},
                                           ConversionCase{"\xC3\xA9t\xC3\xA9",
                                                          "\xC3\xA9t\xC3\xA9"},               // already UTF-8
                                           ConversionCase{"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},  // Windows-1252
                                           ConversionCase{"\x80\x99\x9F", "\xE2\x82\xAC\xE2\x84\xA2\xC5\xB8"},
                                           ConversionCase{"a\x81"
                                                          "b\x9D",
                                                          "a\xC2\x81"
                                                          "b\xC2\x9D"},  // undefined in 1252
                                           ConversionCase{std::string(300, '\xFF'),
                                                          [] {
                                                            std::string s;
                                                            // 0xFF is U+00FF, two bytes in UTF-8, so 300 host
                                                            // bytes must give 600.
                                                            for (int i = 0; i < 300; ++i) s += "\xC3\xBF";
                                                            return s;
                                                          }()}),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                           return HexName(info.param.host, info.index);
                         });

// A field that fills its whole width has no terminator, so the width has to bound the read; in the
// shorter field, what follows the NUL is ignored.
TEST(TrackFields, EndAtTheirNulOrTheirWidth) {
  const char field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ("abcd", FieldText(field, sizeof field));
  const char shorter[4] = {'a', '\0', 'c', 'd'};
  EXPECT_EQ("a", FieldText(shorter, sizeof shorter));
}

TEST(TrackFields, NumberCountsFromOne) {
  EXPECT_STREQ("1", TrackNumberText(0).text);
  EXPECT_STREQ("10", TrackNumberText(9).text);
  // The host's number starts at zero, so 255 is printed as 256: the addition must not wrap in a
  // byte, and the text needs room for three digits and a NUL.
  EXPECT_STREQ("256", TrackNumberText(255).text);
}

// Every byte alone and the widest field of the widest characters, against
// the C library's own Windows-1252 converter.
TEST(CommentText, EveryByteAsTheSystemConverterReadsWindows1252) {
  iconv_t converter = iconv_open("UTF-8", "WINDOWS-1252");
  ASSERT_NE(reinterpret_cast<iconv_t>(-1), converter);
  // Starts at 0x80 because lower bytes are ASCII in both encodings. A single byte from here up is
  // never valid UTF-8, so the Windows-1252 path is the one taken.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPointer = in;
    char* outPointer = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    std::string expected;
    // iconv reports a byte it cannot map as (size_t)-1. For U+0080 to U+00BF the UTF-8 form is C2
    // followed by the same byte value, so 0x81 is expected as C2 81.
    if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) {
      // Undefined in Windows-1252: the code point of the same value.
      expected = {static_cast<char>(0xC2), static_cast<char>(byte)};
    } else {
      // iconv advances outPointer past what it wrote, so the distance from out is the length of
      // the result.
      expected.assign(out, static_cast<std::size_t>(outPointer - out));
    }
    EXPECT_EQ(expected, CommentOf(std::string(1, static_cast<char>(byte)), kCommentTextCapacity))
        << "byte 0x" << std::hex << byte;
  }
  iconv_close(converter);
  std::string euros;
  for (std::size_t i = 0; i < kWidestTrackField; ++i) euros += "\xE2\x82\xAC";
  // Each 0x80 triples in size, so this passes only if kCommentTextCapacity exceeds three times
  // kWidestTrackField, leaving room for the terminator.
  EXPECT_EQ(euros, CommentOf(std::string(kWidestTrackField, '\x80'), kCommentTextCapacity));
}

}  // namespace
}  // namespace tandrel::stream
