/* SPDX-License-Identifier: BSD-3-Clause */
/* The training run of the profile-guided build of libvorbis: encodes a
 * signal of its own, stereo at 44100 Hz, at the plug-in's five managed bit
 * rates, through the same calls as the plug-in, and throws the pages away.
 * The signal passes through the kinds of input users encode, so that the
 * profile knows the paths each of them takes through the encoder:
 *   0-5 s    music: a drum-and-bass pattern over a slow chord, a noise swell;
 *   5-7 s    noise: pink-like noise, wide, then collapsing to mono;
 *   7-9 s    transients: clicks, struck noise bursts and short stabs in
 *            silence;
 *   9-11 s   near-silence: a -70 dB tone over -85 dB noise, then digital
 *            silence;
 *   11-12 s  a loud master: the chord overdriven into hard clipping.
 * It is on purpose none of the test or benchmark signals, so the profile
 * does not favour what is measured. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <vorbis/vorbisenc.h>

enum { kRate = 44100, kChannels = 2, kSeconds = 12, kBlock = 1024 };
static const long kNominalRates[] = {350000, 256000, 192000, 160000, 128000};
static const double kPi = 3.14159265358979323846;
static const double kChord[] = {110.0, 138.59, 164.81, 207.65};

static uint32_t noise_state = 0x2545F491u;

static double next_noise(void) {
  noise_state ^= noise_state << 13;
  noise_state ^= noise_state >> 17;
  noise_state ^= noise_state << 5;
  return (double)noise_state / 2147483648.0 - 1.0;
}

static double chord_pad(double t) {
  double pad = 0.0;
  for (int i = 0; i < 4; ++i) {
    for (int h = 1; h <= 6; ++h) pad += sin(2.0 * kPi * kChord[i] * h * t * (1.0 + 0.0007 * i)) / (h * 8.0);
  }
  return pad;
}

static void music(double t, double* left, double* right) {
  const double beat = fmod(t * 2.2, 1.0);
  const double kick = exp(-beat * 18.0) * sin(2.0 * kPi * (48.0 + 90.0 * exp(-beat * 30.0)) * t);
  const double hat = (fmod(t * 8.8, 1.0) < 0.08 ? next_noise() * 0.25 : 0.0);
  const double swell = t > 3.0 && t < 4.5 ? next_noise() * 0.3 * sin(kPi * (t - 3.0) / 1.5) : 0.0;
  const double pan = 0.5 + 0.4 * sin(2.0 * kPi * 0.3 * t);
  const double common = 0.5 * kick + 0.3 * chord_pad(t);
  *left = (common + hat * pan + swell) * 0.8;
  *right = (common + hat * (1.0 - pan) - swell * 0.7) * 0.8;
}

/* Noise through one-pole low-passes: wide at first, mono at the end. */
static void noise(double t, double* left, double* right) {
  static double low[2];
  const double width = t < 6.0 ? 1.0 : 7.0 - t;
  const double common = next_noise();
  for (int c = 0; c < 2; ++c) {
    const double own = next_noise();
    low[c] = 0.97 * low[c] + 0.03 * (common + width * own);
  }
  *left = 2.5 * low[0] + 0.05 * common;
  *right = 2.5 * low[1] + 0.05 * common;
}

/* Clicks, struck noise bursts and short square-wave stabs, in silence. */
static void transients(double t, double* left, double* right) {
  const long frame = (long)(t * kRate);
  const double since = fmod(t, 0.23);
  const double burst = exp(-since * 60.0) * next_noise() * 0.7;
  const double stab = fmod(t, 0.61) < 0.04 ? (fmod(t * 220.0, 1.0) < 0.5 ? 0.5 : -0.5) : 0.0;
  const double click = frame % 3001 == 0 ? 0.95 : (frame % 4999 == 0 ? -0.9 : 0.0);
  *left = burst + stab + click;
  *right = 0.6 * burst - stab + (frame % 3001 == 7 ? 0.8 : 0.0);
}

static void near_silence(double t, double* left, double* right) {
  if (t >= 10.5) {
    *left = *right = 0.0;
    return;
  }
  const double tone = pow(10.0, -70.0 / 20.0) * sin(2.0 * kPi * 1234.5 * t);
  const double floor = pow(10.0, -85.0 / 20.0);
  *left = tone + floor * next_noise();
  *right = 0.5 * tone + floor * next_noise();
}

static double clip(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }

static void loud_master(double t, double* left, double* right) {
  const double drive = 4.0 * (chord_pad(t) + 0.4 * sin(2.0 * kPi * 55.0 * t));
  *left = clip(drive);
  *right = clip(drive * 0.9 + 0.3 * next_noise());
}

/* One frame of the training signal at time t (seconds). */
static void training_frame(double t, float* left, float* right) {
  double l, r;
  if (t < 5.0) {
    music(t, &l, &r);
  } else if (t < 7.0) {
    noise(t, &l, &r);
  } else if (t < 9.0) {
    transients(t, &l, &r);
  } else if (t < 11.0) {
    near_silence(t, &l, &r);
  } else {
    loud_master(t, &l, &r);
  }
  *left = (float)l;
  *right = (float)r;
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
