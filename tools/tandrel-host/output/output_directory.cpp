// SPDX-License-Identifier: BSD-3-Clause
#include "output/output_directory.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/path_names.h"

namespace tandrel::host {
namespace {

// Each open descriptor of the process, as a link to what it is open on.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Both numbers are needed: an inode number is unique only within its device.
bool SameFile(const struct stat& a, dev_t device, ino_t inode) { return a.st_dev == device && a.st_ino == inode; }

}  // namespace

std::shared_ptr<const OutputDirectory> OutputDirectory::Open(const std::string& path, Failure* error) {
  bool readable = true;
  OwnedDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd && errno == EACCES) {
    // Writable without being readable (mode -wx): a place to make files in.
    readable = false;
    // O_PATH needs no read permission on the directory itself, and the descriptor still serves for
    // fstat and as a starting point for paths.
    fd.Reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  struct stat info {};
  if (!fd || ::fstat(fd.Get(), &info) != 0) {
    // Saved at once, before building the failure can change errno.
    const int cause = errno;
    *error = MakeFailure(FailureKind::kWriteInto, path, cause);
    return nullptr;
  }
  // The link under /proc is tried once here, since /proc may not be mounted. Only when it leads to
  // the very directory that was opened does Through use it.
  struct stat reached {};
  const bool reachable =
      ::stat(DescriptorPath(fd.Get()).c_str(), &reached) == 0 && SameFile(reached, info.st_dev, info.st_ino);
  return std::shared_ptr<const OutputDirectory>(
      new OutputDirectory(path, std::move(fd), readable, info, reachable));
}

OutputDirectory::OutputDirectory(std::string path, OwnedDescriptor fd, bool readable, const struct stat& info,
                                 bool reachableByFd)
    : path_(std::move(path)),
      fd_(std::move(fd)),
      readable_(readable),
      device_(info.st_dev),
      inode_(info.st_ino),
      reachableByFd_(reachableByFd) {}

std::string OutputDirectory::Shown(const std::string& name) const { return JoinPath(path_, name); }

// Going through the descriptor reaches the opened directory even after it was renamed or another
// was put at its path; without a usable /proc, the path as given has to do.
std::string OutputDirectory::Through(const std::string& name) const {
  return reachableByFd_ ? JoinPath(DescriptorPath(fd_.Get()), name) : Shown(name);
}

bool OutputDirectory::StillAtItsPath() const {
  struct stat info {};
  return ::stat(path_.c_str(), &info) == 0 && SameFile(info, device_, inode_);
}

// The path given is preferred while it still leads to the directory; otherwise the kernel's link
// for the descriptor tells the current one.
std::string OutputDirectory::WhereNow() const {
  if (StillAtItsPath()) return path_;
  std::vector<char> now(PATH_MAX);
  const ssize_t length = ::readlink(DescriptorPath(fd_.Get()).c_str(), now.data(), now.size());
  // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
  // incomplete. That, an error or a target that is not an absolute path falls back to the original
  // path.
  if (length <= 0 || static_cast<std::size_t>(length) >= now.size() || now[0] != '/') return path_;
  return std::string(now.data(), static_cast<std::size_t>(length));
}

}  // namespace tandrel::host
