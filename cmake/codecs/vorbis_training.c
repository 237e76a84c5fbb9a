/* SPDX-License-Identifier: BSD-3-Clause */
/* The training run of the profile-guided build of libvorbis: encodes a
 * signal of its own (a drum-and-bass pattern over a slow chord, a noise
 * swell and a fade to silence, stereo, 44100 Hz) at the plug-in's five
 * managed bit rates, through the same calls as the plug-in, and throws the
 * pages away. Its signal is on purpose none of the test or benchmark
 * signals, so the profile does not favour what is measured. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <vorbis/vorbisenc.h>

enum { kRate = 44100, kChannels = 2, kSeconds = 8, kBlock = 1024 };
static const long kNominalRates[] = {350000, 256000, 192000, 160000, 128000};
static const double kPi = 3.14159265358979323846;

static uint32_t noise_state = 0x2545F491u;

static double next_noise(void) {
  noise_state ^= noise_state << 13;
  noise_state ^= noise_state >> 17;
  noise_state ^= noise_state << 5;
  return (double)noise_state / 2147483648.0 - 1.0;
}

/* One frame of the training signal at time t (seconds). */
static void training_frame(double t, float* left, float* right) {
  static const double chord[] = {110.0, 138.59, 164.81, 207.65};
  const double beat = fmod(t * 2.2, 1.0);
  const double kick = exp(-beat * 18.0) * sin(2.0 * kPi * (48.0 + 90.0 * exp(-beat * 30.0)) * t);
  const double hat = (fmod(t * 8.8, 1.0) < 0.08 ? next_noise() * 0.25 : 0.0);
  double pad = 0.0;
  for (int i = 0; i < 4; ++i) {
    for (int h = 1; h <= 6; ++h) pad += sin(2.0 * kPi * chord[i] * h * t * (1.0 + 0.0007 * i)) / (h * 8.0);
  }
  const double swell = t > 5.0 && t < 6.5 ? next_noise() * 0.3 * sin(kPi * (t - 5.0) / 1.5) : 0.0;
  const double fade = t > 7.0 ? 1.0 - (t - 7.0) : 1.0;
  const double pan = 0.5 + 0.4 * sin(2.0 * kPi * 0.3 * t);
  const double common = (0.5 * kick + 0.3 * pad) * fade;
  *left = (float)((common + hat * pan + swell) * 0.8);
  *right = (float)((common + hat * (1.0 - pan) - swell * 0.7) * 0.8);
}

static long drain(vorbis_dsp_state* dsp, vorbis_block* block, ogg_stream_state* stream) {
  ogg_packet packet;
  ogg_page page;
  long bytes = 0;
  while (vorbis_analysis_blockout(dsp, block) == 1) {
    vorbis_analysis(block, NULL);
    vorbis_bitrate_addblock(block);
    while (vorbis_bitrate_flushpacket(dsp, &packet) == 1) {
      ogg_stream_packetin(stream, &packet);
      while (ogg_stream_pageout(stream, &page) != 0) bytes += page.header_len + page.body_len;
    }
  }
  return bytes;
}

static int encode_at(long nominal) {
  vorbis_info info;
  vorbis_comment comments;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;
  ogg_packet headers[3];
  ogg_page page;
  long bytes = 0;

  vorbis_info_init(&info);
  if (vorbis_encode_init(&info, kChannels, kRate, -1, nominal, -1) != 0) return 1;
  vorbis_comment_init(&comments);
  vorbis_comment_add_tag(&comments, "title", "training");
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_init(&stream, 0);
  vorbis_analysis_headerout(&dsp, &comments, &headers[0], &headers[1], &headers[2]);
  for (int i = 0; i < 3; ++i) ogg_stream_packetin(&stream, &headers[i]);
  while (ogg_stream_flush(&stream, &page) != 0) bytes += page.header_len + page.body_len;

  const long frames = (long)kRate * kSeconds;
  for (long start = 0; start < frames; start += kBlock) {
    const int count = frames - start < kBlock ? (int)(frames - start) : kBlock;
    float** input = vorbis_analysis_buffer(&dsp, kBlock);
    for (int i = 0; i < count; ++i) training_frame((double)(start + i) / kRate, &input[0][i], &input[1][i]);
    vorbis_analysis_wrote(&dsp, count);
    bytes += drain(&dsp, &block, &stream);
  }
  vorbis_analysis_wrote(&dsp, 0);
  bytes += drain(&dsp, &block, &stream);
  while (ogg_stream_flush(&stream, &page) != 0) bytes += page.header_len + page.body_len;

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comments);
  vorbis_info_clear(&info);
  printf("trained at %ld bit/s: %ld bytes\n", nominal, bytes);
  return bytes > 0 ? 0 : 1;
}

int main(void) {
  for (size_t i = 0; i < sizeof kNominalRates / sizeof kNominalRates[0]; ++i) {
    if (encode_at(kNominalRates[i]) != 0) {
      fprintf(stderr, "the training encode at %ld bit/s failed\n", kNominalRates[i]);
      return 1;
    }
  }
  return 0;
}
