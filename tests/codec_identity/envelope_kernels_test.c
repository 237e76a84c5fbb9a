/* SPDX-License-Identifier: BSD-3-Clause */
/* The bundled libvorbis's transient search (_ve_amp), which leaves a window
 * of zeros untransformed, against Debian's envelope.c itself (both compiled
 * here under other names), window for window: the same triggers and the
 * same filter state, byte for byte, after every window. The windows: zeros,
 * -0 in every sample, one sample of +-0.9 at each of the 128 positions
 * (also where the window's weight is 0 or too small for its square to
 * show), between windows of noise, of +-1 LSB dither and of a denormal, at
 * every stretch the search uses; the test fails unless windows of zeros
 * were met beside windows that are not.
 *
 *   tandrel-envelope-kernels-test        (exit status 0: all equal)
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vorbis/vorbisenc.h>

/* The bundled library's headers first (Debian's envelope.c would include
   the unpatched ones beside it). */
#include "codec_internal.h"
#include "envelope.h"
#include "mdct.h"
#include "misc.h"
#include "os.h"
#include "scales.h"

#define _ve_envelope_init debian_ve_envelope_init
#define _ve_envelope_clear debian_ve_envelope_clear
#define _ve_envelope_search debian_ve_envelope_search
#define _ve_envelope_mark debian_ve_envelope_mark
#define _ve_envelope_shift debian_ve_envelope_shift
#define _ve_amp debian_ve_amp
#include TANDREL_DEBIAN_ENVELOPE_C
#undef _ve_envelope_init
#undef _ve_envelope_clear
#undef _ve_envelope_search
#undef _ve_envelope_mark
#undef _ve_envelope_shift
#undef _ve_amp

#define _ve_envelope_init bundled_ve_envelope_init
#define _ve_envelope_clear bundled_ve_envelope_clear
#define _ve_envelope_search bundled_ve_envelope_search
#define _ve_envelope_mark bundled_ve_envelope_mark
#define _ve_envelope_shift bundled_ve_envelope_shift
#define _ve_amp bundled_ve_amp
/* The patched source itself, for its static _ve_amp. */
#include "envelope.c"

static uint64_t random_state = 0x853C49E6748FEA9Bull; /* 64 bits on every platform */

static double random_unit(void) {
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (double)(random_state >> 11) / 9007199254740992.0;
}

static long windows, zero_windows, faults;

/* One window through both, at the given stretch. */
static void compare(envelope_lookup *debian, envelope_lookup *bundled, vorbis_info_psy_global *gi,
                    const float *data, int stretch, const char *what, int position) {
  int i, theirs, ours;
  for (i = 0; i < 128; i++) {
    uint32_t bits;
    memcpy(&bits, data + i, sizeof(bits));
    if (bits & 0x7fffffffu) break;
  }
  zero_windows += i == 128;
  windows++;
  debian->stretch = bundled->stretch = stretch;
  theirs = debian_ve_amp(debian, gi, (float *)data, debian->band, debian->filter);
  ours = bundled_ve_amp(bundled, gi, (float *)data, bundled->band, bundled->filter);
  if (theirs != ours || memcmp(debian->filter, bundled->filter, VE_BANDS * sizeof(*debian->filter)) != 0) {
    if (faults++ < 10)
      fprintf(stderr, "window %ld (%s, sample %d, stretch %d): triggers %d, Debian's %d%s\n", windows, what,
              position, stretch, ours, theirs, theirs == ours ? "; the filter state differs" : "");
  }
}

int main(void) {
  vorbis_info vi;
  envelope_lookup debian, bundled;
  vorbis_info_psy_global *gi;
  float zeros[128] = {0}, window[128];
  int i, p, stretch;
  vorbis_info_init(&vi);
  if (vorbis_encode_init(&vi, 2, 44100, -1, 128000, -1) != 0) {
    fprintf(stderr, "libvorbis refuses 2 channels at 128 kbit/s\n");
    return 1;
  }
  gi = &((codec_setup_info *)vi.codec_setup)->psy_g_param;
  memset(&debian, 0, sizeof(debian));
  memset(&bundled, 0, sizeof(bundled));
  debian_ve_envelope_init(&debian, &vi);
  bundled_ve_envelope_init(&bundled, &vi);
  for (stretch = 0; stretch <= 2 * VE_MAXSTRETCH; stretch += 5) {
    for (p = 0; p < 128; p++) {
      compare(&debian, &bundled, gi, zeros, stretch, "zeros", -1);
      memcpy(window, zeros, sizeof(window));
      window[p] = p % 2 ? 0.9f : -0.9f;
      compare(&debian, &bundled, gi, window, stretch, "one sample", p);
      compare(&debian, &bundled, gi, zeros, stretch, "zeros", -1);
      for (i = 0; i < 128; i++) window[i] = -0.0f;
      compare(&debian, &bundled, gi, window, stretch, "-0", -1);
      if (p % 16 == 0) {
        for (i = 0; i < 128; i++) window[i] = (float)((random_unit() - 0.5) * 1.5);
        compare(&debian, &bundled, gi, window, stretch, "noise", -1);
        for (i = 0; i < 128; i++) {
          const double d = random_unit();
          window[i] = d < 0.125 ? -1.f / 32768.f : (d >= 0.875 ? 1.f / 32768.f : 0.f);
        }
        compare(&debian, &bundled, gi, window, stretch, "dither", -1);
        memcpy(window, zeros, sizeof(window));
        window[p + 5] = 1e-40f;
        compare(&debian, &bundled, gi, window, stretch, "denormal", p + 5);
      }
    }
  }
  debian_ve_envelope_clear(&debian);
  bundled_ve_envelope_clear(&bundled);
  vorbis_info_clear(&vi);
  printf("%ld windows, %ld of them zeros: %ld faults\n", windows, zero_windows, faults);
  if (!zero_windows || zero_windows == windows) {
    fprintf(stderr, "the windows did not meet both kinds\n");
    return 1;
  }
  return faults ? 1 : 0;
}
