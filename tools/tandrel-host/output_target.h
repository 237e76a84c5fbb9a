// Where a finished stream goes. The plug-in always writes a hidden temporary
// file; what happens to that file depends on what stands at OUTPUT:
// - nothing, or a regular file: the temporary file is made beside it, synced
//   to disk and renamed over it (a replaced file keeps its permission bits);
// - a symbolic link: the same, for the file the link points to; the link stays;
// - a FIFO or a character device (a terminal, a null device): it is opened for
//   writing and fed from the temporary file, and is never renamed over;
// - "-": standard output, fed the same way;
// - anything else (a socket, a block device, a directory) is refused before
//   anything is created.
#pragma once

#include <sys/types.h>

#include <string>

#include "output_path.h"

namespace tandrel::host {

struct OutputTarget {
  enum class Kind { kFile, kDevice, kStandardOutput };
  Kind kind = Kind::kFile;
  std::string name;  // as the user gave it
  std::string path;  // kFile: the file to create or replace; kDevice: the FIFO or device
  bool replacesFile = false;
  mode_t permissions = 0;  // of the replaced file
};

// Decides what to do with output. Returns an empty string, or one sentence
// saying why output cannot be written (nothing has been touched then).
std::string ResolveOutputTarget(const std::string& output, OutputTarget* target);

// A path whose directory and name the temporary file is made from: beside
// the file for kFile, in $TMPDIR (else /tmp) for the other kinds.
std::string TemporaryBaseFor(const OutputTarget& target);

// Hands the finished temporary file to the target and removes it (for kFile
// by renaming it over the target). Returns an empty string, or one sentence;
// *interrupted is set when the user stopped the wait for a FIFO's reader.
std::string DeliverOutput(const OutputTarget& target, const std::string& temporary, bool* interrupted);

}  // namespace tandrel::host
