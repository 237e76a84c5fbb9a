// SPDX-License-Identifier: BSD-3-Clause
#include "support/decoders.h"

#include <vorbis/vorbisfile.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace tandrel::test {
namespace {

// Each function opens a file with one decoder, copies the stream parameters into its result and
// decodes to the end while counting frames. A file that does not open gives a result with nothing
// but error set, and no exception is thrown for it. The two share no state, so either verdict
// stands without the other.
constexpr int kDecodeChunkBytes = 1 << 14;

}  // namespace

VorbisfileResult DecodeWithVorbisfile(const std::string& path, bool keepSamples) {
  VorbisfileResult result;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) {
    result.error = "libvorbisfile cannot open " + path;
    return result;
  }
  const vorbis_info* info = ov_info(&vf, -1);
  result.channels = info->channels;
  result.rate = info->rate;
  result.bitrateUpper = info->bitrate_upper;
  result.bitrateNominal = info->bitrate_nominal;
  result.bitrateLower = info->bitrate_lower;
  const vorbis_comment* comment = ov_comment(&vf, -1);
  result.vendor = comment->vendor != nullptr ? comment->vendor : "";
  for (int i = 0; i < comment->comments; ++i) {
    // The length is given explicitly, so a comment with a NUL inside would arrive whole.
    result.comments.emplace_back(comment->user_comments[i],
                                 static_cast<std::size_t>(comment->comment_lengths[i]));
  }
  result.totalFrames = ov_pcm_total(&vf, -1);
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    // The limit counts samples per channel, here 16384, and a call may return fewer; the loop
    // therefore adds up got until it is 0.
    const long got = ov_read_float(&vf, &pcm, kDecodeChunkBytes, &section);
    if (got == 0) break;
    if (got < 0) {
      result.error = "libvorbisfile decode error " + std::to_string(got);
      break;
    }
    result.frames += got;
    if (keepSamples) {
      for (long i = 0; i < got; ++i) {
        // The decoder gives one array per channel; this turns them into left, right, left, right.
        // pcm is valid until the next read.
        for (int c = 0; c < result.channels; ++c) result.interleaved.push_back(pcm[c][i]);
      }
    }
  }
  ov_clear(&vf);
  return result;
}

StbResult DecodeWithStb(const std::string& path) {
  StbResult result;
  int error = 0;
  stb_vorbis* vorbis = stb_vorbis_open_filename(path.c_str(), &error, nullptr);
  if (vorbis == nullptr) {
    result.error = "stb_vorbis cannot open " + path + " (error " + std::to_string(error) + ")";
    return result;
  }
  const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
  result.channels = info.channels;
  result.rate = info.sample_rate;
  for (;;) {
    int channels = 0;
    float** output = nullptr;
    const int got = stb_vorbis_get_frame_float(vorbis, &channels, &output);
    // 0 means that no further frame came, whether at the end or after a failure.
    if (got == 0) break;
    result.frames += got;
  }
  if (stb_vorbis_get_error(vorbis) != VORBIS__no_error &&
      stb_vorbis_get_error(vorbis) != VORBIS_need_more_data) {
    result.error = "stb_vorbis decode error " + std::to_string(stb_vorbis_get_error(vorbis));
  }
  stb_vorbis_close(vorbis);
  return result;
}

}  // namespace tandrel::test
