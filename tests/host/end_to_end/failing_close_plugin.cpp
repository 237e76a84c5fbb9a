// SPDX-License-Identifier: BSD-3-Clause
// A plug-in that behaves as the real one in everything but the result of
// BRW_CloseStream, which is 4 (a page could not be written) however the close
// went: the host must treat the file as incomplete. It loads the real module
// and hands every call on to it; the records pass through as they are.
#include <cstdint>

#include "real_plugin.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

using tandrel::test::Lookup;

EXPORT int32_t BRW_InitPlugInDLL() { return Lookup<int32_t (*)()>("BRW_InitPlugInDLL")(); }
EXPORT int32_t BRW_ClosePlugInDLL() { return Lookup<int32_t (*)()>("BRW_ClosePlugInDLL")(); }
EXPORT int32_t BRW_GetPlugInInfo(int32_t first, void* info) {
  return Lookup<int32_t (*)(int32_t, void*)>("BRW_GetPlugInInfo")(first, info);
}
EXPORT int32_t BRW_GetPlugInSupportInfo() {
  return Lookup<int32_t (*)()>("BRW_GetPlugInSupportInfo")();
}
EXPORT int32_t BRW_DisplayAboutDlg(void* owner) {
  return Lookup<int32_t (*)(void*)>("BRW_DisplayAboutDlg")(owner);
}
EXPORT int32_t BRW_DisplayAdvancedConfigDlg() {
  return Lookup<int32_t (*)()>("BRW_DisplayAdvancedConfigDlg")();
}
EXPORT int32_t BRW_GetFormatInfo(int32_t first, int32_t index, void* info) {
  return Lookup<int32_t (*)(int32_t, int32_t, void*)>("BRW_GetFormatInfo")(first, index, info);
}
EXPORT int32_t BRW_InitStream(const char* path, int32_t unused2, int32_t presetIndex, int32_t unused4,
                              const void* track, void** handleOut) {
  return Lookup<int32_t (*)(const char*, int32_t, int32_t, int32_t, const void*, void**)>("BRW_InitStream")(path, unused2, presetIndex, unused4, track, handleOut);
}
EXPORT int32_t BRW_WriteBuffer(void** handle, int32_t frameCount, const void* frames) {
  return Lookup<int32_t (*)(void**, int32_t, const void*)>("BRW_WriteBuffer")(handle, frameCount, frames);
}
EXPORT int32_t BRW_CloseStream(void** handle) {
  (void)Lookup<int32_t (*)(void**)>("BRW_CloseStream")(handle);
  return 4;
}
