/* SPDX-License-Identifier: BSD-3-Clause */
// The plug-in's record of a track, filled from the chosen tags: each text
// fitted into its field.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "input/track_tags.h"

namespace tandrel::host {

// The longest prefix of text of at most maxBytes bytes that does not end
// inside a UTF-8 sequence.
std::string TruncateUtf8(const std::string& text, std::size_t maxBytes);

// Fills the host record from tags. Texts too long for their field are cut at
// a character boundary; one note per cut field is appended to *notes.
TrackInfo MakeTrackInfo(const TrackTags& tags, std::vector<std::string>* notes);

}  // namespace tandrel::host
