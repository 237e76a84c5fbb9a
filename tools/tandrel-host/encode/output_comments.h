/* SPDX-License-Identifier: BSD-3-Clause */
// The comments an output carries beyond the four the plug-in writes: every
// field of the input's tags, the chosen title, artist, album and track
// number first, then the rest in the order the input's tags are read, a
// field with several values once per value, and the front cover as METADATA_BLOCK_PICTURE.
// No empty field, and no track number the input and the command line did
// not give.
#pragma once

#include <string>
#include <vector>

#include "file_tags.h"
#include "track_tags.h"

namespace tandrel::host {

// "NAME=value" each. chosen: the four texts picked from the command line,
// the tags and the file name; fileTags: everything the input holds. What
// still cannot be carried is said in *notes (one note per kind of loss).
std::vector<std::string> OutputComments(const TrackTags& chosen, const TagOverrides& overrides,
                                        const FileTags& fileTags, std::vector<std::string>* notes);

// True for a field name a Vorbis comment can hold: printable ASCII but '='.
bool IsCommentFieldName(const std::string& name);

}  // namespace tandrel::host
