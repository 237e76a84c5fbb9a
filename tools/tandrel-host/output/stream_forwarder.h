/* SPDX-License-Identifier: BSD-3-Clause */
// Feeds a stream target (standard output, a FIFO, a character device) while
// the plug-in writes its temporary file: the file's name is removed as soon
// as the stream is open, so nothing of it outlives the program, and every
// byte that has reached the file is passed on and its space given back (a
// hole punched where it was), so the file holds no more than what has not
// been sent yet, whatever the length of the track.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/owned_descriptor.h"
#include "output/comment_header.h"
#include "output/temporary_file.h"

namespace tandrel::host {

class StreamForwarder {
 public:
  // Feeds target, a FIFO or a device open for writing, which the forwarder
  // takes over and closes (Finish() tells a failed close). targetName: as
  // the user gave it, for the failures.
  StreamForwarder(OwnedDescriptor target, std::string targetName);
  // Feeds standard output, which stays open; targetName: "-".
  static std::unique_ptr<StreamForwarder> ToStandardOutput(std::string targetName);
  StreamForwarder(const StreamForwarder&) = delete;
  StreamForwarder& operator=(const StreamForwarder&) = delete;

  // Passes the stream on with these comments in its comment header (see
  // comment_header.h) instead of the plug-in's; call before Follow().
  void ReplaceComments(std::vector<std::string> comments);

  // Reads the adopted file the plug-in writes (temporary keeps it open, read-
  // write, for as long as the forwarder lives) and removes its name.
  // Nothing, or what failed.
  MaybeFailure Follow(TemporaryFile* temporary);

  // Passes on what the file has gained since the last call. Nothing, or
  // the failure, about the target and with the system's reason.
  MaybeFailure Forward();

  // The last bytes, then the target closed (standard output stays open).
  // Nothing, or what failed.
  MaybeFailure Finish();

  // Bytes passed on so far (the new comment header's among them).
  long long forwardedBytes() const;

  // False once the file system has said that it cannot punch holes: the
  // rest of the stream then stays in the file until the end.
  bool freesSentBytes() const { return punching_; }

 private:
  explicit StreamForwarder(std::string targetName);  // of standard output
  MaybeFailure GiveBack(long long end);

  int targetFd_;           // written to; -1 once closed
  OwnedDescriptor owned_;  // targetFd_ when the forwarder closes it; empty for standard output
  int fileFd_ = -1;  // owned by the TemporaryFile
  std::string targetName_;
  long long forwarded_ = 0;  // of the file
  long long sent_ = 0;       // to the target
  std::unique_ptr<CommentHeaderReplacer> replacer_;
  std::string renamed_;      // what the replacer made of the last piece
  long long punched_ = 0;  // bytes from the start that are a hole
  bool punching_ = true;
  std::vector<char> buffer_;
};

}  // namespace tandrel::host
