// Intake of the host's sample buffers into the encoder.
#include "stream/sample_conversion.h"
#include "stream/stream_session.h"

namespace tandrel::stream {

std::int32_t StreamSession::WriteBuffer(std::int32_t frameCount, const void* frames) {
  if (frameCount == 0) return kStreamOk;  // nothing to read, nothing to encode
  // A count below 1 would tell the encoder that the input has ended.
  if (frameCount < 0 || frames == nullptr) return kStreamRefused;

  float** input = vorbis_analysis_buffer(&encoder_, frameCount);
  ConvertFrames(static_cast<const unsigned char*>(frames), frameCount, input[0], input[1]);
  vorbis_analysis_wrote(&encoder_, frameCount);
  return EncodeDrain() == DrainResult::kDone ? kStreamOk : kStreamWriteFailed;
}

}  // namespace tandrel::stream
