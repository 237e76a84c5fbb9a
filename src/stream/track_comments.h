/* SPDX-License-Identifier: BSD-3-Clause */
// The four Vorbis comments of a track, built from the host's TrackInfo.
#pragma once

#include <vorbis/codec.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TandrelPlugIn.h"

namespace tandrel::stream {

// Room for the comment text of any field, terminator included: a field's
// bytes become at most three bytes of UTF-8 each (a single-byte or
// double-byte code page gives at most one UTF-16 unit per byte, and a unit
// takes at most three bytes).
constexpr std::size_t kWidestTrackField = sizeof(TrackInfo::artist);
constexpr std::size_t kCommentTextCapacity = 3 * kWidestTrackField + 1;
static_assert(kWidestTrackField >= sizeof(TrackInfo::title) && kWidestTrackField >= sizeof(TrackInfo::album),
              "the artist field is the widest");

// The text of one fixed-width field: up to its NUL, or the whole field when
// it holds none. Nothing outside the field is read.
std::string_view FieldText(const char* field, std::size_t width);

// Comment text for a field into comment (capacity bytes, NUL-terminated):
// valid UTF-8 (utf8::IsValid) byte for byte, anything else read as the host's
// ANSI code page and converted. Returns the length, or false when the text
// cannot be converted or its UTF-8 form does not fit.
bool ToCommentText(std::string_view text, char* comment, std::size_t capacity, std::size_t* length);

// The track number as text: index + 1 in unsigned decimal, "1" to "256".
struct TrackNumber {
  char text[4];
};
TrackNumber TrackNumberText(std::uint8_t trackIndex);

// Adds "title", "artist", "album" and "tracknumber", in that order, to an
// initialised comment list. False when a text cannot be converted.
bool AddTrackComments(const TrackInfo& track, vorbis_comment* comments);

}  // namespace tandrel::stream
