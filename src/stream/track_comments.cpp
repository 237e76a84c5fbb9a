// SPDX-License-Identifier: BSD-3-Clause
#include "stream/track_comments.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "text/utf8.h"

namespace tandrel::stream {
namespace {

constexpr const char kTitleTag[] = "title";
constexpr const char kArtistTag[] = "artist";
constexpr const char kAlbumTag[] = "album";
constexpr const char kTrackNumberTag[] = "tracknumber";

// The converted text lives in a plain stack array, so when memory runs out inside
// vorbis_comment_add_tag and the call jumps back to StreamMemory::Run, no destructor is skipped
// here.
bool AddComment(vorbis_comment* comments, const char* tag, std::string_view field) {
  char text[kCommentTextCapacity];
  std::size_t length = 0;
  if (!ToCommentText(field, text, sizeof text, &length)) return false;
  vorbis_comment_add_tag(comments, tag, text);
  return true;
}

}  // namespace

std::string_view FieldText(const char* field, std::size_t width) {
  const char* end = std::find(field, field + width, '\0');
  return std::string_view(field, static_cast<std::size_t>(end - field));
}

bool ToCommentText(std::string_view text, char* comment, std::size_t capacity, std::size_t* length) {
  if (capacity == 0) return false;
  if (utf8::IsValid(text)) {
    // Equality is refused too, since the terminator needs a byte: with a capacity of 10, nine
    // bytes of text fit and ten do not.
    if (text.size() >= capacity) return false;
    std::memcpy(comment, text.data(), text.size());
    *length = text.size();
  } else if (!platform::AnsiToUtf8(text.data(), text.size(), comment, capacity - 1, length)) {
    return false;
  }
  comment[*length] = '\0';
  return true;
}

// The index is widened before 1 is added, so 255 becomes 256 instead of wrapping to 0. Its three
// digits and the NUL fill TrackNumber::text exactly.
TrackNumber TrackNumberText(std::uint8_t trackIndex) {
  TrackNumber number{};
  (void)std::snprintf(number.text, sizeof number.text, "%u", static_cast<unsigned>(trackIndex) + 1u);
  return number;
}

// Stops at the first text that cannot be converted; comments added before it stay in the list for
// the caller to clear. An empty field counts as valid UTF-8 and is added with an empty value.
bool AddTrackComments(const TrackInfo& track, vorbis_comment* comments) {
  return AddComment(comments, kTitleTag, FieldText(track.title, sizeof track.title)) &&
         AddComment(comments, kArtistTag, FieldText(track.artist, sizeof track.artist)) &&
         AddComment(comments, kAlbumTag, FieldText(track.album, sizeof track.album)) &&
         AddComment(comments, kTrackNumberTag, TrackNumberText(track.trackIndex).text);
}

}  // namespace tandrel::stream
