// SPDX-License-Identifier: BSD-3-Clause
#include "output_comments.h"

#include <taglib/tbytevector.h>

#include <algorithm>
#include <optional>

#include "stream/utf8.h"

namespace tandrel::host {
namespace {

constexpr char kPictureField[] = "METADATA_BLOCK_PICTURE";

// "A, B and C"
std::string ListOf(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

void AddDistinct(const std::string& name, std::vector<std::string>* names) {
  if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
}

// The four fields the plug-in has, as it names them, and whether the
// command line set the field (the file's values of it are then not carried).
struct ChosenField {
  const char* key;   // the input's name for it
  const char* name;  // the output's
  std::string value;  // UTF-8
  bool overridden;
};

// The track number as the output carries it: the command line's, else the
// file's own text before any "/total", or none at all.
std::optional<std::string> TrackNumberText(const TagOverrides& overrides, const FileTags& fileTags) {
  if (overrides.trackNumber) return std::to_string(*overrides.trackNumber);
  const std::string number = fileTags.trackNumber.substr(0, fileTags.trackNumber.find('/'));
  if (number.empty()) return std::nullopt;
  return number;
}

// A text of the host record as the plug-in would carry it: UTF-8 as it is,
// anything else read as Windows-1252.
std::string Utf8Of(const std::string& text) {
  return utf8::IsValid(text) ? text : utf8::Windows1252ToUtf8(text);
}

bool HasField(const FileTags& fileTags, const std::string& key) {
  return std::any_of(fileTags.fields.begin(), fileTags.fields.end(),
                     [&](const auto& field) { return field.first == key; });
}

}  // namespace

bool IsCommentFieldName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return c >= 0x20 && c <= 0x7D && c != '=';
  });
}

std::vector<std::string> OutputComments(const TrackTags& chosen, const TagOverrides& overrides,
                                        const FileTags& fileTags, std::vector<std::string>* notes) {
  const ChosenField four[] = {
      {"TITLE", "title", Utf8Of(chosen.title), overrides.title.has_value()},
      {"ARTIST", "artist", Utf8Of(chosen.artist), overrides.artist.has_value()},
      {"ALBUM", "album", Utf8Of(chosen.album), overrides.album.has_value()},
  };
  std::vector<std::string> comments;
  for (const ChosenField& field : four) {
    if (!field.value.empty()) comments.push_back(std::string(field.name) + "=" + field.value);
    if (field.overridden) continue;
    // The chosen value is the field's first (see tag_reader.cpp); the
    // file's other values of it follow as repeated fields.
    bool first = true;
    for (const auto& [key, value] : fileTags.fields) {
      if (key != field.key) continue;
      if (!first) comments.push_back(std::string(field.name) + "=" + value);
      first = false;
    }
  }
  const std::optional<std::string> trackNumber = TrackNumberText(overrides, fileTags);
  if (trackNumber) comments.push_back("tracknumber=" + *trackNumber);

  std::vector<std::string> unnamed;
  bool trackNumberSeen = false;
  for (const auto& [key, value] : fileTags.fields) {
    const bool chosenField = std::any_of(std::begin(four), std::end(four),
                                         [&](const ChosenField& field) { return key == field.key; });
    if (chosenField) continue;
    if (key == "TRACKNUMBER") {
      // "3/12": the total goes on in its own field, unless the file has one.
      const std::size_t slash = value.find('/');
      if (!trackNumberSeen && slash != std::string::npos && slash + 1 < value.size() &&
          !HasField(fileTags, "TRACKTOTAL")) {
        comments.push_back("TRACKTOTAL=" + value.substr(slash + 1));
      }
      trackNumberSeen = true;
      continue;
    }
    if (!IsCommentFieldName(key)) {
      AddDistinct(key, &unnamed);
      continue;
    }
    comments.push_back(key + "=" + value);
  }
  if (!fileTags.picture.empty()) {
    const TagLib::ByteVector block(fileTags.picture.data(), static_cast<unsigned int>(fileTags.picture.size()));
    const TagLib::ByteVector text = block.toBase64();
    comments.push_back(std::string(kPictureField) + "=" + std::string(text.data(), text.size()));
  }

  std::vector<std::string> unmapped;
  for (const std::string& name : fileTags.unmapped) AddDistinct(name, &unmapped);
  if (!unmapped.empty()) {
    notes->push_back(std::string(unmapped.size() == 1 ? "its tag " : "its tags ") + ListOf(unmapped) +
                     " cannot be carried: a Vorbis comment has no form for " +
                     (unmapped.size() == 1 ? "it" : "them"));
  }
  if (!unnamed.empty()) {
    notes->push_back(std::string(unnamed.size() == 1 ? "its tag " : "its tags ") + ListOf(unnamed) +
                     " cannot be carried: a Vorbis comment's field name is printable ASCII without '='");
  }
  if (fileTags.pictureCount > 1) {
    const int left = fileTags.pictureCount - 1;
    notes->push_back("of its " + std::to_string(fileTags.pictureCount) +
                     " pictures only the front cover (or else the first) is carried; " + std::to_string(left) +
                     (left == 1 ? " is" : " are") + " left out");
  }
  return comments;
}

}  // namespace tandrel::host
