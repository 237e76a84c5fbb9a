/* SPDX-License-Identifier: BSD-3-Clause */
// The fault host's jobs about the DLL's load and unload (module_cycles.cpp):
// a host that loads the plug-in for every track, and one whose process has
// no thread-local storage slot left when it loads it. Each loads the DLL
// itself, so the fault host runs them before it loads it for the others.
#pragma once

#include <string>

namespace tandrel::wintest {

// "cycles DLL DIR CYCLES": CYCLES times LoadLibraryA, one short stream into
// DIR\cycle.ogg (the same file each time), FreeLibrary. After the first
// cycle and after the last it reads the process's handle count, the value
// of a fresh handle, the index TlsAlloc gives and the bytes in use in the
// process's heaps, and prints "probe NAME AFTER-FIRST AFTER-LAST" for each
// (handles, handle-value, tls-index, heap-bytes), then
// "cycles CYCLES FRAMES cycle.ogg". A cycle that fails prints
// "cycle N failed: ..." and ends the job with 1.
int RunModuleCycles(const std::string& dll, const std::string& dir, int cycles);

// "no-slot DLL DIR": takes every TLS index the process has left, loads the
// DLL, sets up a stream at DIR\no-slot.ogg and prints
// "without-slot FORMAT-RESULT INIT-RESULT HANDLE-KEPT FILE-MADE"; unloads
// it, gives back one index, loads it again and encodes a short stream
// there: "with-slot INIT WRITE CLOSE FRAMES"; then "slots-taken N".
int RunWithoutThreadSlot(const std::string& dll, const std::string& dir);

}  // namespace tandrel::wintest
