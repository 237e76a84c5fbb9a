/* SPDX-License-Identifier: BSD-3-Clause */
// The hidden file a track is written to before it takes its output's name:
// ".NAME.tandrel-XXXXXX" beside the output (in $TMPDIR for a stream target).
//
// The name is made with mkstemp; the plug-in then clears it and creates its
// own file there. Once it has, Adopt() opens that file read-write, never
// through a link, checks that it is the regular file of this user that
// stands at the name, and locks it (flock). The run holds that lock for as
// long as the file lives, so a later run can tell the file of a run that was
// killed (its lock is free) from the file of one that is still writing.
//
// Between Reserve() and Adopt() the file is not locked yet: for that short
// time the run holds a shared lock on the directory, and the removal of
// abandoned files needs the exclusive one. So two runs at once never remove
// each other's files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "common/failure.h"

namespace tandrel::host {

class TemporaryFile {
 public:
  // Reserves a new name beside base (a path: the name is made from its file
  // name, cut to what the directory allows). Null and *error (one sentence
  // about the directory, with the system's reason) when none can be made.
  static std::unique_ptr<TemporaryFile> Reserve(const std::string& base, Failure* error);

  // Removes the file, unless it took another name or was removed already;
  // only what is still this run's file is removed (never a link put in its place).
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }

  // Takes over the file the plug-in created at path(). Nothing, or what failed.
  MaybeFailure Adopt();

  // The adopted file, open read-write and locked; -1 before Adopt().
  int fd() const { return fd_; }

  // Removes the name (the descriptor keeps the file alive). True when
  // nothing of this run is left there; false, with errno set, when it could
  // not be removed or something that is not this run's file stands there.
  bool Unlink();

  // The file has taken its final name: nothing is left to remove.
  void Release() { named_ = false; }

 private:
  TemporaryFile(std::string path, int placeholderFd, int directoryFd)
      : path_(std::move(path)), placeholderFd_(placeholderFd), directoryFd_(directoryFd) {}
  bool IsOurs(const struct stat& named) const;

  std::string path_;
  int placeholderFd_;  // mkstemp's file, until Adopt()
  int directoryFd_;    // holds the shared lock of the directory until Adopt()
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool named_ = true;
};

// True for a name of the form of TemporaryFile's: ".NAME.tandrel-XXXXXX".
bool IsTemporaryFileName(const std::string& name);

// Removes from directory the temporary files that no run holds any more:
// regular files of this user, of that name form, whose lock is free.
// Returns how many were removed. Does nothing while another run is between
// Reserve() and Adopt() there (a later run cleans up instead).
int RemoveAbandonedTemporaryFiles(const std::string& directory);

}  // namespace tandrel::host
