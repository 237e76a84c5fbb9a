// SPDX-License-Identifier: BSD-3-Clause
#include "output/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "common/descriptor_copy.h"
#include "common/owned_descriptor.h"
#include "common/path_names.h"
#include "text/utf8.h"

namespace tandrel::host {
namespace {

constexpr const char kMark[] = ".tandrel-";
constexpr std::size_t kMarkLength = sizeof kMark - 1;
constexpr std::size_t kUniqueLength = 6;  // mkstemp's XXXXXX
constexpr std::size_t kNameExtra = 1 + kMarkLength + kUniqueLength;  // the leading dot, the mark, XXXXXX
constexpr std::size_t kFallbackNameMax = 255;

// A description of its own of directory (for its lock and its listing),
// opened through the directory's descriptor; empty when it cannot be read.
OwnedDescriptor ReopenForReading(const OutputDirectory& directory) {
  if (!directory.readable()) return OwnedDescriptor();
  return OwnedDescriptor(::openat(directory.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The name for mkstemp: ".NAME.tandrel-XXXXXX", NAME (the file name of
// base) cut at a character boundary so that the whole fits the directory's
// name limit.
std::string NamePatternFor(const OutputDirectory& directory, const std::string& baseName) {
  const long nameMax = ::fpathconf(directory.fd(), _PC_NAME_MAX);
  const std::size_t limit = nameMax > 0 ? static_cast<std::size_t>(nameMax) : kFallbackNameMax;
  const std::size_t room = limit > kNameExtra ? limit - kNameExtra : 0;
  std::string name = baseName;
  name.resize(utf8::CutAtCharacter(name, room));
  return "." + name + kMark + std::string(kUniqueLength, 'X');
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the entry name of directoryFd if it is an abandoned temporary
// file: a regular file of this user, no link, whose lock nobody holds.
bool RemoveIfAbandoned(int directoryFd, const char* name) {
  const OwnedDescriptor file(
      ::openat(directoryFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return false;
  const int fd = file.Get();
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
         ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
         ::fstatat(directoryFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named) &&
         ::unlinkat(directoryFd, name, 0) == 0;
}

}  // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::Reserve(const std::string& base, Failure* error) {
  std::shared_ptr<const OutputDirectory> directory = OutputDirectory::Open(DirectoryOf(base), error);
  if (!directory) return nullptr;
  return Reserve(std::move(directory), BaseName(base), error);
}

std::unique_ptr<TemporaryFile> TemporaryFile::Reserve(std::shared_ptr<const OutputDirectory> directory,
                                                      const std::string& baseName, Failure* error) {
  const std::string name = NamePatternFor(*directory, baseName);
  // A directory that cannot be read cannot be cleaned either: then there is
  // nobody to keep out, and no lock is needed.
  OwnedDescriptor lock = ReopenForReading(*directory);
  if (lock && ::flock(lock.Get(), LOCK_SH) != 0) {
    const int cause = errno;
    *error = MakeFailure(FailureKind::kLockDirectory, directory->path(), cause);
    return nullptr;
  }
  std::string pattern = directory->Through(name);
  OwnedDescriptor placeholder(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!placeholder) {
    const int cause = errno;
    *error = MakeFailure(FailureKind::kCreateFileIn, directory->path(), cause);
    return nullptr;
  }
  std::string made = BaseName(pattern);
  return std::unique_ptr<TemporaryFile>(
      new TemporaryFile(std::move(directory), std::move(made), std::move(placeholder), std::move(lock)));
}

TemporaryFile::~TemporaryFile() {
  if (named_) (void)Unlink();
}

// Whether what stands at the name is this run's file: the adopted one, or
// before that a regular file of this user (the placeholder, or what the
// plug-in made of it); never a link or another user's file.
bool TemporaryFile::IsOurs(const struct stat& named) const {
  if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) return false;
  return !fd_ || (named.st_dev == device_ && named.st_ino == inode_);
}

MaybeFailure TemporaryFile::Adopt() {
  Failure cannot = MakeFailure(FailureKind::kTakeOver, path_);
  const int directoryFd = directory_->fd();
  OwnedDescriptor file(
      ::openat(directoryFd, name_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  const int fd = file.Get();
  if (!file) {
    const int cause = errno;
    if (cause != ELOOP) return MakeFailure(FailureKind::kTakeOver, path_, cause);
    cannot.reason = "a symbolic link stands there now; nothing was written through it";
    return cannot;
  }
  struct stat opened {};
  struct stat named {};
  std::string problem;
  if (::fstat(fd, &opened) != 0 || ::fstatat(directoryFd, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    const int cause = errno;
    problem = ErrnoText(cause);
  } else if (!S_ISREG(opened.st_mode) || !SameFile(opened, named)) {
    problem = "something other than the plug-in's file stands there now; it was left alone";
  } else if (opened.st_uid != ::geteuid()) {
    problem = "the file there belongs to another user; it was left alone";
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    problem = "another program holds its lock: " + ErrnoText(cause);
  }
  if (!problem.empty()) {
    cannot.reason = problem;
    return cannot;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = std::move(file);
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  placeholderFd_.Reset();
  lockFd_.Reset();  // the file's own lock protects it from here on
  return {};
}

bool TemporaryFile::Unlink() {
  struct stat named {};
  if (::fstatat(directory_->fd(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return false;
    named_ = false;  // nothing there any more
    return true;
  }
  if (!IsOurs(named)) {
    errno = EEXIST;  // something else took the name: it is left alone
    return false;
  }
  if (::unlinkat(directory_->fd(), name_.c_str(), 0) != 0 && errno != ENOENT) return false;
  named_ = false;
  return true;
}

bool IsTemporaryFileName(const std::string& name) {
  if (name.size() < kNameExtra || name[0] != '.') return false;
  const std::size_t markAt = name.size() - kUniqueLength - kMarkLength;
  if (name.compare(markAt, kMarkLength, kMark) != 0) return false;
  for (std::size_t i = name.size() - kUniqueLength; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

int RemoveAbandonedTemporaryFiles(const std::string& directory) {
  Failure unopened;
  const std::shared_ptr<const OutputDirectory> opened = OutputDirectory::Open(directory, &unopened);
  return opened ? RemoveAbandonedTemporaryFiles(*opened) : 0;
}

int RemoveAbandonedTemporaryFiles(const OutputDirectory& directory) {
  const OwnedDescriptor locked = ReopenForReading(directory);  // closed at the end, and with it the lock
  if (!locked) return 0;
  const int directoryFd = locked.Get();
  // Busy: another run is between reserving a name and locking its file.
  if (::flock(directoryFd, LOCK_EX | LOCK_NB) != 0) return 0;
  std::vector<std::string> candidates;
  OwnedDescriptor listFd(::dup(directoryFd));
  DIR* listing = listFd ? ::fdopendir(listFd.Get()) : nullptr;
  if (listing != nullptr) {
    (void)listFd.Release();  // the listing's from here: closedir closes it
    while (const dirent* entry = ::readdir(listing)) {
      if (IsTemporaryFileName(entry->d_name)) candidates.emplace_back(entry->d_name);
    }
    ::closedir(listing);
  }
  int removed = 0;
  for (const std::string& name : candidates) removed += RemoveIfAbandoned(directoryFd, name.c_str()) ? 1 : 0;
  return removed;
}

}  // namespace tandrel::host
