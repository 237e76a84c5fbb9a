// SPDX-License-Identifier: BSD-3-Clause
#include "input/track_tags.h"

#include <algorithm>
#include <cctype>

#include "common/path_names.h"

namespace tandrel::host {
namespace {

// Settles the four values a track is encoded with and collects notes on what is left behind. Each
// value is chosen by whether an override is present, not by whether it holds text, so an empty
// override still beats the file's tag. ChooseTags applies this through OverrideOr, then parses the
// file's track number only when no override gives one.
const std::string& OverrideOr(const std::optional<std::string>& chosen, const std::string& fallback) {
  return chosen.has_value() ? *chosen : fallback;
}

// "its tags DATE and GENRE cannot be carried: ...", each name once.
std::string UncarriedTagsNote(const FileTags& fileTags) {
  std::vector<std::string> distinct;
  for (const auto& other : fileTags.others) {
    // A linear search instead of a set keeps the names in the order the file gave them.
    if (std::find(distinct.begin(), distinct.end(), other.first) == distinct.end()) distinct.push_back(other.first);
  }
  std::string names;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    // Three names come out as "DATE, GENRE and COMMENT".
    if (i > 0) names += i + 1 == distinct.size() ? " and " : ", ";
    names += distinct[i];
  }
  const bool one = distinct.size() == 1;
  return std::string(one ? "its tag " : "its tags ") + names +
         " cannot be carried: the plug-in writes only title, artist, album and track number";
}

}  // namespace

std::optional<int> ParseTrackNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  int number = 0;
  std::size_t digits = 0;
  // Stopping after four digits keeps number at 9999 or less, so it cannot overflow.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 4; ++i, ++digits) {
    number = number * 10 + (text[i] - '0');
  }
  // A fifth digit refuses the text: "0007" gives 7, "00007" nothing. Other trailing text is
  // ignored, so "7/12" gives 7.
  if (digits == 0 || (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))))
    return std::nullopt;
  if (number < kFirstTrackNumber || number > kLastTrackNumber) return std::nullopt;
  return number;
}

TrackTags ChooseTags(const TagOverrides& overrides, const FileTags& fileTags, const std::string& inputPath,
                     std::vector<std::string>* notes) {
  TrackTags tags;
  tags.title = OverrideOr(overrides.title, fileTags.title);
  // A title overridden with empty text stays empty.
  if (!overrides.title.has_value() && tags.title.empty()) tags.title = Stem(inputPath);
  tags.artist = OverrideOr(overrides.artist, fileTags.artist);
  tags.album = OverrideOr(overrides.album, fileTags.album);
  if (overrides.trackNumber.has_value()) {
    // Taken as given, with no range check here.
    tags.trackNumber = *overrides.trackNumber;
  } else {
    const std::optional<int> fromFile = ParseTrackNumber(fileTags.trackNumber);
    tags.trackNumber = fromFile.value_or(kFirstTrackNumber);
    // An absent track number becomes 1 without a note; "0" or "300" also becomes 1, but is
    // reported.
    if (!fromFile.has_value() && !fileTags.trackNumber.empty()) {
      notes->push_back("its track number '" + fileTags.trackNumber + "' cannot be carried (the plug-in takes " +
                       std::to_string(kFirstTrackNumber) + " to " + std::to_string(kLastTrackNumber) +
                       "); the output is track " + std::to_string(kFirstTrackNumber) +
                       " (choose one with --track N)");
    }
  }
  if (!fileTags.others.empty()) notes->push_back(UncarriedTagsNote(fileTags));
  return tags;
}

}  // namespace tandrel::host
