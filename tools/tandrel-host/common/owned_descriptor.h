/* SPDX-License-Identifier: BSD-3-Clause */
// The owner of an open file descriptor: it closes the descriptor exactly
// once, when it goes or is reset, unless the descriptor was handed over
// (Release()) to whoever closes it then (a library, another owner). Moving
// an owner moves the descriptor and leaves the source empty. A function that
// takes a descriptor over takes an owner; one that only uses it takes the
// int (Get()). This is the one place of the host that closes a descriptor.
#pragma once

namespace tandrel::host {

class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  // Takes fd over; -1 (what a failed open returns) leaves the owner empty.
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor() { Reset(); }
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.Release()) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

  // The descriptor, still owned here; -1 when empty.
  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Hands the descriptor over without closing it; the owner is empty after.
  [[nodiscard]] int Release();

  // Closes the descriptor held, if any, and takes fd over. A failed close is
  // not told: where it matters (the last close of a stream the user gets),
  // call Close() instead.
  void Reset(int fd = -1);

  // Closes the descriptor now. False, with errno set, when the close failed
  // (written data may be lost: e.g. a device's or a network file's last
  // write failing only then); the descriptor is gone either way, as on
  // Linux, and is never closed twice. True when empty.
  bool Close();

 private:
  int fd_ = -1;
};

// A duplicate of fd, close-on-exec, owned by the caller; empty (errno set)
// when the system gives none.
OwnedDescriptor Duplicate(int fd);

}  // namespace tandrel::host
