/* SPDX-License-Identifier: BSD-3-Clause */
/* The bundled libvorbis's mapping0_forward, which leaves a channel whose
 * windowed block is all zeros unanalysed (no MDCT, FFT, masks nor floor
 * fit), against Debian's mapping0.c and floor1.c themselves (compiled here
 * under other names), block for block:
 *  - each block is analysed by both from the same PCM and the same ampmax:
 *    all 15 packet variants (one without bitrate management) must be
 *    Debian's byte for byte, and the block's ampmax, which carries into the
 *    psy global state and the next blocks' tone masks, bit for bit;
 *  - a channel is left unanalysed exactly when its windowed block is all
 *    zeros: the half of its PCM buffer where the analysis writes logmdct
 *    keeps the zeros then (Debian's holds todB(0) there), and is Debian's
 *    logmdct bit for bit otherwise.
 * The blocks come from a stream of clicks (long, short and transition
 * blocks), their PCM replaced before the analysis by patterns: both
 * channels zero (from the stream's start, where the block's ampmax is the
 * silent channels' own), one channel zero beside noise, -0 in every sample,
 * one sample where the window zeroes it (unanalysed), at the first and the
 * last sample the window keeps and at the block's last sample, +-1 LSB
 * dither, a denormal. The test fails unless each kind of block was met.
 * And Debian's floor1_fit, and the bundled one, fit nothing to a spectrum
 * of zeros (logmdct todB(+-0) + .345 in every bin) whatever the mask, in
 * every floor of every set-up, while the same mask above -140 dB is fitted
 * once the fit attenuation reaches the spectrum: the bound the skip needs.
 *
 *   tandrel-mapping-kernels-test        (exit status 0: all equal)
 */
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vorbis/vorbisenc.h>

/* The bundled library's headers first: Debian's sources below would
   include the unpatched ones beside them, whose block layout is not the
   library's. */
#include "codec_internal.h"
#include "codebook.h"
#include "envelope.h"
#include "lpc.h"
#include "lsp.h"
#include "mdct.h"
#include "misc.h"
#include "os.h"
#include "psy.h"
#include "registry.h"
#include "scales.h"
#include "window.h"

/* Debian's floor1.c and mapping0.c, under other names; Debian's mapping0
   calls Debian's floor1. */
#define floor1_fit debian_floor1_fit
#define floor1_interpolate_fit debian_floor1_interpolate_fit
#define floor1_encode debian_floor1_encode
#define floor1_exportbundle debian_floor1_exportbundle
#define mapping0_exportbundle debian_mapping0_exportbundle
#define FLOOR1_fromdB_LOOKUP debian_floor1_fromdB_lookup
#include TANDREL_DEBIAN_FLOOR1_C
#undef FLOOR1_fromdB_LOOKUP
#define FLOOR1_fromdB_LOOKUP debian_mapping0_fromdB_lookup
#include TANDREL_DEBIAN_MAPPING0_C
#undef FLOOR1_fromdB_LOOKUP
#undef floor1_fit
#undef floor1_interpolate_fit
#undef floor1_encode
#undef floor1_exportbundle
#undef mapping0_exportbundle

static uint64_t random_state = 0x2545F4914F6CDD1Dull; /* 64 bits on every platform */

static double random_unit(void) {
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (double)(random_state >> 11) / 9007199254740992.0;
}

static uint32_t float_bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof(u));
  return u;
}

static int all_zero(const float *v, long n) {
  long i;
  for (i = 0; i < n; i++)
    if (float_bits(v[i]) & 0x7fffffffu) return 0;
  return 1;
}

/* What the blocks of the runs met. */
typedef struct {
  long blocks, faults;
  long unanalysed_short, unanalysed_long; /* channel-blocks left unanalysed */
  long both_unanalysed;                   /* blocks with every channel so */
  long ampmax_from_silence;               /* blocks whose ampmax is a silent channel's own */
  long windowed_away;                     /* unanalysed with a nonzero sample the window zeroes */
  long kept_edge;                         /* analysed for one sample at an edge the window keeps */
  long fit_checks;
} Tally;

enum {
  BOTH_ZERO, LEFT_ZERO, RIGHT_ZERO, NEGATIVE_ZEROS, FIRST_KEPT, LAST_KEPT, LAST_SAMPLE, WINDOWED_AWAY,
  DITHER, DENORMAL, AS_IS, PATTERNS
};

static void noise(float *v, long n, double level) {
  long i;
  for (i = 0; i < n; i++) v[i] = (float)((random_unit() - 0.5) * level);
}

