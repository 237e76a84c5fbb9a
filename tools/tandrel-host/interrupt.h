// Ctrl-C, SIGTERM and SIGHUP: the first one only raises a flag. The encode
// loops poll it between buffers, close their streams and remove their
// incomplete outputs, since none of the plug-in's calls may be made from a
// signal handler. A second one ends the program at once, but first removes
// every temporary file still registered (unlink is async-signal-safe), so
// that no hidden half-written file is left behind. A signal that the parent
// set to be ignored (nohup, background jobs) stays ignored.
#pragma once

#include <string>

namespace tandrel::host {

// Installs the handler for SIGINT, SIGTERM and SIGHUP, unless the signal is
// ignored already, and ignores SIGPIPE: a reader that goes away is reported
// as a failed write, which removes the temporary file like any other failure.
void InstallInterruptHandler();

// True once the user asked the program to stop.
bool InterruptRequested();

// The exit status of a program that stopped when asked to: 128 + the number
// of the signal (130 for Ctrl-C), as shells report it.
int InterruptedExitStatus();

// Keeps path on the list of files removed when a second signal ends the
// program; the registration ends with the object. Paths longer than the
// registry's slots, or more files than it has slots, are not registered.
class TemporaryFileRegistration {
 public:
  explicit TemporaryFileRegistration(const std::string& path);
  ~TemporaryFileRegistration();
  TemporaryFileRegistration(const TemporaryFileRegistration&) = delete;
  TemporaryFileRegistration& operator=(const TemporaryFileRegistration&) = delete;

 private:
  int slot_;
};

}  // namespace tandrel::host
