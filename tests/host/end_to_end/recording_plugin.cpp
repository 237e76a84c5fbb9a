// SPDX-License-Identifier: BSD-3-Clause
// A plug-in that behaves as the real one and also records what the host
// hands it: every frame of every BRW_WriteBuffer call, as the 16-bit
// little-endian stereo bytes it receives, appended to the file named by
// TANDREL_RECORDED_PCM, and the track record's texts to that name plus
// ".track" (title, artist, album and track number, a line each). Tests use it
// to hold the host's samples against an independent decoder's.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define TANDREL_BUILDING_PLUGIN  // its entry points exported, as the real module's are
#include "TandrelPlugIn.h"
#include "real_plugin.h"

namespace {

using tandrel::test::Lookup;

// Appends bytes to the recording named by the environment plus suffix;
// nothing when the test names none.
void Record(const char* suffix, const void* bytes, std::size_t size) {
  const char* base = std::getenv("TANDREL_RECORDED_PCM");
  if (base == nullptr) return;
  std::FILE* file = std::fopen((std::string(base) + suffix).c_str(), "ab");
  if (file == nullptr) return;
  std::fwrite(bytes, 1, size, file);
  std::fclose(file);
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
  if (track != nullptr) {
    const std::string text = std::string(track->title) + "\n" + track->artist + "\n" + track->album + "\n" +
                             std::to_string(track->trackIndex + 1) + "\n";
    Record(".track", text.data(), text.size());
  }
  return Lookup<int32_t (*)(const char*, int32_t, int32_t, int32_t, const TrackInfo*, BRW_StreamHandle*)>(
      "BRW_InitStream")(path, unused2, presetIndex, unused4, track, handleOut);
}
int32_t BRW_WriteBuffer(BRW_StreamHandle* handle, int32_t frameCount, const void* frames) noexcept {
  if (frameCount > 0 && frames != nullptr) {
    Record("", frames, static_cast<std::size_t>(frameCount) * BRW_BYTES_PER_FRAME);
  }
  return Lookup<int32_t (*)(BRW_StreamHandle*, int32_t, const void*)>("BRW_WriteBuffer")(handle, frameCount, frames);
}
int32_t BRW_CloseStream(BRW_StreamHandle* handle) noexcept {
  return Lookup<int32_t (*)(BRW_StreamHandle*)>("BRW_CloseStream")(handle);
}
