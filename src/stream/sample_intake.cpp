// Intake of the host's sample buffers into the encoder.
#include <algorithm>
#include <cstddef>

#include "stream/sample_conversion.h"
#include "stream/stream_session.h"

namespace tandrel::stream {
namespace {

// The encoder is handed a buffer in slices of at most this many frames, each
// drained before the next. When its input first grows past one long block,
// libvorbis extrapolates the start of the stream in a work array on the
// stack sized by all the input it holds: a large first buffer in one piece
// (ten seconds on a 1 MiB host thread stack, a minute on an 8 MiB one)
// overflows the stack. Slices also keep the encoder's own sample buffer
// small, whatever the host's buffer size.
constexpr std::int32_t kFramesPerSlice = 4096;

}  // namespace

std::int32_t StreamSession::WriteBuffer(std::int32_t frameCount, const void* frames) {
  if (frameCount == 0) return kStreamOk;  // nothing to read, nothing to encode
  // A count below 1 would tell the encoder that the input has ended.
  if (frameCount < 0 || frames == nullptr) return kStreamRefused;

  const auto* bytes = static_cast<const unsigned char*>(frames);
  bool pageFailed = false;
  for (std::int32_t done = 0; done < frameCount;) {
    const std::int32_t slice = std::min(kFramesPerSlice, frameCount - done);
    float** input = vorbis_analysis_buffer(&encoder_, slice);
    ConvertFrames(bytes + static_cast<std::size_t>(done) * BRW_BYTES_PER_FRAME, slice, input[0], input[1]);
    vorbis_analysis_wrote(&encoder_, slice);
    // After a failed page the rest of the buffer is still taken and its
    // pages written: the host is told, and may go on or close.
    if (EncodeDrain() == DrainResult::kPageFailed) pageFailed = true;
    done += slice;
  }
  if (!PushToFileAfterLoss()) pageFailed = true;
  return pageFailed ? kStreamWriteFailed : kStreamOk;
}

}  // namespace tandrel::stream
