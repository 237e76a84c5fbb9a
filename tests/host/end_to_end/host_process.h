/* SPDX-License-Identifier: BSD-3-Clause */
// Runs tandrel-host as a child process, as a user would from a shell, and
// collects its exit status and both output streams.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::test {

struct HostRun {
  int exitStatus = -1;  // the exit code, or minus the signal that killed it
  std::string out;
  std::string err;
};

struct HostSetup {
  long long fileSizeLimit = -1;     // bytes; RLIMIT_FSIZE, -1 for none
  long long addressSpaceLimit = -1; // bytes; RLIMIT_AS, -1 for none
  long long openFileLimit = -1;     // descriptors; RLIMIT_NOFILE (ulimit -n), -1 for none
  bool ignoreFileSizeSignal = true; // SIGXFSZ set to SIG_IGN with the limit (false: as a shell leaves it)
  bool stderrOnTerminal = false;    // standard error on a pseudo-terminal instead of a pipe
  bool stdoutOnTerminal = false;    // standard output on a pseudo-terminal (then run.out is what it showed)
  std::string stdinFile;            // the file standard input reads (default: nothing, at its end at once)
  bool stdinThroughPipe = true;     // stdinFile through a pipe, or the file itself as standard input
  std::string temporaryDirectory;   // TMPDIR for the host; empty: as the test's own
  std::vector<int> ignoredSignals;  // set to SIG_IGN before the host starts, as nohup does
  std::vector<std::pair<std::string, std::string>> environment;  // set for the host only
  bool asNobody = false;            // the host runs as the user nobody (the test must be root)
  bool closedStandardOutput = false;  // RunHost: the reader of standard output is gone before the host starts
  bool feedStandardInput = false;   // RunningHost: standard input is a pipe the test writes with WriteInput
};

class ReachableCopy;  // the program and the plug-in where nobody can start them (asNobody)

// Whether the host can be run as nobody: the test runs as root and the user exists.
bool CanRunAsNobody();

// Runs the host with args and waits for it.
HostRun RunHost(const std::vector<std::string>& args, const HostSetup& setup = {});

// A host started in the background, for tests that signal it.
class RunningHost {
 public:
  explicit RunningHost(const std::vector<std::string>& args, const HostSetup& setup = {});
  ~RunningHost();
  RunningHost(const RunningHost&) = delete;
  RunningHost& operator=(const RunningHost&) = delete;

  void Signal(int signal);
  pid_t pid() const { return pid_; }
  bool StillRunning();
  // True when the host has written to standard output (not yet read).
  bool OutputWaiting();
  // What standard output holds now, without waiting (empty when nothing).
  std::string ReadWaitingOutput();
  // Writes bytes to the host's standard input (feedStandardInput); false
  // when they could not all be written.
  bool WriteInput(const std::string& bytes);
  // Waits until standard error holds text (what it read is kept for
  // Wait()), for at most seconds; false when it did not come.
  bool WaitForErrorText(const std::string& text, double seconds);
  // Whether the host has path open for reading (only) now.
  bool HasOpenForReading(const std::string& path) const;
  // Waits for the end and collects what it printed.
  HostRun Wait();

 private:
  pid_t pid_ = -1;
  int inFd_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string errSeen_;  // read by WaitForErrorLine
  bool waited_ = false;
  int status_ = 0;
  std::unique_ptr<ReachableCopy> copy_;
};

// Names in directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& directory);

}  // namespace tandrel::test
