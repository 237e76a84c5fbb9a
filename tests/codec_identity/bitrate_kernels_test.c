/* SPDX-License-Identifier: BSD-3-Clause */
/* The bundled libvorbis's bitrate management, which encodes a block's packet
 * variants only when it reads them and stops the average floater's walks
 * where the slew is at its clamp, against Debian's vorbis_bitrate_addblock
 * (its bitrate.c itself, compiled here under other names), block for block:
 *  - the bundled manager runs first, on the block as the analysis left it;
 *    then every variant is encoded, the manager's state is put back, and
 *    Debian's runs on the same block; both must leave the same state (the
 *    floater bit for bit, the choice, the reservoirs);
 *  - the variants the bundled manager encoded must be exactly the start,
 *    the steps of Debian's walk before the first one whose slew
 *    |rint(choice - avgfloat)| / samples * rate reaches slewlimit, and the
 *    final choice.
 * The encoder runs at the plug-in's settings (44.1 kHz, a damping of 1.5)
 * and at rates and dampings where a walk must go two or more steps before
 * the clamp (44.1 kHz at a damping of 0.1; 8 kHz, whose blocks of 256
 * samples make a step 31.25, at 0.25: slewlimit 60), where the clamp is met
 * exactly (15360 Hz at 0.25: slewlimit 60, a step is 15360 / 256 = 60 in a
 * short block, two make 60 in a long one; 44.1 kHz at a slewlimit of
 * 2 * 44100 / 1024, met by two steps of a long block, where a short block
 * moves the floater by 1/4, so that the clamp is also met from n + 1/2 on a
 * variant that is not the final choice: walking on from the clamp would
 * read one variant too many) and where the floater stands on ties (15360 Hz
 * at 0.5: the clamped floater moves by 1/2 per short block, so a step from
 * n + 1/2 gives rint(+-1/2) = 0 and the walk goes on; the 44.1 kHz case
 * above too). The signal: plucked strings, whose attacks make long walks,
 * over a little noise that keeps the floater inside its range. The test
 * fails unless each of those cases was met.
 * And without management (a quality set-up): the middle variant alone,
 * encoded by the analysis, is the packet vorbis_analysis and the manager
 * hand out, and it decodes.
 *
 *   tandrel-bitrate-kernels-test                 (exit status 0: all equal)
 *   tandrel-bitrate-kernels-test FILE.wav KBPS   the variants read per block
 *       on a 16-bit stereo 44.1 kHz WAV: Debian's, the bundled manager's
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vorbis/vorbisenc.h>

#include "codec_internal.h"
#include "misc.h"
#include "os.h"

/* Debian's bitrate.c, its reads of packet sizes counted. */
static const oggpack_buffer *const *read_blobs; /* the block's packetblob[] */
static int read_log[64];
static int read_count;

static long counted_oggpack_bytes(oggpack_buffer *b) {
  int k;
  for (k = 0; k < PACKETBLOBS; k++)
    if (read_blobs[k] == b && read_count < 64) read_log[read_count++] = k;
  return oggpack_bytes(b);
}

#define oggpack_bytes counted_oggpack_bytes
#define vorbis_bitrate_init debian_bitrate_init
#define vorbis_bitrate_clear debian_bitrate_clear
#define vorbis_bitrate_managed debian_bitrate_managed
#define vorbis_bitrate_addblock debian_bitrate_addblock
#define vorbis_bitrate_flushpacket debian_bitrate_flushpacket
#include TANDREL_DEBIAN_BITRATE_C
#undef oggpack_bytes
#undef vorbis_bitrate_init
#undef vorbis_bitrate_clear
#undef vorbis_bitrate_managed
#undef vorbis_bitrate_addblock
#undef vorbis_bitrate_flushpacket

static uint64_t random_state = 0x9E3779B97F4A7C15ull; /* 64 bits on every platform */

static double random_unit(void) {
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (double)(random_state >> 11) / 9007199254740992.0;
}

