// SPDX-License-Identifier: BSD-3-Clause
// The module's answer to the system's attach and detach notifications.
// Every notification (process attach and detach, thread attach and detach)
// succeeds. The one thing done at load and unload is the thread-local slot
// of the allocation (platform::TakeThreadSlot): taken when the module is
// attached to a process, given back when it is detached, so that a host
// that loads and unloads the module for every track leaves nothing behind.
// Should the process have no slot left, the module still loads; its streams
// are then refused (BRW_InitStream answers 1).
#include <windows.h>

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) tandrel::platform::TakeThreadSlot();
  if (reason == DLL_PROCESS_DETACH) tandrel::platform::ReturnThreadSlot();
  return TRUE;
}
