/* SPDX-License-Identifier: BSD-3-Clause */
// UTF-8 byte rules, written once for the plug-in and the host: header-only,
// with no dependency but the standard library, so that any target that has
// src/ on its include path (the tandrel_utf8 target) can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::utf8 {

// A byte 10xxxxxx, which continues a sequence and never starts one.
constexpr bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at text[0], of the left bytes
// there are, or 0 if there is none (no overlong forms, no surrogates,
// nothing above U+10FFFF).
constexpr std::size_t SequenceLength(const unsigned char* text, std::size_t left) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char lowest = 0x80;  // bounds of the second byte
  unsigned char highest = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lowest = 0xA0;   // overlong
    if (lead == 0xED) highest = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lowest = 0x90;   // overlong
    if (lead == 0xF4) highest = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (left < length) return 0;
  if (text[1] < lowest || text[1] > highest) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuationByte(text[i])) return 0;
  }
  return length;
}

// True when text is well-formed UTF-8 throughout. ASCII is valid UTF-8.
inline bool IsValid(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = SequenceLength(bytes + i, text.size() - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Bytes of the character that starts at text[at]: its first byte and the
// continuation bytes after it (one column of a label, say).
inline std::size_t CharacterLength(std::string_view text, std::size_t at) {
  std::size_t length = 1;
  while (at + length < text.size() && IsContinuationByte(static_cast<unsigned char>(text[at + length]))) {
    ++length;
  }
  return length;
}

// Where to cut text to keep at most maxBytes bytes without ending inside a
// sequence: maxBytes, or up to 3 bytes earlier, at the first byte of the
// sequence that would be cut (a text that is not UTF-8 is cut at most 3
// bytes early). text.size() when it fits.
inline std::size_t CutAtCharacter(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  std::size_t cut = maxBytes;
  std::size_t stepped = 0;
  while (cut > 0 && stepped < 3 && IsContinuationByte(static_cast<unsigned char>(text[cut]))) {
    --cut;
    ++stepped;
  }
  return cut;
}

// Windows-1252's bytes 0x80 to 0x9F; the five it leaves undefined map to the
// code point of the same value, as the Windows converter does. Every other
// byte is the code point of its value.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::uint16_t Windows1252CodePoint(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
}

// The UTF-8 bytes of a code point below U+10000; returns their count.
constexpr std::size_t EncodeUtf8(std::uint16_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 3;
}

// Text of the Windows-1252 code page (a byte a character) as UTF-8.
inline std::string Windows1252ToUtf8(std::string_view text) {
  std::string converted;
  for (const char byte : text) {
    char bytes[3];
    converted.append(bytes, EncodeUtf8(Windows1252CodePoint(static_cast<unsigned char>(byte)), bytes));
  }
  return converted;
}

}  // namespace tandrel::utf8