/* What the blocks of a run met. */
typedef struct {
  long blocks, differing, wrong_reads;
  long debian_reads, lazy_reads;   /* distinct variants, summed over blocks */
  int most_debian_reads;           /* in one block */
  long long_walks;                 /* walks of two or more steps */
  long stopped_short;              /* walks the stop cut */
  long steps_before_clamp;         /* stops after a step that was not at the clamp */
  long exact_clamps;               /* stops where the slew equals slewlimit */
  long exact_clamps_off_final;     /* such a stop on a variant the final choice is not */
  long ties_walked_on;             /* a step onto rint(+-1/2) = 0, then further */
} Tally;

static int popcount(int v) {
  int n = 0;
  for (; v; v &= v - 1) n++;
  return n;
}

static int at_clamp(double avgfloat, int choice, int samples, long rate, double slewlimit) {
  return fabs(rint(choice - avgfloat)) / samples * rate >= slewlimit;
}

/* One block through both managers. */
static void compare_block(vorbis_block *vb, Tally *t) {
  vorbis_block_internal *vbi = vb->internal;
  private_state *b = vb->vd->backend_state;
  bitrate_manager_state *bm = &b->bms;
  codec_setup_info *ci = vb->vd->vi->codec_setup;
  const long rate = vb->vd->vi->rate;
  const int samples = ci->blocksizes[vb->W] >> 1;
  const double slewlimit = 15. / ci->bi.slew_damp;
  const bitrate_manager_state before = *bm;
  bitrate_manager_state lazy;
  int k, lazy_encoded, expected, walk, stop, debian_set = 0;

  vorbis_bitrate_addblock(vb);
  lazy = *bm;
  lazy_encoded = vbi->variants_encoded;
  for (k = 0; k < PACKETBLOBS; k++) _vorbis_packet_variant(vb, k);
  *bm = before;
  read_blobs = (const oggpack_buffer *const *)vbi->packetblob;
  read_count = 0;
  debian_bitrate_addblock(vb);

  t->blocks++;
  if (memcmp(&lazy.avgfloat, &bm->avgfloat, sizeof(double)) != 0 || lazy.choice != bm->choice ||
      lazy.avg_reservoir != bm->avg_reservoir || lazy.minmax_reservoir != bm->minmax_reservoir) {
    if (t->differing++ < 5)
      fprintf(stderr, "block %ld: bundled manager: floater %.17g choice %d reservoir %ld; Debian's: %.17g %d %ld\n",
              t->blocks, lazy.avgfloat, lazy.choice, lazy.avg_reservoir, bm->avgfloat, bm->choice,
              bm->avg_reservoir);
  }
  /* Debian's reads: the start, the walk, then the final choice three times
     (the slewed floater's, the padding's and the padded size). */
  if (read_count < 4 || read_log[read_count - 1] != bm->choice || read_log[read_count - 2] != bm->choice ||
      read_log[read_count - 3] != bm->choice) {
    fprintf(stderr, "block %ld: Debian's manager read %d sizes, not the start, a walk and the choice thrice\n",
            t->blocks, read_count);
    t->wrong_reads++;
    return;
  }
  walk = read_count - 4;
  expected = 1 << read_log[0];
  for (stop = 0; stop < walk; stop++) {
    const int choice = read_log[1 + stop];
    if (at_clamp(before.avgfloat, choice, samples, rate, slewlimit)) {
      if (fabs(rint(choice - before.avgfloat)) / samples * rate == slewlimit) {
        t->exact_clamps++;
        if (choice != bm->choice) t->exact_clamps_off_final++;
      }
      break;
    }
    if (rint(choice - before.avgfloat) == 0 && stop + 1 < walk) t->ties_walked_on++;
    expected |= 1 << choice;
  }
  expected |= 1 << bm->choice;
  for (k = 0; k < read_count; k++) debian_set |= 1 << read_log[k];
  if (walk >= 2) t->long_walks++;
  if (stop < walk) t->stopped_short++;
  if (stop > 0 && stop < walk) t->steps_before_clamp++;
  t->debian_reads += popcount(debian_set);
  if (popcount(debian_set) > t->most_debian_reads) t->most_debian_reads = popcount(debian_set);
  t->lazy_reads += popcount(lazy_encoded);
  if (lazy_encoded != expected && t->wrong_reads++ < 5)
    fprintf(stderr, "block %ld: the bundled manager encoded variants 0x%04x, the stopped walk reads 0x%04x\n",
            t->blocks, lazy_encoded, expected);
}

