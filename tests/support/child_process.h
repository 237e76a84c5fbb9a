/* SPDX-License-Identifier: BSD-3-Clause */
// Runs a piece of a test in a forked child, so that it may change process
// limits or its user, or crash, without touching the test program. The child
// reports through a pipe and ends with exit(), so that LeakSanitizer still
// checks it in sanitizer builds.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace tandrel::test {

struct ChildOutcome {
  bool exitedNormally = false;
  int exitCode = -1;
  int signal = 0;      // the signal that ended it, if any
  std::string report;  // everything the child wrote to its pipe
  bool Clean() const { return exitedNormally && exitCode == 0; }
  std::string Describe() const;
};

class Child {
 public:
  // Forks; the child runs body with the write end of its pipe and exits.
  explicit Child(const std::function<void(int reportFd)>& body);
  Child(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // Reads the report to its end and waits for the child.
  ChildOutcome Wait();

 private:
  pid_t pid_ = -1;
  int readFd_ = -1;
};

// Writes all of bytes to fd; in a child, where nothing can be reported otherwise.
void SendAll(int fd, const void* bytes, std::size_t size);

}  // namespace tandrel::test
