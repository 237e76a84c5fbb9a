// Ctrl-C: the handler only raises a flag. The encode loops poll it between
// buffers, close their streams and remove their incomplete outputs, since
// none of the plug-in's calls may be made from a signal handler.
#pragma once

namespace tandrel::host {

// Installs the handler for SIGINT (and SIGTERM where there is one).
void InstallInterruptHandler();

// True once the user asked the program to stop.
bool InterruptRequested();

// The exit status of a program stopped by Ctrl-C (128 + SIGINT).
constexpr int kInterruptedExitStatus = 130;

}  // namespace tandrel::host