/* Replaces the block's PCM by pattern p (channel 0 carries the pattern's
   single samples; with one channel, the right channel's part is dropped). */
static int fill_pattern(vorbis_block *vb, int p, int channels) {
  codec_setup_info *ci = vb->vd->vi->codec_setup;
  const long n = vb->pcmend;
  const long ln = ci->blocksizes[vb->W ? vb->lW : 0], rn = ci->blocksizes[vb->W ? vb->nW : 0];
  const long leftbegin = n / 4 - ln / 4, rightend = n / 2 + n / 4 - rn / 4 + rn / 2;
  float *left = vb->pcm[0], *right = channels > 1 ? vb->pcm[1] : NULL;
  long i;
  int windowed_away = 0;
  if (p == AS_IS) return 0;
  memset(left, 0, n * sizeof(*left));
  if (right) memset(right, 0, n * sizeof(*right));
  switch (p) {
    case BOTH_ZERO: break;
    case LEFT_ZERO: if (right) noise(right, n, 1.0); break;
    case RIGHT_ZERO: noise(left, n, 1.0); break;
    case NEGATIVE_ZEROS:
      for (i = 0; i < n; i++) left[i] = -0.0f;
      if (right) for (i = 0; i < n; i++) right[i] = -0.0f;
      break;
    case FIRST_KEPT: left[leftbegin] = 0.9f; break;
    case LAST_KEPT: left[rightend - 1] = -0.9f; break;
    case LAST_SAMPLE:
      left[n - 1] = 0.9f;
      if (right) noise(right, n, 0.5);
      break;
    case WINDOWED_AWAY:
      if (leftbegin > 0) left[leftbegin - 1] = 0.9f, windowed_away = 1;
      else if (rightend < n) left[rightend] = 0.9f, windowed_away = 1;
      else left[n / 2] = 0.9f;
      break;
    case DITHER:
      for (i = 0; i < n; i++) {
        const double d = random_unit();
        left[i] = d < 0.125 ? -1.f / 32768.f : (d >= 0.875 ? 1.f / 32768.f : 0.f);
      }
      break;
    case DENORMAL: left[n / 2] = 1e-40f; break;
  }
  return windowed_away;
}

