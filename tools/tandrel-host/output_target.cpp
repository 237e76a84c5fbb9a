/*
 * Decides what an output name stands for and later moves the finished temporary file there.
 * ResolveOutputTarget comes first: it follows links, classifies what exists and fills the
 * OutputTarget that the other two functions read. TemporaryBaseFor then says where the temporary
 * file belongs, and DeliverOutput either renames that file over the output or copies its bytes to
 * a device or standard output. Errors travel as sentences, with an empty string for none.
 */
#include "output_target.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "descriptor_copy.h"
#include "interrupt.h"
#include "output_path.h"

namespace tandrel::host {
namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel's own limit
// Also roughly the longest an interrupt goes unnoticed while a FIFO has no reader.
constexpr auto kReaderPollInterval = std::chrono::milliseconds(50);
// Read, write and execute for all three classes plus the set-ID and sticky bits; the file type
// bits of st_mode are masked off.
constexpr mode_t kPermissionBits = 07777;

// A relative target counts from the directory that holds the link, not from the working directory:
// "/a/l" pointing to "f" gives "/a/f", and "l" pointing to "f" gives "./f".
std::string JoinLinkTarget(const std::string& link, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target;
  const std::string directory = DirectoryOf(link);
  return directory + (directory == "/" ? "" : "/") + target;
}

// The path a chain of symbolic links ends at (which need not exist yet).
bool FollowLinks(const std::string& path, std::string* resolved, std::string* error) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    // A failed lstat ends the chain as well, so a link to a missing file resolves to the name that
    // is to be created. Other causes of failure come up again at the stat in ResolveOutputTarget.
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *resolved = current;
      return true;
    }
    std::vector<char> target(PATH_MAX);
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
      *error = "cannot follow the link '" + current + "' (" + ErrnoText() + ")";
      return false;
    }
    // readlink writes no terminating null, so the string is built from the returned length.
    current = JoinLinkTarget(current, std::string(target.data(), static_cast<std::size_t>(length)));
  }
  *error = "its symbolic links go round in a circle";
  return false;
}

std::string Refusal(const std::string& name, const std::string& what) {
  return "cannot write '" + name + "': it is " + what +
         "; name a file, a FIFO, a character device or '-' for standard output";
}

// For a regular file, kind keeps its default and the old permissions are saved for ReplaceFile.
// FIFOs and character devices are written to in place, so nothing is saved for them.
std::string ClassifyExisting(const struct stat& info, OutputTarget* target) {
  if (S_ISREG(info.st_mode)) {
    target->replacesFile = true;
    target->permissions = info.st_mode & kPermissionBits;
    return {};
  }
  if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    target->kind = OutputTarget::Kind::kDevice;
    return {};
  }
  if (S_ISDIR(info.st_mode))
    return Refusal(target->name, "a directory, and no name was given for the file inside it");
  if (S_ISSOCK(info.st_mode)) return Refusal(target->name, "a socket");
  if (S_ISBLK(info.st_mode)) return Refusal(target->name, "a block device (a disk or a partition)");
  return Refusal(target->name, "neither a file nor a device");
}

// Copies the whole file at source to fd; empty, or what failed.
std::string CopyFileTo(const std::string& source, int fd, const std::string& shownTarget) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return "cannot read back the finished stream '" + source + "' (" + ErrnoText() + ")";
  std::string problem;
  switch (CopyAll(in, fd)) {
    case CopyResult::kDone:
      break;
    case CopyResult::kReadFailed:
      problem = "cannot read back the finished stream '" + source + "' (" + ErrnoText() + ")";
      break;
    case CopyResult::kWriteFailed:
      problem = "writing to " + shownTarget + " failed (" + ErrnoText() + ")";
      break;
  }
  ::close(in);
  return problem;
}

// Opens a FIFO or device for writing. A FIFO without a reader is waited for,
// a little at a time, so that Ctrl-C can end the wait.
int OpenDeviceForWriting(const std::string& path, bool* interrupted, std::string* error) {
  while (true) {
    // Without O_NONBLOCK this open would hang until a FIFO gets a reader; with it, the call fails
    // with ENXIO and the loop can go on. The flag is cleared after success so that writes wait for
    // a slow reader. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) {
      *error = "cannot open '" + path + "' for writing (" + ErrnoText() + ")";
      return -1;
    }
    if (InterruptRequested()) {
      *interrupted = true;
      return -1;
    }
    std::this_thread::sleep_for(kReaderPollInterval);
  }
}

// Puts the file's bytes on disk before it takes the output's name, so that
// after a power cut either the old output or the new one is there whole.
std::string SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    // The message is built before close, which may change errno.
    const std::string problem = "cannot sync '" + path + "' to disk (" + ErrnoText() + ")";
    if (fd >= 0) ::close(fd);
    return problem;
  }
  ::close(fd);
  return {};
}

