// SPDX-License-Identifier: BSD-3-Clause
// Comment texts: the UTF-8 rules and the conversion of host text.
#include "stream/track_comments.h"

#include <gtest/gtest.h>

#include "stream/utf8.h"

namespace tandrel::stream {
namespace {

// The text comes from a string literal read up to its first NUL, so a case holding an embedded NUL
// needs a std::string built with an explicit length.
struct Utf8Case {
  std::string text;
  bool valid;
};

// Test names may hold only letters, digits and underscores and must differ within a suite, so the
// bytes are spelled in hex and the index keeps equal beginnings apart: "\xC0\xAF" at index 8
// becomes "Case8_C0AF". Only the first eight bytes are used, which keeps long texts short.
std::string HexName(const std::string& text, std::size_t index) {
  std::string name = "Case" + std::to_string(index) + "_";
  // The bytes must be unsigned here: where char is signed, 0xE9 >> 4 would be a negative index
  // into digits instead of 14.
  for (unsigned char c : text.substr(0, 8)) {
    const char* digits = "0123456789ABCDEF";
    name += digits[c >> 4];
    name += digits[c & 15];
  }
  return name;
}

class Utf8Validity : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, IsRecognised) { EXPECT_EQ(GetParam().valid, utf8::IsValid(GetParam().text)); }

// The cases sit on both sides of each limit. C0 AF and E0 80 AF would both decode to 0x2F, which
// fits in one byte; ED A0 80 would give 0xD800, the first surrogate; F4 90 80 80 would give
// 0x110000, one past the last code point. The last case has a valid beginning that must not excuse
// its cut-off end.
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
  // Characters of one, two, three and four bytes start at offsets 0, 1, 3 and 6; the text is 10
  // bytes long.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
  EXPECT_EQ(1u, utf8::CharacterLength(text, 0));
  EXPECT_EQ(2u, utf8::CharacterLength(text, 1));
  EXPECT_EQ(3u, utf8::CharacterLength(text, 3));
  EXPECT_EQ(4u, utf8::CharacterLength(text, 6));
  EXPECT_EQ(2u, utf8::CharacterLength("\xC3\xA9", 0)) << "a character that ends the text";
  EXPECT_EQ(10u, utf8::CutAtCharacter(text, 10)) << "a text that fits is kept whole";
  EXPECT_EQ(6u, utf8::CutAtCharacter(text, 9)) << "the four-byte character goes whole";
  EXPECT_EQ(3u, utf8::CutAtCharacter(text, 4));
  EXPECT_EQ(1u, utf8::CutAtCharacter(text, 2));
  EXPECT_EQ(2u, utf8::CutAtCharacter("\xE9t\xE9", 2)) << "a text that is not UTF-8 is cut where asked";
  // Every byte from offset 1 on is a continuation byte, so an unlimited search for a character
  // start would go back to 0; the limit stops it at 5 - 3 = 2.
  EXPECT_EQ(2u, utf8::CutAtCharacter("a\x80\x80\x80\x80\x80", 5)) << "at most 3 bytes early";
}

struct ConversionCase {
  std::string host;
  std::string comment;
};

class CommentText : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(CommentText, IsUtf8) {
  std::string comment;
  // Fatal on failure, because the checks below mean nothing without a converted text.
  ASSERT_TRUE(ToCommentText(GetParam().host, &comment));
  EXPECT_EQ(GetParam().comment, comment);
  // Also catches an expected text in the table that is itself not UTF-8.
  EXPECT_TRUE(utf8::IsValid(comment));
}

// Text that is already UTF-8 must come through unchanged, not encoded twice. The literals around
// "b" are split because a hex escape takes in every hex digit that follows, and b is one.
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
                                                            // Each FF byte becomes the two bytes of U+00FF, so
                                                            // 300 bytes grow to 600.
                                                            for (int i = 0; i < 300; ++i) s += "\xC3\xBF";
                                                            return s;
                                                          }()}),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                           return HexName(info.param.host, info.index);
                         });

TEST(TrackFields, EndAtTheirNulOrTheirWidth) {
  // The list leaves no room for a NUL, so the width alone must end the text.
  const char field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ("abcd", FieldText(field, sizeof field));
  const char shorter[4] = {'a', '\0', 'c', 'd'};
  EXPECT_EQ("a", FieldText(shorter, sizeof shorter));
}

TEST(TrackFields, NumberCountsFromOne) {
  EXPECT_EQ("1", TrackNumberText(0));
  EXPECT_EQ("10", TrackNumberText(9));
  // The largest 8-bit index: a sum kept in eight bits would wrap to 0.
  EXPECT_EQ("256", TrackNumberText(255));
}

}  // namespace
}  // namespace tandrel::stream
