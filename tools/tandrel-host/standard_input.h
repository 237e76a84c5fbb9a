// Standard input as libsndfile can read it. From a pipe, WAV, AU and Ogg are
// read as they arrive (libsndfile reads their headers without seeking); any
// other format is first spooled to a temporary file, which is unlinked at
// once so that nothing is left behind however the program ends. A file
// redirected to standard input is read in place.
#pragma once

#include <string>

namespace tandrel::host {

struct StandardInput {
  int fd = -1;
  bool ownsFd = false;    // a spool file, closed with the audio file
  bool fromPipe = false;  // read as it arrives: its length is unknown
};

// Prepares standard input for reading. On failure returns false and sets
// *error to one sentence.
bool OpenStandardInput(StandardInput* input, std::string* error);

}  // namespace tandrel::host
