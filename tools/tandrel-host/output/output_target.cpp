// SPDX-License-Identifier: BSD-3-Clause
#include "output/output_target.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include "common/descriptor_copy.h"
#include "common/failure.h"
#include "common/interrupt.h"
#include "common/owned_descriptor.h"

namespace tandrel::host {
namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel's own limit
constexpr auto kReaderPollInterval = std::chrono::milliseconds(50);
constexpr mode_t kModeBits = 07777;
constexpr std::string_view kOggCapture = "OggS";  // the first bytes of every Ogg page

std::string JoinLinkTarget(const std::string& link, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target;
  return JoinPath(DirectoryOf(link), target);
}

// The path a chain of symbolic links ends at (which need not exist yet);
// or why the output at path cannot be written.
MaybeFailure FollowLinks(const std::string& path, std::string* resolved) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *resolved = current;
      return {};
    }
    std::vector<char> target(PATH_MAX);
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
      const int cause = length < 0 ? errno : ENAMETOOLONG;
      return MakeFailure(FailureKind::kWrite, path, MakeFailure(FailureKind::kFollowLink, current, cause));
    }
    current = JoinLinkTarget(current, std::string(target.data(), static_cast<std::size_t>(length)));
  }
  return MakeFailure(FailureKind::kWrite, path, 0, "its symbolic links go round in a circle");
}

Failure Refusal(const std::string& name, const std::string& what) {
  return MakeFailure(
      FailureKind::kWrite, name, 0,
      "it is " + what + "; name a file, a FIFO, a character device or '-' for standard output");
}

// Whether the final rename may replace the file at path: a file the user
// could not write is not replaced, and in a sticky directory (such as /tmp)
// only the owner of the file or of the directory may replace it.
MaybeFailure CheckReplaceable(const OutputTarget& target) {
  Failure refused = MakeFailure(FailureKind::kReplace, target.name, 0, "permission denied");
  const int directoryFd = target.directory->fd();
  if (::faccessat(directoryFd, BaseName(target.path).c_str(), W_OK, AT_EACCESS) != 0) {
    const int cause = errno;
    if (cause != EACCES && cause != EPERM) return MakeFailure(FailureKind::kReplace, target.name, cause);
    refused.reason = "you may not write to it; change its permissions or name another OUTPUT";
    return refused;
  }
  const uid_t user = ::geteuid();
  struct stat directory {};
  if (user != 0 && ::fstat(directoryFd, &directory) == 0 &&
      (directory.st_mode & S_ISVTX) != 0 && target.existing.st_uid != user && directory.st_uid != user) {
    refused.reason = "it belongs to another user, in a directory where only a file's owner may replace it";
    return refused;
  }
  return {};
}

// Whether the target's file begins as an Ogg stream does, or is empty: the
// only files an encode replaces unless told to. Nothing, or (a file that
// could not be opened) the failure, with the system's cause.
MaybeFailure EmptyOrOgg(const OutputTarget& target, bool* replaceable) {
  const OwnedDescriptor file(::openat(target.directory->fd(), BaseName(target.path).c_str(),
                                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) {
    const int cause = errno;
    return MakeFailure(FailureKind::kReplace, target.name, cause,
                       "it could not be read to tell whether it is an Ogg file");
  }
  char head[kOggCapture.size()] = {};
  const std::size_t got = ReadAll(file.Get(), head, sizeof head);
  *replaceable = got == 0 || std::string_view(head, got) == kOggCapture;
  return {};
}

MaybeFailure ClassifyExisting(OutputTarget* target) {
  const mode_t mode = target->existing.st_mode;
  if (S_ISREG(mode)) return CheckReplaceable(*target);
  if (S_ISFIFO(mode) || S_ISCHR(mode)) {
    target->kind = OutputTarget::Kind::kDevice;
    target->directory.reset();  // its temporary file goes to $TMPDIR
    return {};
  }
  if (S_ISDIR(mode)) return Refusal(target->name, "a directory, and no name was given for the file inside it");
  if (S_ISSOCK(mode)) return Refusal(target->name, "a socket");
  if (S_ISBLK(mode)) return Refusal(target->name, "a block device (a disk or a partition)");
  return Refusal(target->name, "neither a file nor a device");
}


// The rename's durability; the data is safe already. (A directory open
// only as a place, O_PATH, cannot be synced: then the system does it later.)
void SyncDirectory(const OutputDirectory& directory) { (void)::fsync(directory.fd()); }

// The old file's owner and group, then its mode bits (in this order: a change
// of owner clears the set-id bits). Only root may give a file away; anyone
// may keep a group they belong to, so a refused change of owner is no error.
// Done on the open descriptor, not by name: whatever may meanwhile stand at
// the temporary name is never touched.
MaybeFailure KeepOwnerAndMode(const OutputTarget& target, int fd) {
  if (::geteuid() == 0) {
    if (::fchown(fd, target.existing.st_uid, target.existing.st_gid) != 0) {
      const int cause = errno;
      return MakeFailure(FailureKind::kKeepOwner, target.name, cause);
    }
  } else {
    (void)::fchown(fd, static_cast<uid_t>(-1), target.existing.st_gid);
  }
  if (::fchmod(fd, target.existing.st_mode & kModeBits) != 0) {
    const int cause = errno;
    return MakeFailure(FailureKind::kKeepPermissions, target.name, cause);
  }
  return {};
}

}  // namespace

