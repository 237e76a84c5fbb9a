/* SPDX-License-Identifier: BSD-3-Clause */
// The tags of an input, read with TagLib whatever the decoder: ID3v1, ID3v2
// and APEv2 (MP3), Xiph comments (Ogg Vorbis, Ogg FLAC, Opus, FLAC), RIFF
// INFO and ID3v2 (WAV), ID3v2 and the text chunks (AIFF). The four fields
// the plug-in writes come from here, and every other field is named, so that
// nothing a file holds is dropped without a word.
#pragma once

#include <string>

#include "input/file_tags.h"

namespace tandrel::host {

// The tags of the seekable file fd (left where it is; read with pread), whose
// first bytes are head.
FileTags ReadFileTags(int fd, const std::string& head);

// The tags found in the first bytes of a pipe, all that is known of it before
// its audio is read: those a format stores before its audio.
FileTags ReadLeadingTags(const std::string& head);

}  // namespace tandrel::host
