/* SPDX-License-Identifier: BSD-3-Clause */
// Ogg Vorbis inputs read with libvorbisfile, every link of a chained file
// (several streams one after the other, as a radio recording or joined
// tracks give) one after the other as one track: libsndfile stops after the
// first link. Links at another rate than the first are converted to the
// first one's rate as they are read; mono links are doubled onto both
// channels, links of three to eight channels mixed down to stereo in the
// order Vorbis gives their channels.
#pragma once

#include <memory>
#include <string>

#include "common/owned_descriptor.h"
#include "input/audio_file.h"

namespace tandrel::host {

// Opens fd, which the file takes over. seekable: a file (its length and the
// last page are checked), else a pipe read as it arrives. Null with *error
// set when it is not Ogg Vorbis or a link cannot be encoded.
// initial: the bytes of a pipe already read from fd, its first ones.
std::unique_ptr<AudioFile> OpenVorbisChain(OwnedDescriptor fd, bool seekable, const std::string& name,
                                           Failure* error, const std::string& initial = {});

}  // namespace tandrel::host
