// SPDX-License-Identifier: BSD-3-Clause
// The module's answer to the system's attach and detach notifications. The
// plug-in does no work at load or unload, so every notification (process
// attach and detach, thread attach and detach) succeeds and changes nothing.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }
