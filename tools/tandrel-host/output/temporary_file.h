/* SPDX-License-Identifier: BSD-3-Clause */
// The hidden file a track is written to before it takes its output's name:
// ".NAME.tandrel-XXXXXX" beside the output (in $TMPDIR for a stream target).
// Everything about it goes through the descriptor of its directory (see
// output_directory.h), the plug-in's own file included: a directory moved
// away meanwhile keeps every file of the run, and gets each one back.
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
#include "common/owned_descriptor.h"
#include "common/path_names.h"
#include "output/output_directory.h"

namespace tandrel::host {

class TemporaryFile {
 public:
  // Reserves a new name beside base (a path: the name is made from its file
  // name, cut to what the directory allows). Null and *error (one sentence
  // about the directory, with the system's reason) when none can be made.
  static std::unique_ptr<TemporaryFile> Reserve(const std::string& base, Failure* error);

  // The same in an open directory, for a file to be named baseName there.
  static std::unique_ptr<TemporaryFile> Reserve(std::shared_ptr<const OutputDirectory> directory,
                                                const std::string& baseName, Failure* error);

  // Removes the file, unless it took another name or was removed already;
  // only what is still this run's file is removed (never a link put in its place).
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // The file's path as messages show it (under the directory's name).
  const std::string& path() const { return path_; }

  // Its name inside the directory, and the directory.
  const std::string& name() const { return name_; }
  const OutputDirectory& directory() const { return *directory_; }

  // A path that reaches the file through the directory's descriptor, for
  // the plug-in (which takes a path) and for the removal at a second signal.
  std::string pathThroughDirectory() const { return directory_->Through(name_); }

  // Where the file stands now: path(), or under the directory's present
  // path when the directory was moved.
  std::string WhereNow() const { return JoinPath(directory_->WhereNow(), name_); }

  // Takes over the file the plug-in created at path(). Nothing, or what failed.
  MaybeFailure Adopt();

  // The adopted file, open read-write and locked; -1 before Adopt().
  int fd() const { return fd_.Get(); }

  // Removes the name (the descriptor keeps the file alive). True when
  // nothing of this run is left there; false, with errno set, when it could
  // not be removed or something that is not this run's file stands there.
  bool Unlink();

  // The file has taken its final name: nothing is left to remove.
  void Release() { named_ = false; }

 private:
  TemporaryFile(std::shared_ptr<const OutputDirectory> directory, std::string name,
                OwnedDescriptor placeholder, OwnedDescriptor lock)
      : directory_(std::move(directory)),
        name_(std::move(name)),
        path_(directory_->Shown(name_)),
        lockFd_(std::move(lock)),
        placeholderFd_(std::move(placeholder)) {}
  bool IsOurs(const struct stat& named) const;

  std::shared_ptr<const OutputDirectory> directory_;
  std::string name_;
  std::string path_;
  // Closed in the reverse order, after the name is removed: the file, then
  // the placeholder, then the directory's lock.
  OwnedDescriptor lockFd_;         // the directory, holding its shared lock until Adopt()
  OwnedDescriptor placeholderFd_;  // mkstemp's file, until Adopt()
  OwnedDescriptor fd_;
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
int RemoveAbandonedTemporaryFiles(const OutputDirectory& directory);

}  // namespace tandrel::host
