/* SPDX-License-Identifier: BSD-3-Clause */
// What became of one track: the encoder fills it, the reports print it.
// Here, below both, so that the reports need no encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/failure.h"

namespace tandrel::host {

struct TrackOutcome {
  enum class Status { kDone, kFailed, kInterrupted, kNotStarted };  // kNotStarted: a batch stopped first
  Status status = Status::kFailed;
  Failure failure;               // what failed, or why it stopped
  std::vector<std::string> notes;  // for the user, in the order they arose (the caller prints them)
  int64_t frames = 0;            // frames given to the plug-in
  long long bytes = 0;           // size of the output file
  int64_t clippedSamples = 0;    // samples past full scale, clipped to 16 bits
  int64_t convertedSamples = 0;  // samples converted from float to 16 bits
  double elapsedSeconds = 0.0;
  // kFailed for want of a resource the system shares out, which fewer
  // tracks at once may leave enough of: EMFILE, ENFILE or ENOMEM; else 0.
  int shortage = 0;
};

}  // namespace tandrel::host
