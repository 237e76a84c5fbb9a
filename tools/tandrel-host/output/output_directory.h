/* SPDX-License-Identifier: BSD-3-Clause */
// The directory a track's files are made in, opened once when the output is
// examined. Every later step (the hidden file's reservation, the plug-in's
// file, its adoption, its removal and the final rename) goes through this
// descriptor, never by the directory's name again: a directory moved away
// and replaced by a link while a track is encoded gets back everything the
// run made in it, and nothing is ever made through what stands at its name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "common/failure.h"
#include "common/owned_descriptor.h"

namespace tandrel::host {

class OutputDirectory {
 public:
  // Opens path (a directory; links on the way are followed, as for any
  // directory the user names). Null and *error (kWriteInto, the system's
  // cause) when it cannot be opened.
  static std::shared_ptr<const OutputDirectory> Open(const std::string& path, Failure* error);

  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  // Open for reading (its entries may be listed and it may be locked), or
  // only as a place (O_PATH: a directory the user may write but not read).
  int fd() const { return fd_.Get(); }
  bool readable() const { return readable_; }

  // The directory as it was named.
  const std::string& path() const { return path_; }

  // name inside the directory as messages show it (under path()).
  std::string Shown(const std::string& name) const;

  // A path to name that reaches it through this descriptor whatever now
  // stands at path(), for code that takes only paths (the plug-in, mkstemp);
  // Shown(name) where the system offers no such path.
  std::string Through(const std::string& name) const;

  // Where the directory is now: path() while it still stands there, else
  // its present path as the system knows it (it was moved), else path().
  std::string WhereNow() const;

  // True while path() still leads to this very directory.
  bool StillAtItsPath() const;

 private:
  OutputDirectory(std::string path, OwnedDescriptor fd, bool readable, const struct stat& info,
                  bool reachableByFd);

  std::string path_;
  OwnedDescriptor fd_;
  bool readable_;
  dev_t device_;
  ino_t inode_;
  bool reachableByFd_;  // /proc/self/fd/N leads to it
};

}  // namespace tandrel::host
