// SPDX-License-Identifier: BSD-3-Clause
#include "terminal_text.h"

#include <locale.h>
#include <wchar.h>

#include <cstdio>

#include "stream/utf8.h"

namespace tandrel::host {
namespace {

// The code point of the well-formed sequence of length bytes at text.
char32_t DecodeSequence(const unsigned char* text, std::size_t length) {
  if (length == 1) return text[0];
  static constexpr unsigned char kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t point = text[0] & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (text[i] & 0x3F);
  return point;
}

bool IsControl(char32_t point) { return point < 0x20 || (point >= 0x7F && point < 0xA0); }

// wcwidth answers by the locale's character table, and a program started in
// the "C" locale would count every non-ASCII character as unprintable; the
// widths are therefore asked in C.UTF-8, for this thread only.
int ColumnsOf(char32_t point) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (point < 0x80 || utf8 == static_cast<locale_t>(nullptr)) return 1;
  const locale_t previous = uselocale(utf8);
  const int columns = wcwidth(static_cast<wchar_t>(point));
  uselocale(previous);
  return columns < 0 ? 1 : columns;
}

// Calls each(bytes, columns) for every character of text in turn; a byte
// that starts no well-formed sequence is a character of its own.
template <typename Each>
void ForEachCharacter(std::string_view text, Each each) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8::SequenceLength(bytes + i, text.size() - i);
    const std::size_t taken = length == 0 ? 1 : length;
    const int columns = length == 0 ? 1 : ColumnsOf(DecodeSequence(bytes + i, length));
    if (!each(text.substr(i, taken), static_cast<std::size_t>(columns))) return;
    i += taken;
  }
}

std::string EscapeOf(unsigned char byte) {
  switch (byte) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    default:
      break;
  }
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  return text;
}

}  // namespace

std::string EscapeForTerminal(std::string_view name) {
  std::string shown;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = utf8::SequenceLength(bytes + i, name.size() - i);
    if (length == 0 || IsControl(DecodeSequence(bytes + i, length))) {
      // A C1 control is two bytes in UTF-8; both are shown.
      const std::size_t escaped = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < escaped; ++k) shown += EscapeOf(bytes[i + k]);
      i += escaped;
      continue;
    }
    shown.append(name, i, length);
    i += length;
  }
  return shown;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t total = 0;
  ForEachCharacter(text, [&](std::string_view, std::size_t columns) {
    total += columns;
    return true;
  });
  return total;
}

std::string FitToColumns(std::string_view text, std::size_t columns) {
  std::string fitted;
  std::size_t used = 0;
  ForEachCharacter(text, [&](std::string_view character, std::size_t width) {
    if (used + width > columns) return false;
    fitted.append(character);
    used += width;
    return true;
  });
  fitted.append(columns - used, ' ');
  return fitted;
}

std::string PadToColumns(std::string_view text, std::size_t columns) {
  std::string padded(text);
  const std::size_t width = DisplayWidth(text);
  if (width < columns) padded.append(columns - width, ' ');
  return padded;
}

}  // namespace tandrel::host
