/* SPDX-License-Identifier: BSD-3-Clause */
// MP3 (and MPEG layer I and II) inputs read with libmpg123 to their last frame. libsndfile reads MP3
// through the same library but stops at the length it estimates, which for
// a variable bit rate file without a Xing/LAME header is far too short; an
// MP3's length is only an estimate, so it is never held against the file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/owned_descriptor.h"
#include "input/audio_file.h"

namespace tandrel::host {

// The bytes of an ID3v2 tag at the start of head (its header, its size
// and a footer if it has one), or 0.
std::size_t Id3Length(const std::string& head);

// True when the seekable file fd, whose first bytes are head (ReadHead),
// starts (after an ID3v2 tag, if any) with an MPEG audio frame of layer I,
// II or III.
bool LooksLikeMp3(int fd, const std::string& head);

// As LooksLikeMp3, for the first bytes of a pipe: false when head ends
// before the frame would start.
bool HeadLooksLikeMp3(const std::string& head);

// Opens the seekable fd, which the file takes over. Null with *error set when
// it cannot be decoded or its channels or rate are not usable.
std::unique_ptr<AudioFile> OpenMp3(OwnedDescriptor fd, const std::string& name, Failure* error);

// Opens the pipe fd, which the file takes over, whose first bytes head were
// already read from it: libmpg123 is handed them, then the rest of the pipe.
std::unique_ptr<AudioFile> OpenMp3Stream(OwnedDescriptor fd, std::string head, const std::string& name,
                                         Failure* error);

}  // namespace tandrel::host
