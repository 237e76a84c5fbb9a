// SPDX-License-Identifier: BSD-3-Clause
// Intake of the host's sample buffers into the encoder.
//
// The encoder is handed fixed blocks of kFramesPerBlock frames, whatever the
// lengths of the host's buffers, and drained after each block. Its block
// decisions depend on how far its input reaches at each hand-over, so fixed
// blocks make the file depend on the samples alone: the same track gives the
// same bytes whether the host pushes one frame per call, a CD sector or ten
// seconds, and the audio packets are those of the reference encoder, which
// also reads 1024 frames at a time.
//
// Frames that do not fill a block wait in the encoder's own input area:
// vorbis_analysis_buffer hands out the same place until vorbis_analysis_wrote
// is called, and only a drain moves that area, which happens only after a
// block is complete. The next call (or the close) converts its frames right
// behind them. So nothing is copied twice and nothing is held but up to
// kFramesPerBlock - 1 frames in the encoder.
//
// Small blocks also keep the host's stack safe: when its input first grows
// past one long block, libvorbis extrapolates the start of the stream in a
// work array on the stack sized by all the input it holds, and a large first
// buffer handed over in one piece (ten seconds on a 1 MiB thread stack, a
// minute on an 8 MiB one) would overflow it.
#include <algorithm>
#include <cstddef>

#include "stream/sample_conversion.h"
#include "stream/stream_session.h"

namespace tandrel::stream {

std::int32_t StreamSession::WriteBuffer(std::int32_t frameCount, const void* frames) {
  if (memory_.broken()) return BRW_STREAM_WRITE_FAILED;  // the encoder's state is lost
  if (frameCount == 0) return BRW_STREAM_OK;  // nothing to read, nothing to encode
  // A count below 1 would tell the encoder that the input has ended.
  if (frameCount < 0 || frames == nullptr) return BRW_STREAM_REFUSED;

  const std::uint32_t lostBefore = lostPages_;
  const bool taken =
      memory_.Run([&] { TakeFrames(frameCount, static_cast<const unsigned char*>(frames)); });
  EndCallPages();
  if (!taken) return BRW_STREAM_WRITE_FAILED;
  return lostPages_ == lostBefore ? BRW_STREAM_OK : BRW_STREAM_WRITE_FAILED;
}

void StreamSession::TakeFrames(std::int32_t frameCount, const unsigned char* bytes) {
  while (frameCount > 0) {
    const std::int32_t taken = std::min(kFramesPerBlock - heldFrames_, frameCount);
    float** input = vorbis_analysis_buffer(&encoder_, kFramesPerBlock);
    ConvertFrames(bytes, taken, input[0] + heldFrames_, input[1] + heldFrames_);
    heldFrames_ += taken;
    bytes += static_cast<std::size_t>(taken) * BRW_BYTES_PER_FRAME;
    frameCount -= taken;
    // After a failed page the rest of the buffer is still taken and its
    // pages written: the host is told, and may go on or close.
    if (heldFrames_ == kFramesPerBlock) HandOverHeldFrames();
  }
}

void StreamSession::HandOverHeldFrames() {
  if (heldFrames_ == 0) return;
  vorbis_analysis_wrote(&encoder_, heldFrames_);
  heldFrames_ = 0;
  EncodeDrain();
}

}  // namespace tandrel::stream
