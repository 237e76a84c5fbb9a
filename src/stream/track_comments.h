/* SPDX-License-Identifier: BSD-3-Clause */
// The four Vorbis comments of a track, built from the host's TrackInfo.
#pragma once

#include <vorbis/codec.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "TandrelPlugIn.h"

namespace tandrel::stream {

// The text of one fixed-width field: up to its NUL, or the whole field when
// it holds none. Nothing outside the field is read.
std::string_view FieldText(const char* field, std::size_t width);

// Comment text for a field: valid UTF-8 (utf8::IsValid) byte for byte, anything else read as
// the host's ANSI code page and converted. False when out of memory.
bool ToCommentText(std::string_view text, std::string* comment);

// The track number as text: index + 1 in unsigned decimal, "1" to "256".
std::string TrackNumberText(std::uint8_t trackIndex);

// Adds "title", "artist", "album" and "tracknumber", in that order, to an
// initialised comment list. False when out of memory.
bool AddTrackComments(const TrackInfo& track, vorbis_comment* comments);

}  // namespace tandrel::stream
