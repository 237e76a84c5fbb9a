/* SPDX-License-Identifier: BSD-3-Clause */
/* Prints what the bundled libvorbis computes before and around the audio
 * itself, as digests: the tables an encoder sets up at each of the plug-in's
 * five bit rates (the MDCT's and the FFT's twiddles, which come from sin and
 * cos, the envelope's windows, the psychoacoustic curves from exp, log, atan
 * and pow) and the LPC extrapolation that extends a stream's ends
 * (vorbis_lpc_from_data and vorbis_lpc_predict on a fixed signal). Built for
 * Linux and for both Windows widths from this one file and linked to the
 * library as each build makes it: scripts/test-windows requires the DLLs'
 * lines to be the Linux build's, line for line, which holds where the
 * Windows build's C library calls and code give the Linux module's values.
 *
 *   tandrel-codec-setup-tables      (one line a table: NAME COUNT DIGEST)
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vorbis/vorbisenc.h>

#include "codec_internal.h"
#include "envelope.h"
#include "lpc.h"
#include "psy.h"

/* FNV-1a over the bytes of count values of size each. */
static void print_digest(const char *name, long index, const void *values, size_t count, size_t size) {
  const unsigned char *bytes = values;
  uint64_t digest = 14695981039346656037ull;
  size_t i;
  for (i = 0; i < count * size; ++i) {
    digest ^= bytes[i];
    digest *= 1099511628211ull;
  }
  printf("%s[%ld] %lu %016llx\n", name, index, (unsigned long)count, (unsigned long long)digest);
}

/* The same for longs, each as 8 bytes: long has 32 bits on Windows. */
static void print_long_digest(const char *name, long index, const long *values, size_t count) {
  uint64_t digest = 14695981039346656037ull;
  size_t i;
  int byte;
  for (i = 0; i < count; ++i) {
    const uint64_t value = (uint64_t)(int64_t)values[i];
    for (byte = 0; byte < 8; ++byte) {
      digest ^= (value >> (8 * byte)) & 0xff;
      digest *= 1099511628211ull;
    }
  }
  printf("%s[%ld] %lu %016llx\n", name, index, (unsigned long)count, (unsigned long long)digest);
}

static void print_psy(long rate_index, int i, const vorbis_look_psy *psy) {
  const long at = rate_index * 10 + i;
  int band, level;
  print_digest("psy.ath", at, psy->ath, psy->n, sizeof *psy->ath);
  print_long_digest("psy.octave", at, psy->octave, (size_t)psy->n);
  print_long_digest("psy.bark", at, psy->bark, (size_t)psy->n);
  for (level = 0; level < P_NOISECURVES; ++level) {
    print_digest("psy.noiseoffset", at * 10 + level, psy->noiseoffset[level], psy->n, sizeof(float));
  }
  for (band = 0; band < P_BANDS; ++band) {
    for (level = 0; level < P_LEVELS; ++level) {
      print_digest("psy.tonecurve", (at * 100 + band) * 10 + level, psy->tonecurves[band][level], EHMER_MAX + 2,
                   sizeof(float));
    }
  }
}

static int print_encoder_tables(long rate_index, long bits_per_second) {
  vorbis_info info;
  vorbis_dsp_state dsp;
  private_state *state;
  codec_setup_info *setup;
  int w, band, i;
  vorbis_info_init(&info);
  if (vorbis_encode_init(&info, 2, 44100, -1, bits_per_second, -1) != 0 || vorbis_analysis_init(&dsp, &info) != 0) {
    fprintf(stderr, "cannot set up an encoder at %ld bit/s\n", bits_per_second);
    return 1;
  }
  state = dsp.backend_state;
  setup = info.codec_setup;
  for (w = 0; w < 2; ++w) {
    const mdct_lookup *mdct = state->transform[w][0];
    const drft_lookup *fft = &state->fft_look[w];
    print_digest("mdct.trig", rate_index * 2 + w, mdct->trig, mdct->n + mdct->n / 4, sizeof *mdct->trig);
    print_digest("mdct.bitrev", rate_index * 2 + w, mdct->bitrev, mdct->n / 4, sizeof *mdct->bitrev);
    print_digest("fft.trig", rate_index * 2 + w, fft->trigcache, 3 * fft->n, sizeof *fft->trigcache);
  }
  print_digest("envelope.mdct.trig", rate_index, state->ve->mdct.trig, state->ve->mdct.n + state->ve->mdct.n / 4,
               sizeof(float));
  print_digest("envelope.window", rate_index, state->ve->mdct_win, state->ve->winlength, sizeof(float));
  for (band = 0; band < VE_BANDS; ++band) {
    print_digest("envelope.band", rate_index * 10 + band, state->ve->band[band].window, state->ve->band[band].end,
                 sizeof(float));
    print_digest("envelope.band.total", rate_index * 10 + band, &state->ve->band[band].total, 1, sizeof(float));
  }
  for (i = 0; i < setup->psys; ++i) print_psy(rate_index, i, &state->psy[i]);
  vorbis_dsp_clear(&dsp);
  vorbis_info_clear(&info);
  return 0;
}

/* A fixed signal of tones and a decay, as the stream's last block may be. */
static void make_signal(float *data, int n) {
  uint32_t noise = 12345;
  int i;
  for (i = 0; i < n; ++i) {
    noise = noise * 1664525u + 1013904223u;
    data[i] = (float)((int)(noise >> 20) - 2048) / 65536.0f + (float)((i * 7919) % 512 - 256) / 1024.0f *
                                                               (float)(n - i) / (float)n;
  }
}

static void print_lpc(void) {
  enum { kData = 4096, kPredicted = 6144 };
  static float data[kData], predicted[kPredicted];
  static const int orders[] = {16, 32};
  float lpc[32];
  size_t k;
  make_signal(data, kData);
  for (k = 0; k < sizeof orders / sizeof *orders; ++k) {
    const int order = orders[k];
    const float error = vorbis_lpc_from_data(data, lpc, kData, order);
    print_digest("lpc.coefficients", order, lpc, (size_t)order, sizeof *lpc);
    print_digest("lpc.error", order, &error, 1, sizeof error);
    vorbis_lpc_predict(lpc, data + kData - order, order, predicted, kPredicted);
    print_digest("lpc.predicted", order, predicted, kPredicted, sizeof *predicted);
  }
}

int main(void) {
  static const long bit_rates[] = {350000, 256000, 192000, 160000, 128000};
  size_t i;
  for (i = 0; i < sizeof bit_rates / sizeof *bit_rates; ++i) {
    if (print_encoder_tables((long)i, bit_rates[i]) != 0) return 1;
  }
  print_lpc();
  return 0;
}
