#include "stream/track_comments.h"

#include <algorithm>
#include <new>

#include "platform/platform.h"

namespace tandrel::stream {
namespace {

constexpr const char kTitleTag[] = "title";
constexpr const char kArtistTag[] = "artist";
constexpr const char kAlbumTag[] = "album";
constexpr const char kTrackNumberTag[] = "tracknumber";

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at text[0], or 0 if there is none.
std::size_t SequenceLength(const unsigned char* text, std::size_t left) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char lowest = 0x80;  // bounds of the second byte
  unsigned char highest = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lowest = 0xA0;   // overlong
    if (lead == 0xED) highest = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lowest = 0x90;   // overlong
    if (lead == 0xF4) highest = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (left < length) return 0;
  if (text[1] < lowest || text[1] > highest) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(text[i])) return 0;
  }
  return length;
}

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

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = SequenceLength(bytes + i, text.size() - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool ToCommentText(std::string_view text, std::string* comment) {
  if (IsValidUtf8(text)) {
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
