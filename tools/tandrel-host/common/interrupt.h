/* SPDX-License-Identifier: BSD-3-Clause */
// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT: the first one only raises a flag. The
// encode loops poll it between buffers, close their streams and remove their
// incomplete outputs, since none of the plug-in's calls may be made from a
// signal handler. A second one ends the program at once, but first removes
// every temporary file still registered (unlink is async-signal-safe), so
// that no hidden half-written file is left behind. A signal that the parent
// set to be ignored (nohup, background jobs) stays ignored. A file-size
// limit (SIGXFSZ) and a reader that goes away (SIGPIPE) become failed writes,
// which remove the temporary file like any other failure.
#pragma once

#include <string>

namespace tandrel::host {

// Installs the handler for the stop signals, unless one is ignored already,
// and ignores SIGPIPE and SIGXFSZ.
void InstallInterruptHandler();

// True once the user asked the program to stop.
bool InterruptRequested();

// The exit status of a program that stopped when asked to: 128 + the number
// of the signal (130 for Ctrl-C), as shells report it.
int InterruptedExitStatus();

// Keeps path on the list of files removed when a second signal ends the
// program; the registration ends with the object. The list holds as many
// paths as are registered at once, of any length.
class TemporaryFileRegistration {
 public:
  explicit TemporaryFileRegistration(const std::string& path);
  ~TemporaryFileRegistration();
  TemporaryFileRegistration(const TemporaryFileRegistration&) = delete;
  TemporaryFileRegistration& operator=(const TemporaryFileRegistration&) = delete;

 private:
  void* slot_;
};

// Paths registered at this moment (for tests).
int RegisteredTemporaryFiles();

}  // namespace tandrel::host