/* Encodes FRAMES frames (interleaved floats, CHANNELS wide) at RATE, KBPS,
   DAMPING through both managers. */
static int run(const char *name, const float *pcm, long frames, int channels, long rate, int kbps, double damping,
               Tally *t) {
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_dsp_state vd;
  vorbis_block vb;
  ogg_packet header, comments, codebooks, packet;
  struct ovectl_ratemanage2_arg manage;
  long done = 0;
  int ch;

  vorbis_info_init(&vi);
  if (vorbis_encode_setup_managed(&vi, channels, rate, -1, kbps * 1000L, -1) != 0 ||
      vorbis_encode_ctl(&vi, OV_ECTL_RATEMANAGE2_GET, &manage) != 0) {
    fprintf(stderr, "%s: libvorbis refuses %d channels at %ld Hz, %d kbit/s\n", name, channels, rate, kbps);
    return 1;
  }
  manage.bitrate_average_damping = damping;
  if (vorbis_encode_ctl(&vi, OV_ECTL_RATEMANAGE2_SET, &manage) != 0 || vorbis_encode_setup_init(&vi) != 0) {
    fprintf(stderr, "%s: libvorbis refuses a damping of %g\n", name, damping);
    return 1;
  }
  vorbis_comment_init(&vc);
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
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
      vorbis_analysis(&vb, NULL);
      compare_block(&vb, t);
      while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
      }
    }
    if (chunk == 0) break;
  }
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return 0;
}

/* Plucked strings: notes of decaying harmonics, each started by a short
   burst of noise, with rests; the two channels pan them. */
static float *plucked_signal(long frames, long rate, double noise) {
  float *pcm = calloc((size_t)frames * 2, sizeof(*pcm));
  long start = 0;
  while (start < frames) {
    const double f0 = 110. * pow(2., floor(random_unit() * 36.) / 12.);
    const double pan = random_unit();
    const double level = 0.1 + 0.8 * random_unit();
    const long length = (long)(rate * (0.08 + 0.5 * random_unit()));
    long i;
    int h;
    for (i = 0; i < length && start + i < frames; i++) {
      const double time = (double)i / rate;
      double v = i < rate / 200 ? (random_unit() - 0.5) * 1.5 : 0.;
      for (h = 1; h <= 10 && f0 * h < rate / 2.; h++)
        v += sin(2. * M_PI * f0 * h * time) * exp(-time * 4. * h) / h;
      pcm[(start + i) * 2] += (float)(v * level * (1. - pan) * 0.5);
      pcm[(start + i) * 2 + 1] += (float)(v * level * pan * 0.5);
    }
    start += length + (random_unit() < 0.2 ? (long)(rate * 0.3 * random_unit()) : 0);
  }
  for (start = 0; noise > 0 && start < frames * 2; start++) pcm[start] += (float)((random_unit() - 0.5) * noise);
  return pcm;
}

/* Without bitrate management (a quality set-up) the middle variant alone is
   encoded, by the analysis itself: vorbis_analysis hands it out, the manager
   encodes nothing more and hands out the same packet, and each decodes. */
