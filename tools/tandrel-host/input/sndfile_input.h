/* SPDX-License-Identifier: BSD-3-Clause */
// Inputs read with libsndfile: WAV, AIFF, AU, FLAC and whatever else it
// reads. A WAV, AIFF or AU header that gives the audio less room than the
// samples that follow it (a size of 0, or one that stops short of the end
// with no chunk after it) is read through a view of the file whose size field
// says the truth, so that libsndfile, which stops at the declared length,
// reads every sample.
#pragma once

#include <memory>
#include <string>

#include "common/owned_descriptor.h"
#include "input/audio_file.h"

namespace tandrel::host {

// Opens fd, which the file takes over. seekable: a file, else a pipe read as
// it arrives; head: its first bytes (ReadHead of a file, the peek of a
// pipe). Null with *error set when libsndfile cannot read it (then
// *unknown, when given, is set and the failure's detail is libsndfile's
// cause alone) or when its channels or rate are not usable.
std::unique_ptr<AudioFile> OpenWithSndfile(OwnedDescriptor fd, bool seekable, const std::string& head,
                                           const std::string& name, Failure* error, bool* unknown = nullptr);

}  // namespace tandrel::host