/* One block through both analyses. */
static void compare_block(vorbis_block *vb, vorbis_block *debian, int pattern, int managed, Tally *t) {
  vorbis_dsp_state *vd = vb->vd;
  vorbis_info *vi = vd->vi;
  codec_setup_info *ci = vi->codec_setup;
  private_state *b = vd->backend_state;
  vorbis_block_internal *vbi = vb->internal, *dbi = debian->internal;
  const long n = vb->pcmend;
  const int channels = vi->channels;
  const int windowed_away = fill_pattern(vb, pattern, channels);
  const float ampmax_before = vbi->ampmax;
  int *unanalysed = alloca(channels * sizeof(*unanalysed));
  int ch, k, silent = 0;

  t->blocks++;
  _vorbis_block_ripcord(debian);
  debian->lW = vb->lW;
  debian->W = vb->W;
  debian->nW = vb->nW;
  debian->pcmend = n;
  debian->vd = vd;
  debian->sequence = vb->sequence;
  debian->granulepos = vb->granulepos;
  debian->eofflag = vb->eofflag;
  dbi->blocktype = vbi->blocktype;
  dbi->ampmax = vbi->ampmax;
  debian->pcm = _vorbis_block_alloc(debian, channels * sizeof(*debian->pcm));
  for (ch = 0; ch < channels; ch++) {
    float *windowed = alloca(n * sizeof(*windowed));
    debian->pcm[ch] = _vorbis_block_alloc(debian, n * sizeof(**debian->pcm));
    memcpy(debian->pcm[ch], vb->pcm[ch], n * sizeof(**debian->pcm));
    memcpy(windowed, vb->pcm[ch], n * sizeof(*windowed));
    _vorbis_apply_window(windowed, b->window, ci->blocksizes, vb->lW, vb->W, vb->nW);
    unanalysed[ch] = all_zero(windowed, n);
    silent += unanalysed[ch];
  }
  for (k = 0; k < PACKETBLOBS; k++) oggpack_reset(dbi->packetblob[k]);
  if (debian_mapping0_exportbundle.forward(debian) != 0 || vorbis_analysis(vb, NULL) != 0) {
    fprintf(stderr, "block %ld: an analysis failed\n", t->blocks);
    t->faults++;
    return;
  }

  if (float_bits(vbi->ampmax) != float_bits(dbi->ampmax)) {
    if (t->faults++ < 10)
      fprintf(stderr, "block %ld (pattern %d): ampmax %.9g, Debian's %.9g\n", t->blocks, pattern, vbi->ampmax,
              dbi->ampmax);
  }
  if (silent == channels && float_bits(vbi->ampmax) != float_bits(ampmax_before)) t->ampmax_from_silence++;
  for (k = managed ? 0 : PACKETBLOBS / 2; k <= (managed ? PACKETBLOBS - 1 : PACKETBLOBS / 2); k++) {
    oggpack_buffer *ours = _vorbis_packet_variant(vb, k), *theirs = dbi->packetblob[k];
    if (oggpack_bytes(ours) != oggpack_bytes(theirs) ||
        memcmp(oggpack_get_buffer(ours), oggpack_get_buffer(theirs), oggpack_bytes(ours)) != 0) {
      if (t->faults++ < 10)
        fprintf(stderr, "block %ld (pattern %d, W %d): variant %d differs from Debian's (%ld and %ld bytes)\n",
                t->blocks, pattern, vb->W, k, oggpack_bytes(ours), oggpack_bytes(theirs));
    }
  }
  for (ch = 0; ch < channels; ch++) {
    const float *ours = vb->pcm[ch] + n / 2, *theirs = debian->pcm[ch] + n / 2;
    if (unanalysed[ch] ? !all_zero(ours, n / 2) : memcmp(ours, theirs, n / 2 * sizeof(*ours)) != 0) {
      if (t->faults++ < 10)
        fprintf(stderr, "block %ld (pattern %d, W %d): channel %d %s\n", t->blocks, pattern, vb->W, ch,
                unanalysed[ch] ? "is all zeros windowed but was analysed"
                               : "was not analysed as Debian's (its logmdct differs)");
    }
    if (unanalysed[ch]) {
      if (vb->W) t->unanalysed_long++;
      else t->unanalysed_short++;
    }
  }
  if (silent == channels) t->both_unanalysed++;
  if (windowed_away && unanalysed[0]) t->windowed_away++;
  if ((pattern == FIRST_KEPT || pattern == LAST_KEPT || pattern == LAST_SAMPLE) && !unanalysed[0]) t->kept_edge++;
}

/* Debian's floor1_fit and the bundled one on a spectrum of zeros, in every
   floor of the running set-up: nothing fitted whatever the mask; and the
   fit attenuation is the bound: raised to reach the spectrum, a mask above
   -140 dB is fitted. */
static void check_fits(vorbis_block *vb, Tally *t) {
  private_state *b = vb->vd->backend_state;
  codec_setup_info *ci = vb->vd->vi->codec_setup;
  static const float masks[] = {-FLT_MAX, -1e30f, -764.3f, -746.0f, -200.f, -140.f, -139.8f, -139.7f,
                                -100.f, 0.f, 140.f, 1e30f, FLT_MAX, INFINITY, -INFINITY};
  const int mask_kinds = (int)(sizeof(masks) / sizeof(masks[0]));
  int f, m, sign, i;
  for (f = 0; f < ci->floors; f++) {
    vorbis_look_floor1 *look = b->flr[f];
    const int n = look->n;
    float *logmdct = alloca(n * sizeof(*logmdct)), *logmask = alloca(n * sizeof(*logmask));
    vorbis_info_floor1 raised;
    vorbis_look_floor1 raised_look;
    if (ci->floor_type[f] != 1) continue;
    if (!(look->vi->twofitatten <= 600.f)) {
      fprintf(stderr, "floor %d: fit attenuation %g, above the bound the analysis skips by\n", f,
              look->vi->twofitatten);
      t->faults++;
    }
    for (sign = 0; sign < 2; sign++) {
      const float zero = sign ? -0.0f : 0.0f;
      for (i = 0; i < n; i++) logmdct[i] = todB(&zero) + .345;
      for (m = 0; m <= mask_kinds + 1; m++) {
        for (i = 0; i < n; i++)
          logmask[i] = m < mask_kinds ? masks[m]
                     : m == mask_kinds ? (float)(random_unit() * 600. - 300.)
                                       : masks[i % mask_kinds];
        t->fit_checks++;
        if (debian_floor1_fit(vb, look, logmdct, logmask) || floor1_fit(vb, look, logmdct, logmask)) {
          fprintf(stderr, "floor %d: a spectrum of zeros got a fit (mask kind %d)\n", f, m);
          t->faults++;
        }
      }
    }
    raised = *look->vi;
    raised_look = *look;
    raised_look.vi = &raised;
    raised.twofitatten = 700.f; /* logmdct + 700 = -64 dB, above the mask */
    for (i = 0; i < n; i++) logmask[i] = -100.f;
    if (!debian_floor1_fit(vb, &raised_look, logmdct, logmask)) {
      fprintf(stderr, "floor %d: a fit attenuation reaching the spectrum fits nothing: the test shows no bound\n", f);
      t->faults++;
    }
  }
}

