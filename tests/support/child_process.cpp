// SPDX-License-Identifier: BSD-3-Clause
#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tandrel::test {
namespace {

// Runs a callback in a forked child and brings back to the parent what it wrote to a pipe and how
// it ended. Wait drains the pipe before it calls waitpid: in the other order, a child with more to
// say than the pipe holds would block while the parent waited for it. Exit code 125 marks a body
// that threw or a SendAll that could not write.
constexpr int kChildSetupFailed = 125;

}  // namespace

std::string ChildOutcome::Describe() const {
  if (exitedNormally) return "child exited with " + std::to_string(exitCode);
  return "child killed by signal " + std::to_string(signal);
}

Child::Child(const std::function<void(int reportFd)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("cannot create a pipe for a child process");
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork a child process");
  if (pid_ == 0) {
    ::close(fds[0]);
    try {
      body(fds[1]);
    } catch (...) {
      std::_Exit(kChildSetupFailed);
    }
    ::close(fds[1]);
    std::exit(0);
  }
  ::close(fds[1]);
  // The parent's write end is closed by now; were it open, the read in Wait would never see end of
  // file.
  readFd_ = fds[0];
}

// The source gives up the pid, so that its destructor does not wait for the same child again.
Child::Child(Child&& other) noexcept : pid_(other.pid_), readFd_(other.readFd_) {
  other.pid_ = -1;
  other.readFd_ = -1;
}

Child::~Child() {
  if (pid_ > 0) Wait();
}

ChildOutcome Child::Wait() {
  ChildOutcome outcome;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(readFd_, buffer, sizeof buffer);
    if (got > 0) {
      outcome.report.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(readFd_);
  readFd_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  outcome.exitedNormally = WIFEXITED(status);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

void SendAll(int fd, const void* bytes, std::size_t size) {
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t put = ::write(fd, p, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) std::_Exit(kChildSetupFailed);
    // write may take part of the data; the rest goes out in the next round.
    p += put;
    size -= static_cast<std::size_t>(put);
  }
}

}  // namespace tandrel::test
