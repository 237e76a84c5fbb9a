/* SPDX-License-Identifier: BSD-3-Clause */
// The four texts a track is encoded with, chosen from the command line, the
// input file's own tags and the file name, and fitted into the host record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "file_tags.h"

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

// The longest prefix of text of at most maxBytes bytes that does not end
// inside a UTF-8 sequence.
std::string TruncateUtf8(const std::string& text, std::size_t maxBytes);

// Fills the host record from tags. Texts too long for their field are cut at
// a character boundary; one note per cut field is appended to *notes.
TrackInfo MakeTrackInfo(const TrackTags& tags, std::vector<std::string>* notes);

}  // namespace tandrel::host
