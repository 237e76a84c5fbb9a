// SPDX-License-Identifier: BSD-3-Clause
#include "encode/track_record.h"

#include <cstring>

#include "text/utf8.h"

namespace tandrel::host {
namespace {

// Copies text into a NUL-terminated field of width bytes, cut if needed.
void FillField(const char* name, const std::string& text, char* field, std::size_t width,
               std::vector<std::string>* notes) {
  // One byte is kept for the NUL, so width must be at least 1. With width 4, "abé" (4 bytes) may
  // take 3, which would split the é, so only "ab" is copied.
  const std::string fitted = TruncateUtf8(text, width - 1);
  if (fitted.size() < text.size()) {
    notes->push_back(std::string("the ") + name + " is longer than the " + std::to_string(width - 1) +
                     " bytes the plug-in takes; it was cut to " + std::to_string(fitted.size()) +
                     " bytes at a character boundary");
  }
  std::memcpy(field, fitted.data(), fitted.size());
  field[fitted.size()] = '\0';
}

}  // namespace

std::string TruncateUtf8(const std::string& text, std::size_t maxBytes) {
  return text.substr(0, utf8::CutAtCharacter(text, maxBytes));
}

TrackInfo MakeTrackInfo(const TrackTags& tags, std::vector<std::string>* notes) {
  // Zeroed first, because FillField writes just the text and its NUL: the rest of each field stays
  // zero.
  TrackInfo info{};
  FillField("title", tags.title, info.title, sizeof info.title, notes);
  FillField("artist", tags.artist, info.artist, sizeof info.artist, notes);
  FillField("album", tags.album, info.album, sizeof info.album, notes);
  // The record's index is 0 for kFirstTrackNumber; the cast keeps only the low 8 bits of the
  // difference.
  info.trackIndex = static_cast<uint8_t>(tags.trackNumber - kFirstTrackNumber);
  return info;
}

}  // namespace tandrel::host