static int run_unmanaged(const float *pcm, long frames) {
  vorbis_info vi, decoder_info;
  vorbis_comment vc, decoder_comments;
  vorbis_dsp_state vd, decoder;
  vorbis_block vb, decoded;
  ogg_packet header, comments, codebooks, packet, flushed;
  long done = 0, blocks = 0, faults = 0;
  int ch;

  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 2, 44100, 0.4f) != 0) {
    fprintf(stderr, "unmanaged: libvorbis refuses quality 0.4\n");
    return 1;
  }
  vorbis_comment_init(&vc);
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  vorbis_info_init(&decoder_info);
  vorbis_comment_init(&decoder_comments);
  if (vorbis_synthesis_headerin(&decoder_info, &decoder_comments, &header) != 0 ||
      vorbis_synthesis_headerin(&decoder_info, &decoder_comments, &comments) != 0 ||
      vorbis_synthesis_headerin(&decoder_info, &decoder_comments, &codebooks) != 0) {
    fprintf(stderr, "unmanaged: the headers do not decode\n");
    return 1;
  }
  vorbis_synthesis_init(&decoder, &decoder_info);
  vorbis_block_init(&decoder, &decoded);
  for (;;) {
    const long chunk = frames - done < 1024 ? frames - done : 1024;
    if (chunk > 0) {
      float **buffer = vorbis_analysis_buffer(&vd, (int)chunk);
      long i;
      for (i = 0; i < chunk; i++)
        for (ch = 0; ch < 2; ch++) buffer[ch][i] = pcm[(done + i) * 2 + ch];
      vorbis_analysis_wrote(&vd, (int)chunk);
      done += chunk;
    } else {
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      const vorbis_block_internal *vbi = vb.internal;
      int flushes = 0;
      blocks++;
      if (vorbis_analysis(&vb, &packet) != 0 || packet.bytes <= 0 || vbi->variants_encoded != 1 << PACKETBLOBS / 2 ||
          vorbis_synthesis(&decoded, &packet) != 0) {
        if (faults++ < 5) fprintf(stderr, "unmanaged block %ld: no packet of the middle variant alone\n", blocks);
        continue;
      }
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &flushed) == 1) {
        if (flushed.bytes != packet.bytes || memcmp(flushed.packet, packet.packet, packet.bytes) != 0) faults++;
        flushes++;
      }
      if (flushes != 1 || vbi->variants_encoded != 1 << PACKETBLOBS / 2) {
        if (faults++ < 5) fprintf(stderr, "unmanaged block %ld: the manager gave %d packets\n", blocks, flushes);
      }
    }
    if (chunk == 0) break;
  }
  vorbis_block_clear(&decoded);
  vorbis_dsp_clear(&decoder);
  vorbis_comment_clear(&decoder_comments);
  vorbis_info_clear(&decoder_info);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  printf("%-34s %5ld blocks, %ld faults\n", "unmanaged, quality 0.4", blocks, faults);
  return faults != 0 || blocks == 0;
}

static int report(const char *name, const Tally *t) {
  printf("%-34s %5ld blocks: variants read per block %.2f (Debian's walk %.2f, at most %d); walks of 2+ steps "
         "%ld, cut %ld (after a step short of the clamp %ld, at the clamp exactly %ld, %ld of them off the final "
         "choice), ties walked on %ld\n",
         name, t->blocks, (double)t->lazy_reads / t->blocks, (double)t->debian_reads / t->blocks,
         t->most_debian_reads, t->long_walks,
         t->stopped_short, t->steps_before_clamp, t->exact_clamps, t->exact_clamps_off_final, t->ties_walked_on);
  if (t->differing || t->wrong_reads) {
    printf("%s: %ld blocks left another state than Debian's manager, %ld read other variants\n", name,
           t->differing, t->wrong_reads);
    return 1;
  }
  return 0;
}

