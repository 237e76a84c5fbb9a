/* SPDX-License-Identifier: BSD-3-Clause */
// What can be told of an input before it is read, without side effects: a
// regular file is looked at with stat and its first bytes (and, for Ogg, its
// last page); a pipe, a FIFO or standard input is never read, since whatever
// a look took from it would be gone for the reader.
#pragma once

#include <cstdint>
#include <string>

#include "input/frame_source.h"

namespace tandrel::host {

struct InputProbe {
  bool exists = false;       // something stands at the path
  bool regularFile = false;  // else a pipe, a device, ...: read only when it is encoded
  // Frames at the input's own rate as its header gives them, or kUnknownFrames.
  int64_t frames = kUnknownFrames;
  int rate = 0;  // 0 when not known
};

// Never blocks and never consumes: a path that is not a regular file (a FIFO,
// a device, "-", a missing file) is left unopened.
InputProbe ProbeInput(const std::string& path);

}  // namespace tandrel::host
