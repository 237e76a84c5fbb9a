/* SPDX-License-Identifier: BSD-3-Clause */
// Names as a terminal shows them: how many columns a text takes (a Japanese
// character two, a combining accent none), padding and cutting by columns
// rather than bytes, and control characters written as escapes so that a
// name with a newline or an escape sequence stays on its row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tandrel::host {

// The name with every control character (C0, DEL, C1) and every byte that is
// not part of well-formed UTF-8 written as an escape: "\n", "\t", "\r",
// otherwise "\x1b" style. Everything else stays as it is.
std::string EscapeForTerminal(std::string_view name);

// Columns the text takes on a terminal: the characters' display widths
// (wcwidth in a UTF-8 locale, whatever locale the process runs in). A byte
// that is not UTF-8, or a character without a width, counts as one column.
std::size_t DisplayWidth(std::string_view text);

// The text padded with spaces to exactly columns, or cut at a character
// boundary to fit them (a wide character that would cross the edge is left
// out and its place padded).
std::string FitToColumns(std::string_view text, std::size_t columns);

// The text padded with spaces to at least columns; never cut.
std::string PadToColumns(std::string_view text, std::size_t columns);

}  // namespace tandrel::host
