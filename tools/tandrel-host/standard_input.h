// Standard input as the decoders can read it. From a pipe, WAV, AU and Ogg
// are read as they arrive (their headers are read without seeking); any
// other format is first spooled to a temporary file, which is unlinked at
// once so that nothing is left behind however the program ends. A file
// redirected to standard input is read in place.
#pragma once

#include <string>

namespace tandrel::host {

struct StandardInput {
  int fd = -1;
  bool ownsFd = false;    // a spool file, closed with the audio file
  bool fromPipe = false;  // read as it arrives
  std::string head;       // of a pipe: its first bytes, still to be read
};

// Prepares standard input for reading. On failure returns false and sets
// *error to one sentence.
bool OpenStandardInput(StandardInput* input, std::string* error);

}  // namespace tandrel::host
