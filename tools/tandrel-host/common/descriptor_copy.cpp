// SPDX-License-Identifier: BSD-3-Clause
#include "descriptor_copy.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tandrel::host {
namespace {

// Repeats read, write and pwrite until the count is met or the data ends, since one call may move
// fewer bytes than asked or be interrupted by a signal. CopyAll() reads pieces of up to 64 KiB and
// hands each to WriteAll(). No state is kept between calls.
constexpr std::size_t kCopyChunk = 1 << 16;

}  // namespace

bool WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t wrote = ::write(fd, bytes, count);
    if (wrote < 0 && errno == EINTR) continue;
    // Zero bytes written counts as a failure too; retrying it could loop forever.
    if (wrote <= 0) return false;
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
  return true;
}

bool PwriteAll(int fd, const char* bytes, std::size_t count, off_t at) {
  while (count > 0) {
    const ssize_t wrote = ::pwrite(fd, bytes, count, at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    // pwrite leaves the descriptor's offset alone, so the position must be advanced here after a
    // short write.
    at += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
  return true;
}

std::size_t ReadAll(int fd, char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(fd, bytes + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    // End of data and an error both stop here, so a short count alone does not tell which it was.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

CopyResult CopyAll(int from, int to) {
  std::vector<char> buffer(kCopyChunk);
  while (true) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CopyResult::kReadFailed;
    if (got == 0) return CopyResult::kDone;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) return CopyResult::kWriteFailed;
  }
}

std::string TemporaryDirectory() {
  const char* directory = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as not set.
  return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

std::string ErrnoText(int error) { return std::strerror(error); }


}  // namespace tandrel::host