void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // By now the output has its new name, so a directory that cannot be opened for reading is no
  // reason to report failure.
  if (fd < 0) return;
  ::fsync(fd);  // the rename's durability; the data is safe already
  ::close(fd);
}

std::string ReplaceFile(const OutputTarget& target, const std::string& temporary) {
  // Permissions are set before the rename, so the new file never stands at the output's name with
  // the temporary file's mode.
  if (target.replacesFile && ::chmod(temporary.c_str(), target.permissions) != 0) {
    return "cannot give the new '" + target.name + "' the old file's permissions (" + ErrnoText() + ")";
  }
  const std::string unsynced = SyncFile(temporary);
  if (!unsynced.empty()) return unsynced;
  // path has its links resolved, so the file at the end of a chain is replaced and the links
  // themselves stay.
  if (std::rename(temporary.c_str(), target.path.c_str()) != 0) {
    return "cannot replace '" + target.name + "' with the new file (" + ErrnoText() + ")";
  }
  SyncDirectory(DirectoryOf(target.path));
  return {};
}

std::string FeedDevice(const OutputTarget& target, const std::string& temporary, bool* interrupted) {
  std::string error;
  const int fd = OpenDeviceForWriting(target.path, interrupted, &error);
  // An interrupted wait returns an empty string just as success does, so the caller has to look at
  // *interrupted too. The temporary file is still there in that case.
  if (fd < 0) return *interrupted ? std::string() : error;
  std::string problem = CopyFileTo(temporary, fd, "'" + target.name + "'");
  // close can report a write error that came late; an earlier problem is kept, being nearer the
  // cause.
  if (::close(fd) != 0 && problem.empty())
    problem = "writing to '" + target.name + "' failed (" + ErrnoText() + ")";
  // After a failure the temporary file is left in place.
  if (problem.empty()) RemoveFile(temporary);
  return problem;
}

std::string FeedStandardOutput(const std::string& temporary) {
  // The copy goes straight to the descriptor, past stdio's buffer; text still held there would
  // otherwise come out after the stream.
  std::fflush(stdout);
  const std::string problem = CopyFileTo(temporary, STDOUT_FILENO, "standard output");
  if (problem.empty()) RemoveFile(temporary);
  return problem;
}

}  // namespace

std::string ResolveOutputTarget(const std::string& output, OutputTarget* target) {
  *target = OutputTarget{};
  target->name = output;
  if (output == kStandardStream) {
    target->kind = OutputTarget::Kind::kStandardOutput;
    return {};
  }
  std::string error;
  if (!FollowLinks(output, &target->path, &error)) return "cannot write '" + output + "': " + error;
  struct stat info {};
  if (::stat(target->path.c_str(), &info) == 0) return ClassifyExisting(info, target);
  const std::string cause = ErrnoText();
  const bool missing = errno == ENOENT;
  // Nothing could be examined at the path, so a new file would have to be made. A fault in the
  // directory is reported ahead of stat's own reason because it tells the user more.
  const std::string directoryProblem = CheckOutputDirectory(DirectoryOf(target->path));
  if (!directoryProblem.empty()) return "cannot write '" + output + "': " + directoryProblem;
  if (!missing) return "cannot write '" + output + "': " + cause;
  if (target->path.back() == '/') return Refusal(output, "a directory name without a file name");
  return {};
}

std::string TemporaryBaseFor(const OutputTarget& target) {
  // A file's temporary lies beside it because rename cannot cross file systems. The other kinds
  // are copied, so theirs can lie elsewhere: for the FIFO "/run/p.fifo" and the base "/tmp" the
  // result is "/tmp/p.ogg".
  if (target.kind == OutputTarget::Kind::kFile) return target.path;
  const std::string base = TemporaryDirectory();
  const std::string name =
      target.kind == OutputTarget::Kind::kStandardOutput ? "stdout.ogg" : OggNameFor(target.path);
  return base + (base.back() == '/' ? "" : "/") + name;
}

std::string DeliverOutput(const OutputTarget& target, const std::string& temporary, bool* interrupted) {
  *interrupted = false;
  // Of the three ways, only FeedDevice can set *interrupted, since only it waits for a reader to
  // appear.
  switch (target.kind) {
    case OutputTarget::Kind::kFile:
      return ReplaceFile(target, temporary);
    case OutputTarget::Kind::kDevice:
      return FeedDevice(target, temporary, interrupted);
    case OutputTarget::Kind::kStandardOutput:
      break;
  }
  return FeedStandardOutput(temporary);
}

}  // namespace tandrel::host