/* A 16-bit stereo 44.1 kHz WAV's samples (the data chunk), as floats. */
static float *read_wav(const char *path, long *frames) {
  FILE *file = fopen(path, "rb");
  unsigned char head[8];
  float *pcm = NULL;
  if (!file || fseek(file, 12, SEEK_SET) != 0) return NULL;
  while (fread(head, 1, 8, file) == 8) {
    const long size = head[4] | head[5] << 8 | head[6] << 16 | (long)head[7] << 24;
    if (memcmp(head, "data", 4) == 0) {
      long i;
      *frames = size / 4;
      pcm = malloc((size_t)*frames * 2 * sizeof(*pcm));
      for (i = 0; i < *frames * 2; i++) {
        unsigned char s[2];
        if (fread(s, 1, 2, file) != 2) break;
        pcm[i] = (int16_t)(s[0] | s[1] << 8) / 32768.f;
      }
      break;
    }
    fseek(file, size + (size & 1), SEEK_CUR);
  }
  fclose(file);
  return pcm;
}

typedef struct {
  const char *name;
  long rate;
  int kbps;
  double damping;
  double noise; /* the level of white noise under the notes */
} Case;

int main(int argc, char **argv) {
  static const Case cases[] = {
      {"44.1 kHz, 128 kbit/s, damping 1.5", 44100, 128, 1.5, 0.01},
      {"44.1 kHz, 350 kbit/s, damping 1.5", 44100, 350, 1.5, 0},
      {"44.1 kHz, 192 kbit/s, damping 0.1", 44100, 192, 0.1, 0.01},
      {"44.1 kHz, 96 kbit/s, slewlimit 86.13", 44100, 96, 15. / (2. * 44100. / 1024.), 0.01},
      {"8 kHz, 16 kbit/s, damping 0.25", 8000, 16, 0.25, 0.01},
      {"15360 Hz, 40 kbit/s, damping 0.5", 15360, 40, 0.5, 0.01},
      {"15360 Hz, 40 kbit/s, damping 0.25", 15360, 40, 0.25, 0.01},
  };
  Tally all;
  size_t c;
  int failures = 0;
  memset(&all, 0, sizeof(all));
  if (argc == 3) {
    long frames = 0;
    float *pcm = read_wav(argv[1], &frames);
    Tally t;
    if (!pcm) {
      fprintf(stderr, "%s: no 16-bit stereo data chunk\n", argv[1]);
      return 2;
    }
    memset(&t, 0, sizeof(t));
    failures = run(argv[1], pcm, frames, 2, 44100, atoi(argv[2]), 1.5, &t) || report(argv[1], &t);
    free(pcm);
    return failures;
  }
  for (c = 0; c < sizeof(cases) / sizeof(cases[0]); c++) {
    const long frames = cases[c].rate * 6;
    float *pcm = plucked_signal(frames, cases[c].rate, cases[c].noise);
    Tally t;
    memset(&t, 0, sizeof(t));
    failures += run(cases[c].name, pcm, frames, 2, cases[c].rate, cases[c].kbps, cases[c].damping, &t);
    failures += report(cases[c].name, &t);
    all.long_walks += t.long_walks;
    all.stopped_short += t.stopped_short;
    all.steps_before_clamp += t.steps_before_clamp;
    all.exact_clamps += t.exact_clamps;
    all.exact_clamps_off_final += t.exact_clamps_off_final;
    all.ties_walked_on += t.ties_walked_on;
    free(pcm);
  }
  {
    float *pcm = plucked_signal(44100 * 3, 44100, 0);
    failures += run_unmanaged(pcm, 44100 * 3);
    free(pcm);
  }
  if (!all.long_walks || !all.stopped_short || !all.steps_before_clamp || !all.exact_clamps_off_final ||
      !all.ties_walked_on) {
    printf("the cases no longer meet every kind of walk: 2+ steps %ld, cut %ld, a step short of the clamp %ld, "
           "the clamp exactly off the final choice %ld, a tie walked on %ld\n",
           all.long_walks, all.stopped_short, all.steps_before_clamp, all.exact_clamps_off_final,
           all.ties_walked_on);
    failures++;
  }
  return failures ? 1 : 0;
}