MaybeFailure ResolveOutputTarget(const std::string& output, OutputTarget* target) {
  *target = OutputTarget{};
  target->name = output;
  if (output == kStandardStream) {
    target->kind = OutputTarget::Kind::kStandardOutput;
    return {};
  }
  if (MaybeFailure unfollowed = FollowLinks(output, &target->path)) return unfollowed;
  const std::string name = BaseName(target->path);
  Failure unopened;
  target->directory = OutputDirectory::Open(DirectoryOf(target->path), &unopened);
  // An empty name (a path that ends in '/') stands for the directory itself.
  if (target->directory &&
      ::fstatat(target->directory->fd(), name.c_str(), &target->existing, AT_EMPTY_PATH) == 0) {
    target->exists = true;
    return ClassifyExisting(target);
  }
  const int cause = target->directory ? errno : unopened.cause;
  if (MaybeFailure directoryProblem = CheckOutputDirectory(DirectoryOf(target->path))) {
    return MakeFailure(FailureKind::kWrite, output, std::move(*directoryProblem));
  }
  if (cause != ENOENT) return MakeFailure(FailureKind::kWrite, output, cause);
  if (target->path.back() == '/') return Refusal(output, "a directory name without a file name");
  return {};
}

MaybeFailure CheckReplaceRule(const OutputTarget& target, const ReplaceRule& rule) {
  if (target.kind != OutputTarget::Kind::kFile || !target.exists || rule.force) return {};
  bool replaceable = false;
  MaybeFailure unread = EmptyOrOgg(target, &replaceable);
  if (unread || replaceable) return unread;
  Failure kept = MakeFailure(FailureKind::kKeptExisting, target.name);
  kept.reason = "add --force to replace it" + (rule.advice.empty() ? std::string() : "; " + rule.advice);
  return kept;
}

bool TargetIsFile(const OutputTarget& target, const std::string& input) {
  struct stat info {};
  return target.exists && input != kStandardStream && ::stat(input.c_str(), &info) == 0 &&
         info.st_dev == target.existing.st_dev && info.st_ino == target.existing.st_ino;
}

bool IsStreamTarget(const OutputTarget& target) { return target.kind != OutputTarget::Kind::kFile; }

std::string TemporaryBaseFor(const OutputTarget& target) {
  if (target.kind == OutputTarget::Kind::kFile) return target.path;
  const std::string base = TemporaryDirectory();
  const std::string name =
      target.kind == OutputTarget::Kind::kStandardOutput ? "stdout.ogg" : OggNameFor(target.path);
  return JoinPath(base, name);
}

std::unique_ptr<StreamForwarder> OpenStreamTarget(const OutputTarget& target, bool* interrupted,
                                                  Failure* error) {
  *interrupted = false;
  if (target.kind == OutputTarget::Kind::kStandardOutput) {
    std::fflush(stdout);
    return StreamForwarder::ToStandardOutput(target.name);
  }
  // Non-blocking, a little at a time, so that Ctrl-C can end the wait.
  while (true) {
    OwnedDescriptor fd(::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd) {
      ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
      return std::make_unique<StreamForwarder>(std::move(fd), target.name);
    }
    const int cause = errno;
    if (cause != ENXIO && cause != EINTR) {
      *error = MakeFailure(FailureKind::kOpenForWriting, target.name, cause);
      return nullptr;
    }
    if (InterruptRequested()) {
      *interrupted = true;
      return nullptr;
    }
    std::this_thread::sleep_for(kReaderPollInterval);
  }
}

MaybeFailure ReplaceWithFinished(const OutputTarget& target, TemporaryFile* temporary) {
  if (target.exists) {
    MaybeFailure kept = KeepOwnerAndMode(target, temporary->fd());
    if (kept) return kept;
  }
  // The bytes on disk before the file takes the output's name, so that after
  // a power cut either the old output or the new one is there whole.
  if (::fsync(temporary->fd()) != 0) {
    const int cause = errno;
    return MakeFailure(FailureKind::kWrite, target.name, cause, "its data could not be put on the disk");
  }
  const OutputDirectory& directory = *target.directory;
  if (!directory.StillAtItsPath()) {
    return MakeFailure(FailureKind::kWrite, target.name, 0,
                       "its directory was moved away while the track was encoded (it is now " +
                           QuotedName(directory.WhereNow()) + "); nothing was written to what stands at " +
                           QuotedName(directory.path()) + " now");
  }
  if (::renameat(directory.fd(), temporary->name().c_str(), directory.fd(), BaseName(target.path).c_str()) != 0) {
    const int cause = errno;
    return MakeFailure(FailureKind::kReplaceWithNew, target.name, cause);
  }
  temporary->Release();
  SyncDirectory(directory);
  return {};
}

}  // namespace tandrel::host
