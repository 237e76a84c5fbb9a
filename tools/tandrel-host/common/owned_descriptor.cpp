// SPDX-License-Identifier: BSD-3-Clause
#include "common/owned_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

namespace tandrel::host {

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int OwnedDescriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void OwnedDescriptor::Reset(int fd) {
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = fd;
}

bool OwnedDescriptor::Close() {
  if (fd_ < 0) return true;
  // Not retried after EINTR: Linux has closed the descriptor by then, and a
  // second close could close one another thread has just opened.
  return ::close(Release()) == 0;
}

OwnedDescriptor Duplicate(int fd) { return OwnedDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

}  // namespace tandrel::host
