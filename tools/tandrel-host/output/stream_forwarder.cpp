// SPDX-License-Identifier: BSD-3-Clause
#include "stream_forwarder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "descriptor_copy.h"
#include "output_path.h"

namespace tandrel::host {
namespace {

constexpr std::size_t kChunk = 1 << 16;

}  // namespace

StreamForwarder::StreamForwarder(int targetFd, std::string shownName)
    : targetFd_(targetFd), shownName_(std::move(shownName)), buffer_(kChunk) {}

StreamForwarder::~StreamForwarder() {
  if (fileFd_ >= 0) ::close(fileFd_);
  if (targetFd_ > STDERR_FILENO) ::close(targetFd_);
}

std::string StreamForwarder::Follow(const std::string& temporary) {
  fileFd_ = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fileFd_ < 0) return "cannot read back the stream in '" + temporary + "' (" + ErrnoText() + ")";
  RemoveFile(temporary);  // the plug-in and this descriptor keep the file alive
  return {};
}

std::string StreamForwarder::Forward() {
  while (true) {
    const ssize_t got = ::pread(fileFd_, buffer_.data(), buffer_.size(), static_cast<off_t>(forwarded_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return "cannot read back the stream being written (" + ErrnoText() + ")";
    if (got == 0) return {};
    if (!WriteAll(targetFd_, buffer_.data(), static_cast<std::size_t>(got)))
      return "writing to " + shownName_ + " failed (" + ErrnoText() + ")";
    // What has been passed on needs no room on disk any more.
    (void)::fallocate(fileFd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(forwarded_),
                      static_cast<off_t>(got));
    forwarded_ += got;
  }
}

std::string StreamForwarder::Finish() {
  std::string problem = Forward();
  if (targetFd_ > STDERR_FILENO) {
    if (::close(targetFd_) != 0 && problem.empty())
      problem = "writing to " + shownName_ + " failed (" + ErrnoText() + ")";
    targetFd_ = -1;
  }
  return problem;
}

long long StreamForwarder::forwardedBytes() const { return forwarded_; }

}  // namespace tandrel::host
