/* SPDX-License-Identifier: BSD-3-Clause */
// MP3 (and MPEG layer I and II) inputs read with libmpg123 to their last frame. libsndfile reads MP3
// through the same library but stops at the length it estimates, which for
// a variable bit rate file without a Xing/LAME header is far too short; an
// MP3's length is only an estimate, so it is never held against the file.
#pragma once

#include <memory>
#include <string>

#include "audio_file.h"

namespace tandrel::host {

// True when the seekable file fd, whose first bytes are head (ReadHead),
// starts (after an ID3v2 tag, if any) with an MPEG audio frame of layer I,
// II or III.
bool LooksLikeMp3(int fd, const std::string& head);

// Opens the seekable fd, which the file takes over. Null with *error set when
// it cannot be decoded or its channels or rate are not usable.
std::unique_ptr<AudioFile> OpenMp3(int fd, const std::string& name, Failure* error);

}  // namespace tandrel::host
