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

  // Every field the file holds, the four above among them, by the names of
  // the Vorbis comment conventions ("DATE", "ALBUMARTIST",
  // "REPLAYGAIN_TRACK_GAIN") as TagLib's property map gives them (by name;
  // a format's own chunks after them), one value each: a field with two
  // values comes twice, in their order. Values are UTF-8.
  std::vector<std::pair<std::string, std::string>> fields;
  // The front cover, else the first picture, as a FLAC picture block (what
  // a METADATA_BLOCK_PICTURE comment holds before base64); empty for none.
  std::string picture;
  int pictureCount = 0;
  // What the file holds that has no form in a Vorbis comment (binary
  // frames and the like), by name.
  std::vector<std::string> unmapped;
};

}  // namespace tandrel::host
