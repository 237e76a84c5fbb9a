/* SPDX-License-Identifier: BSD-3-Clause */
// Standard input, or a pipe named by a path (a FIFO, or a process
// substitution's /dev/fd/N), as the decoders can read it. The first bytes of
// a pipe are read once, to tell its format; its decoder is handed them, then
// the rest of the pipe. WAV, AU, Ogg Vorbis and MP3 are read as they arrive
// (their headers are read without seeking); any other format (AIFF and FLAC,
// whose headers libsndfile reads by seeking, Ogg Opus, whose length it reads
// from the last page, and MP3 after junk, which only a decoder that tries
// every format in turn can tell) is first spooled to a
// temporary file, which is unlinked at once so that nothing is left behind
// however the program ends.
// A file redirected to standard input is read in place.
#pragma once

#include <string>

#include "common/failure.h"
#include "common/owned_descriptor.h"

namespace tandrel::host {

struct StandardInput {
  int fd = -1;            // what is read: the caller's descriptor, or the spool's
  OwnedDescriptor spool;  // a spool file, which the audio file takes over; empty for the caller's
  bool fromPipe = false;  // read as it arrives
  std::string head;       // of a pipe: its first bytes, already read from fd
};

// Prepares standard input for reading. On failure returns false and sets
// *error.
bool OpenStandardInput(StandardInput* input, Failure* error);

// Prepares the pipe fd, which stays the caller's, for reading as standard
// input is read; name (the path as given) is the failure's subject. On
// failure returns false and sets *error.
bool OpenPipeInput(int fd, const std::string& name, StandardInput* input, Failure* error);

}  // namespace tandrel::host
