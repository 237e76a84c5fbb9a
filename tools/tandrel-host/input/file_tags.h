/* SPDX-License-Identifier: BSD-3-Clause */
// The tags found in an input file, as the reading side hands them over.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tandrel::host {

// Empty when absent.
struct FileTags {
  std::string title;
  std::string artist;
  std::string album;
  std::string trackNumber;
  // Tags the plug-in has no field for (date, genre, comment, ...): name and text.
  std::vector<std::pair<std::string, std::string>> others;
};

}  // namespace tandrel::host
