// SPDX-License-Identifier: BSD-3-Clause
// An output path outside ASCII, as a host in a Western European locale
// passes it: "Café – Motörhead.ogg" in Windows-1252 bytes (é E9, en dash 96,
// ö F6). The script outside checks that the file carries exactly this name
// in UTF-8, that it is complete, and that it replaced the file it found.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "release_checks.h"
#include "track_plan.h"

namespace tandrel::wintest {
namespace {

constexpr char kAnsiFileName[] = "Caf\xE9 \x96 Mot\xF6rhead.ogg";
constexpr int32_t kPreset = 2;

}  // namespace

void EncodeToAnsiPath(const loader::EntryPoints& plugIn, const std::string& dir) {
  const BRW_InitStream_fn init = plugIn.InitStream;
  const BRW_WriteBuffer_fn write = plugIn.WriteBuffer;
  const BRW_CloseStream_fn close = plugIn.CloseStream;
  const std::string path = dir + "\\" + kAnsiFileName;
  const TrackInfo track = TrackFor(kPreset);
  BRW_StreamHandle stream = nullptr;
  const int32_t opened = init(path.c_str(), 0, kPreset, 0, &track, &stream);
  Check(opened == BRW_STREAM_OK && stream != nullptr, "ANSI path: BRW_InitStream opens the stream");
  if (opened != BRW_STREAM_OK) return;
  const std::vector<unsigned char> signal = MakeSignal(kFramesPerTrack);
  Check(WriteTrack(write, &stream, signal) == BRW_STREAM_OK, "ANSI path: every BRW_WriteBuffer answers 0");
  Check(close(&stream) == BRW_STREAM_OK, "ANSI path: BRW_CloseStream answers 0");
  std::printf("frames=%d\n", kFramesPerTrack);
}

}  // namespace tandrel::wintest
