// SPDX-License-Identifier: BSD-3-Clause
// The host's three stream entry points.
#include <new>

#include "TandrelPlugIn.h"
#include "platform/platform.h"
#include "presets/preset_catalogue.h"
#include "stream/codec_stack.h"
#include "stream/stream_memory.h"
#include "stream/stream_session.h"

namespace {

using tandrel::stream::StreamSession;

constexpr const char kIllegalHandleText[] = "Illegal Stream Handle";
constexpr const char kIllegalHandleCaption[] = "TandrelPlugin";

// The session behind the host's handle variable, or nullptr after telling
// the user that the handle is zero (or that there is no variable at all).
StreamSession* SessionOrComplain(const BRW_StreamHandle* handle) {
  auto* session = handle != nullptr ? static_cast<StreamSession*>(*handle) : nullptr;
  if (session == nullptr) {
    tandrel::platform::ShowMessage(nullptr, kIllegalHandleText, kIllegalHandleCaption,
                                   tandrel::platform::MessageStyle::kPlain);
  }
  return session;
}

// A session in memory of the C library's: the module uses no allocation of
// the C++ runtime.
StreamSession* NewSession() {
  void* place = tandrel::stream::AllocateMemory(sizeof(StreamSession));
  return place != nullptr ? new (place) StreamSession() : nullptr;
}

void DeleteSession(StreamSession* session) {
  session->~StreamSession();
  tandrel::stream::ReleaseMemory(session);
}

}  // namespace

extern "C" BRW_EXPORT TANDREL_ALIGNS_STACK int32_t BRW_CALL
BRW_InitStream(const char* path, int32_t /*unused2*/, int32_t presetIndex, int32_t /*unused4*/,
               const TrackInfo* track, BRW_StreamHandle* handleOut) noexcept {
  const tandrel::presets::OutputPreset* preset = tandrel::presets::LookupPreset(presetIndex);
  if (preset == nullptr) return BRW_STREAM_REFUSED;  // before any file is touched
  if (path == nullptr || track == nullptr || handleOut == nullptr) return BRW_STREAM_REFUSED;

  StreamSession* session = NewSession();
  if (session == nullptr) return BRW_STREAM_REFUSED;
  if (session->Init(path, *track, *preset) != tandrel::stream::InitResult::kOk) {
    DeleteSession(session);
    return BRW_STREAM_REFUSED;
  }
  *handleOut = session;
  return BRW_STREAM_OK;
}

extern "C" BRW_EXPORT TANDREL_ALIGNS_STACK int32_t BRW_CALL BRW_WriteBuffer(BRW_StreamHandle* handle,
                                                                            int32_t frameCount,
                                                                            const void* frames) noexcept {
  StreamSession* session = SessionOrComplain(handle);
  if (session == nullptr) return BRW_STREAM_REFUSED;
  return session->WriteBuffer(frameCount, frames);
}

extern "C" BRW_EXPORT TANDREL_ALIGNS_STACK int32_t BRW_CALL
BRW_CloseStream(BRW_StreamHandle* handle) noexcept {
  StreamSession* session = SessionOrComplain(handle);
  if (session == nullptr) return BRW_STREAM_WRITE_FAILED;
  const int32_t result = session->Close();
  DeleteSession(session);
  return result;
}
