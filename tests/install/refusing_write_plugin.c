/* SPDX-License-Identifier: BSD-3-Clause */
/* A stand-in module that opens streams but refuses every BRW_WriteBuffer with
 * 1, as the real one does for arguments it cannot take: a host must not
 * report such a track as written. It writes no file; the other entry points
 * answer as the contract says, with the identity values of the real one, so
 * that a host gets as far as the audio. Built against the header's own
 * prototypes: for Linux in the tests, as a DLL of both widths by
 * scripts/test-examples-windows. */
#define TANDREL_BUILDING_PLUGIN
#include "TandrelPlugIn.h"

#include <string.h>

static int open_stream; /* the handle's target: one stream at a time is enough here */

int32_t BRW_InitPlugInDLL(void) { return BRW_DONE; }
int32_t BRW_ClosePlugInDLL(void) { return BRW_DONE; }
int32_t BRW_GetPlugInInfo(int32_t first, PlugInInfo* info) {
  (void)first;
  if (info == NULL) return BRW_DONE;
  memset(info, 0, sizeof *info);
  info->leadingValue = BRW_INFO_LEADING_VALUE;
  info->formatCount = BRW_PRESET_COUNT;
  info->trailingValue = BRW_INFO_TRAILING_VALUE;
  strcpy(info->longName, BRW_PLUGIN_NAME);
  strcpy(info->shortName, BRW_PLUGIN_NAME);
  return BRW_DONE;
}
int32_t BRW_GetPlugInSupportInfo(void) { return BRW_SUPPORT_WORD; }
int32_t BRW_DisplayAboutDlg(BRW_WindowHandle owner) {
  (void)owner;
  return BRW_DONE;
}
int32_t BRW_DisplayAdvancedConfigDlg(void) { return BRW_DONE; }
int32_t BRW_GetFormatInfo(int32_t first, int32_t index, FormatInfo* info) {
  (void)first;
  if (index < 0 || index >= BRW_PRESET_COUNT || info == NULL) return BRW_FORMAT_UNKNOWN;
  memset(info, 0, sizeof *info);
  strcpy(info->description, "a preset that takes no audio");
  strcpy(info->extension, "ogg");
  return BRW_DONE;
}
int32_t BRW_InitStream(const char* path, int32_t unused2, int32_t presetIndex, int32_t unused4,
                       const TrackInfo* track, BRW_StreamHandle* handleOut) {
  (void)path;
  (void)unused2;
  (void)presetIndex;
  (void)unused4;
  (void)track;
  if (handleOut == NULL) return BRW_STREAM_REFUSED;
  *handleOut = &open_stream;
  return BRW_STREAM_OK;
}
int32_t BRW_WriteBuffer(BRW_StreamHandle* handle, int32_t frameCount, const void* frames) {
  (void)handle;
  (void)frameCount;
  (void)frames;
  return BRW_STREAM_REFUSED;
}
int32_t BRW_CloseStream(BRW_StreamHandle* handle) {
  return handle != NULL && *handle == &open_stream ? BRW_STREAM_OK : BRW_STREAM_WRITE_FAILED;
}
