// SPDX-License-Identifier: BSD-3-Clause
// A plug-in that behaves as the real one but takes its frames no faster
// than TANDREL_PACE_FRAMES_PER_SECOND (per stream): each BRW_WriteBuffer call
// first waits as long as its frames last at that pace. A track then lasts at
// least its audio's length at that pace, however fast the encoder is, so a
// test that needs a track still encoding while it looks (a progress drawing
// in the middle of it, one track ending before another) has it by
// construction. Without the variable it does not wait.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#define TANDREL_BUILDING_PLUGIN  // its entry points exported, as the real module's are
#include "TandrelPlugIn.h"
#include "real_plugin.h"

namespace {

using tandrel::test::Lookup;

void WaitForFrames(int32_t frameCount) {
  const char* pace = std::getenv("TANDREL_PACE_FRAMES_PER_SECOND");
  const double framesPerSecond = pace != nullptr ? std::atof(pace) : 0.0;
  if (framesPerSecond <= 0.0 || frameCount <= 0) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(frameCount / framesPerSecond));
}

}  // namespace

int32_t BRW_InitPlugInDLL() noexcept { return Lookup<int32_t (*)()>("BRW_InitPlugInDLL")(); }
int32_t BRW_ClosePlugInDLL() noexcept { return Lookup<int32_t (*)()>("BRW_ClosePlugInDLL")(); }
int32_t BRW_GetPlugInInfo(int32_t first, PlugInInfo* info) noexcept {
  return Lookup<int32_t (*)(int32_t, PlugInInfo*)>("BRW_GetPlugInInfo")(first, info);
}
int32_t BRW_GetPlugInSupportInfo() noexcept { return Lookup<int32_t (*)()>("BRW_GetPlugInSupportInfo")(); }
int32_t BRW_DisplayAboutDlg(BRW_WindowHandle owner) noexcept {
  return Lookup<int32_t (*)(BRW_WindowHandle)>("BRW_DisplayAboutDlg")(owner);
}
int32_t BRW_DisplayAdvancedConfigDlg() noexcept { return Lookup<int32_t (*)()>("BRW_DisplayAdvancedConfigDlg")(); }
int32_t BRW_GetFormatInfo(int32_t first, int32_t index, FormatInfo* info) noexcept {
  return Lookup<int32_t (*)(int32_t, int32_t, FormatInfo*)>("BRW_GetFormatInfo")(first, index, info);
}
int32_t BRW_InitStream(const char* path, int32_t unused2, int32_t presetIndex, int32_t unused4, const TrackInfo* track,
                       BRW_StreamHandle* handleOut) noexcept {
  return Lookup<int32_t (*)(const char*, int32_t, int32_t, int32_t, const TrackInfo*, BRW_StreamHandle*)>(
      "BRW_InitStream")(path, unused2, presetIndex, unused4, track, handleOut);
}
int32_t BRW_WriteBuffer(BRW_StreamHandle* handle, int32_t frameCount, const void* frames) noexcept {
  WaitForFrames(frameCount);
  return Lookup<int32_t (*)(BRW_StreamHandle*, int32_t, const void*)>("BRW_WriteBuffer")(handle, frameCount, frames);
}
int32_t BRW_CloseStream(BRW_StreamHandle* handle) noexcept {
  return Lookup<int32_t (*)(BRW_StreamHandle*)>("BRW_CloseStream")(handle);
}
