// SPDX-License-Identifier: BSD-3-Clause
// Set-up and close of a stream.
#include "stream/stream_session.h"

#include <vorbis/vorbisenc.h>

#include "platform/platform.h"
#include "stream/track_comments.h"

namespace tandrel::stream {
namespace {

constexpr std::int32_t kSerialNumber = 0;
constexpr long kUnsetBitrate = -1;

}  // namespace

InitResult StreamSession::Init(const char* path, const TrackInfo& track,
                               const presets::OutputPreset& preset) {
  // Made before anything is touched: the deletions below need no memory.
  const platform::SystemPath systemPath(path);
  InitResult result = InitResult::kOutOfMemory;
  if (!memory_.Run([&] { result = AcquireInStages(systemPath, track, preset); })) {
    const bool created = file_.open();
    ReleaseWithoutLibraries();
    if (created) platform::DeleteFileAtPath(systemPath);  // no header is in it yet
    return InitResult::kOutOfMemory;
  }
  if (result == InitResult::kOk) return result;
  // The one release path, as for a close; after a failed header page the
  // file stays with the pages that were written.
  ReleaseAll();
  if (result == InitResult::kEncoderRefused) {
    platform::DeleteFileAtPath(systemPath);  // the empty file is ours: leave nothing behind
  }
  return result;
}

InitResult StreamSession::AcquireInStages(const platform::SystemPath& path, const TrackInfo& track,
                                          const presets::OutputPreset& preset) {
  vorbis_comment_init(&comments_);
  acquired_ = Stage::kComments;
  if (!AddTrackComments(track, &comments_)) return InitResult::kTextUnconvertible;

  // Only a file is replaced: a FIFO or a device at the path stays as it is.
  // Whatever appears at the path after the clearing (a link planted there)
  // makes the creation fail and is left alone.
  if (!platform::ClearPathForNewFile(path)) return InitResult::kCannotCreate;
  if (!file_.Create(path)) return InitResult::kCannotCreate;
  acquired_ = Stage::kFile;

  vorbis_info_init(&codec_);
  acquired_ = Stage::kCodec;
  if (vorbis_encode_init(&codec_, BRW_CHANNELS, BRW_SAMPLE_RATE, kUnsetBitrate,
                         presets::NominalBitsPerSecond(preset), kUnsetBitrate) != 0) {
    return InitResult::kEncoderRefused;
  }

  vorbis_analysis_init(&encoder_, &codec_);
  vorbis_block_init(&encoder_, &block_);
  ogg_stream_init(&oggStream_, kSerialNumber);
  acquired_ = Stage::kEncoder;

  return WriteHeaderPages() ? InitResult::kOk : InitResult::kHeaderWriteFailed;
}

bool StreamSession::WriteHeaderPages() {
  ogg_packet identification;
  ogg_packet comment;
  ogg_packet codebooks;
  vorbis_analysis_headerout(&encoder_, &comments_, &identification, &comment, &codebooks);
  ogg_stream_packetin(&oggStream_, &identification);
  ogg_stream_packetin(&oggStream_, &comment);
  ogg_stream_packetin(&oggStream_, &codebooks);
  // Flushing puts the identification header alone on the first page and
  // makes the first audio packet start a page of its own.
  while (ogg_stream_flush(&oggStream_, &page_) != 0) {
    if (!WritePage()) return false;
  }
  // Once the host holds a handle, the file holds every header page.
  return true;
}

std::int32_t StreamSession::Close() {
  const bool finished = memory_.Run([this] {
    HandOverHeldFrames();
    vorbis_analysis_wrote(&encoder_, 0);  // end of input
    EncodeDrain();
  });
  if (!finished) {
    ReleaseWithoutLibraries();
    return BRW_STREAM_WRITE_FAILED;
  }
  // A close that fails may have lost what the system still held of pages.
  if (!ReleaseAll()) ++lostPages_;
  const bool complete = endOfStreamWritten_ && lostPages_ == 0;
  return complete ? BRW_STREAM_OK : BRW_STREAM_WRITE_FAILED;
}

void StreamSession::ReleaseWithoutLibraries() {
  memory_.ReleaseAll();
  if (file_.open()) (void)file_.Close();
  acquired_ = Stage::kNothing;
}

bool StreamSession::ReleaseAll() {
  bool fileWritten = true;
  switch (acquired_) {
    case Stage::kEncoder:
      ogg_stream_clear(&oggStream_);
      vorbis_block_clear(&block_);
      vorbis_dsp_clear(&encoder_);
      [[fallthrough]];
    case Stage::kCodec:
      vorbis_info_clear(&codec_);
      [[fallthrough]];
    case Stage::kFile:
      fileWritten = file_.Close();
      [[fallthrough]];
    case Stage::kComments:
      vorbis_comment_clear(&comments_);
      [[fallthrough]];
    case Stage::kNothing:
      break;
  }
  acquired_ = Stage::kNothing;
  return fileWritten;
}

}  // namespace tandrel::stream
