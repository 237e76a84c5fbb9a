/* SPDX-License-Identifier: BSD-3-Clause */
// A program's output line by line, for tests that check each line.
#pragma once

#include <string>
#include <vector>

namespace tandrel::test {

// The lines of text without their '\n'; a last line without one counts too.
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace tandrel::test