/* Clicks of alternating sign in silence, 7 a second, the right channel's
   three samples later: the envelope makes short and transition blocks. */
static float *clicks(long frames, int channels) {
  float *pcm = calloc((size_t)frames * channels, sizeof(*pcm));
  const long gap = 44100 / 7;
  long i;
  for (i = 0; i < frames; i++) {
    if (i % gap == 0) pcm[i * channels] = (i / gap) % 2 ? 0.9f : -0.9f;
    if (channels > 1 && (i + 3) % gap == 0) pcm[i * channels + 1] = 0.7f;
  }
  return pcm;
}

/* Encodes FRAMES frames at KBPS (0: quality 0.4, no management). */
static int run(const float *pcm, long frames, int channels, int kbps, Tally *t) {
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_dsp_state vd;
  vorbis_block vb, debian;
  ogg_packet header, comments, codebooks, packet;
  long done = 0, block = 0;
  int ch, fits_checked = 0;
  vorbis_info_init(&vi);
  if ((kbps ? vorbis_encode_init(&vi, channels, 44100, -1, kbps * 1000L, -1)
            : vorbis_encode_init_vbr(&vi, channels, 44100, 0.4f)) != 0) {
    fprintf(stderr, "libvorbis refuses %d channels at %d kbit/s\n", channels, kbps);
    return 1;
  }
  vorbis_comment_init(&vc);
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  vorbis_block_init(&vd, &debian);
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  for (;;) {
    const long chunk = frames - done < 1024 ? frames - done : 1024;
    if (chunk > 0) {
      float **buffer = vorbis_analysis_buffer(&vd, (int)chunk);
      long i;
      for (i = 0; i < chunk; i++)
        for (ch = 0; ch < channels; ch++) buffer[ch][i] = pcm[(done + i) * channels + ch];
      vorbis_analysis_wrote(&vd, (int)chunk);
      done += chunk;
    } else {
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      /* the first blocks silent: the ampmax is then the silent channels' */
      const int pattern = block < 3 ? BOTH_ZERO : (int)(block % PATTERNS);
      if (!fits_checked) check_fits(&vb, t), fits_checked = 1;
      compare_block(&vb, &debian, pattern, kbps != 0, t);
      block++;
      if (kbps) vorbis_bitrate_addblock(&vb);
      while (kbps && vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
      }
    }
    if (chunk == 0) break;
  }
  vorbis_block_clear(&debian);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return 0;
}

int main(void) {
  static const int kbps[] = {350, 256, 192, 160, 128, 0};
  const long frames = 44100 * 4;
  float *stereo = clicks(frames, 2), *mono = clicks(frames, 1);
  Tally t = {0};
  int r, failed = 0;
  for (r = 0; r < (int)(sizeof(kbps) / sizeof(kbps[0])); r++) failed |= run(stereo, frames, 2, kbps[r], &t);
  failed |= run(mono, frames, 1, 96, &t);
  printf("%ld blocks: %ld channel-blocks unanalysed (%ld short, %ld long), %ld with every channel so, "
         "%ld whose ampmax is the silent channels', %ld unanalysed for a sample the window zeroes, "
         "%ld analysed for one sample the window keeps at an edge; %ld fits of zeros; %ld faults\n",
         t.blocks, t.unanalysed_short + t.unanalysed_long, t.unanalysed_short, t.unanalysed_long, t.both_unanalysed,
         t.ampmax_from_silence, t.windowed_away, t.kept_edge, t.fit_checks, t.faults);
  if (!t.unanalysed_short || !t.unanalysed_long || !t.both_unanalysed || !t.ampmax_from_silence ||
      !t.windowed_away || !t.kept_edge || !t.fit_checks) {
    fprintf(stderr, "the blocks did not meet every case\n");
    failed = 1;
  }
  free(stereo);
  free(mono);
  return failed || t.faults ? 1 : 0;
}
