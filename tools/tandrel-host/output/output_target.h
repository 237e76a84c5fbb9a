/* SPDX-License-Identifier: BSD-3-Clause */
// Where an encoded stream goes, decided once per track before anything is
// encoded. The plug-in always writes a hidden temporary file; what happens to
// its bytes depends on what stands at OUTPUT:
// - nothing, or a regular file (an empty one, or an Ogg stream, unless the
//   user forces the replacement): the temporary file is made beside it, synced
//   to disk and renamed over it when complete. A replaced file keeps its
//   owner and group (where the program may set them) and its mode bits; one
//   the user could not write, or could not replace, is refused up front;
// - a symbolic link: the same, for the file the link points to; the link stays;
// - a FIFO or a character device (a terminal, a null device), or "-" for
//   standard output: opened before the encoding starts and fed while the
//   stream is written (see stream_forwarder.h); never renamed over;
// - anything else (a socket, a block device, a directory) is refused before
//   anything is created.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "common/failure.h"
#include "output/output_directory.h"
#include "output/output_path.h"
#include "output/stream_forwarder.h"
#include "output/temporary_file.h"

namespace tandrel::host {

struct OutputTarget {
  enum class Kind { kFile, kDevice, kStandardOutput };
  Kind kind = Kind::kFile;
  std::string name;  // as the user gave it
  std::string path;  // kFile: the file to create or replace; kDevice: the FIFO or device
  bool exists = false;
  struct stat existing {};  // what stands at path, when it exists
  // kFile: path's directory, opened when the target was resolved; the file
  // is made, examined and replaced through it (see output_directory.h).
  std::shared_ptr<const OutputDirectory> directory;
};

// When an existing file may be replaced: an empty file or an Ogg stream
// always; anything else (most likely an input named by mistake) only when
// forced. advice: added to the refusal, e.g. how to encode several files.
struct ReplaceRule {
  bool force = false;
  std::string advice;
};

// Decides what to do with output. Returns nothing, or why output cannot be
// written (nothing has been touched then).
MaybeFailure ResolveOutputTarget(const std::string& output, OutputTarget* target);

// Nothing when the rule lets the target's existing file be replaced, else
// the refusal, which says how to replace it all the same.
MaybeFailure CheckReplaceRule(const OutputTarget& target, const ReplaceRule& rule);

// True when the target is the very file at input (which the output would destroy).
bool TargetIsFile(const OutputTarget& target, const std::string& input);

// True for the kinds that are fed while the stream is encoded.
bool IsStreamTarget(const OutputTarget& target);

// A path whose directory and name the temporary file is made from: beside
// the file for kFile, in $TMPDIR (else /tmp) for the other kinds.
std::string TemporaryBaseFor(const OutputTarget& target);

// Opens a stream target for writing, and the forwarder that feeds it:
// standard output as it is (it stays open), a FIFO or device by its path
// (the forwarder closes it). A FIFO without a reader is waited for; the
// wait ends when the user stops the program (null with *interrupted set).
// Null and *error when it cannot be opened.
std::unique_ptr<StreamForwarder> OpenStreamTarget(const OutputTarget& target, bool* interrupted,
                                                  Failure* error);

// Gives the complete temporary file the old file's owner, group and mode
// bits, syncs it to disk and renames it over the kFile target, in the
// target's directory (then it is released). A directory no longer at its
// path (moved away, a link put in its place) gets no new file: the failure
// says so, and the temporary file stays to be removed. Returns nothing, or
// what failed.
MaybeFailure ReplaceWithFinished(const OutputTarget& target, TemporaryFile* temporary);

}  // namespace tandrel::host
