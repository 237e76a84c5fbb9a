/* SPDX-License-Identifier: BSD-3-Clause */
// The four texts a track is encoded with, chosen from the command line, the
// input file's own tags and the file name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "input/file_tags.h"

namespace tandrel::host {

// What the user gave on the command line; these win over the file's tags.
struct TagOverrides {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<int> trackNumber;  // 1 to 256
};

struct TrackTags {
  std::string title;
  std::string artist;
  std::string album;
  int trackNumber = 1;  // 1 to 256
};

constexpr int kFirstTrackNumber = 1;
constexpr int kLastTrackNumber = 256;

// The command line first, then the file's tags; the title falls back to the
// file name without directory and extension, the track number to 1. What of
// the file's tags the plug-in cannot carry is said in *notes: a track number
// outside 1 to 256 (one note), the tags it has no field for (one note).
TrackTags ChooseTags(const TagOverrides& overrides, const FileTags& fileTags, const std::string& inputPath,
                     std::vector<std::string>* notes);

// The track number in a tag such as "7" or "7/12", or nothing when it does
// not start with a number from 1 to 256.
std::optional<int> ParseTrackNumber(const std::string& text);

}  // namespace tandrel::host
