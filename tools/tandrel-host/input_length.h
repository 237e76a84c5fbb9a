// How long an input file says it is. libsndfile trims the length of a WAV,
// AIFF or AU file whose data is cut short to what the file holds, and gives
// a cut Ogg file no length at all; these read the container's own header (or
// its last page) so that a truncated file is recognised as one.
#pragma once

#include <sndfile.h>

#include <cstdint>

namespace tandrel::host {

// Frames the header of the seekable file fd declares: for WAV, AIFF and AU
// the length of the data chunk in frames (scaled from what libsndfile found
// in the part that is there), else what libsndfile reports. kUnknownFrames
// when the header leaves the length open.
int64_t DeclaredFrames(int fd, const SF_INFO& info);

// For a seekable Ogg file: true when its last page is complete and marks the
// end of the stream, as every finished Ogg file's does.
bool OggFileEndsCleanly(int fd);

}  // namespace tandrel::host
