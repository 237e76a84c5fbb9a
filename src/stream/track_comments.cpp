// SPDX-License-Identifier: BSD-3-Clause
#include "stream/track_comments.h"

#include <algorithm>
#include <new>

#include "platform/platform.h"
#include "stream/utf8.h"

namespace tandrel::stream {
namespace {

constexpr const char kTitleTag[] = "title";
constexpr const char kArtistTag[] = "artist";
constexpr const char kAlbumTag[] = "album";
constexpr const char kTrackNumberTag[] = "tracknumber";

bool AddComment(vorbis_comment* comments, const char* tag, std::string_view field) {
  std::string text;
  if (!ToCommentText(field, &text)) return false;
  vorbis_comment_add_tag(comments, tag, text.c_str());
  return true;
}

}  // namespace

std::string_view FieldText(const char* field, std::size_t width) {
  const char* end = std::find(field, field + width, '\0');
  return std::string_view(field, static_cast<std::size_t>(end - field));
}

bool ToCommentText(std::string_view text, std::string* comment) {
  if (utf8::IsValid(text)) {
    try {
      comment->assign(text.data(), text.size());
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return platform::AnsiToUtf8(text.data(), text.size(), comment);
}

std::string TrackNumberText(std::uint8_t trackIndex) {
  return std::to_string(static_cast<unsigned>(trackIndex) + 1u);
}

bool AddTrackComments(const TrackInfo& track, vorbis_comment* comments) {
  try {
    return AddComment(comments, kTitleTag, FieldText(track.title, sizeof track.title)) &&
           AddComment(comments, kArtistTag, FieldText(track.artist, sizeof track.artist)) &&
           AddComment(comments, kAlbumTag, FieldText(track.album, sizeof track.album)) &&
           AddComment(comments, kTrackNumberTag, TrackNumberText(track.trackIndex));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace tandrel::stream
