/* SPDX-License-Identifier: BSD-3-Clause */
/* The bundled libvorbis's MDCT (mdct.c, whose forward transform runs four
 * lanes at once in SSE2, each in the order of operations of Debian's binary)
 * against the system's libvorbis.so.0 itself, loaded beside it: the same
 * tables from mdct_init and the same output bits from mdct_forward, out of
 * place and in place (as the envelope calls it), and from mdct_backward,
 * which shares the butterflies, for every length from 64 to 8192 (the
 * envelope's 128 and the block sizes among them, with one to three blocks
 * of 32 left over for the last butterflies at 64 and 128), on signals of
 * every scale: uniform noise from 1e-6 to 32768 and subnormal, a loud
 * windowed sine beside +-1 LSB dither, impulses, a constant, and zeros of
 * both signs (where the negated sum of the third rotation and the scalar
 * form's difference part in the sign of a zero). A reordered sum rounds otherwise
 * on a fraction of these millions of butterflies.
 *
 *   tandrel-mdct-kernels-test        (exit status 0: all equal)
 */
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <xmmintrin.h>

#include "mdct.h"
#include "transform_signals.h"

typedef void (*mdct_init_fn)(mdct_lookup *, int);
typedef void (*mdct_transform_fn)(mdct_lookup *, float *, float *);
typedef void (*mdct_clear_fn)(mdct_lookup *);

enum { kSignalKinds = kTransformSignalKinds };

struct debian_mdct {
  mdct_init_fn init;
  mdct_transform_fn forward, backward;
  mdct_clear_fn clear;
};

/* Ours and Debian's transform of the same input; 0 when the bits agree. */
static int compare(const char *what, int n, int kind, int round, const float *mine, const float *reference,
                   long *faults) {
  int i;
  if (memcmp(mine, reference, sizeof(float) * (size_t)n) == 0) return 0;
  for (i = 0; i < n && memcmp(&mine[i], &reference[i], sizeof(float)) == 0; ++i) {}
  if (*faults < 20) {
    fprintf(stderr, "FAIL: %s n=%d, signal %d, round %d: output %d is %.9g, Debian's %.9g\n", what, n, kind,
            round, i, mine[i], reference[i]);
  }
  ++*faults;
  return 1;
}

int main(void) {
  void *debian = dlopen("libvorbis.so.0", RTLD_NOW | RTLD_LOCAL);
  struct debian_mdct d;
  long compared = 0, faults = 0;
  int n;
  /* Subnormals as the module meets them (the host's thread computes with
     them; a program linked with -ffast-math would flush them to zero). */
  _mm_setcsr(_mm_getcsr() & ~(_MM_FLUSH_ZERO_MASK | 0x0040u /* denormals are zero */));
  if (debian == NULL) {
    fprintf(stderr, "cannot load the system's libvorbis.so.0 (%s): install libvorbis0a\n", dlerror());
    return 2;
  }
  d.init = (mdct_init_fn)dlsym(debian, "mdct_init");
  d.forward = (mdct_transform_fn)dlsym(debian, "mdct_forward");
  d.backward = (mdct_transform_fn)dlsym(debian, "mdct_backward");
  d.clear = (mdct_clear_fn)dlsym(debian, "mdct_clear");
  if (d.init == NULL || d.forward == NULL || d.backward == NULL || d.clear == NULL) {
    fprintf(stderr, "the system's libvorbis.so.0 has no mdct_init, mdct_forward, mdct_backward or mdct_clear\n");
    return 2;
  }
  for (n = 64; n <= 8192; n *= 2) {
    const int rounds = n >= 2048 ? 32 : 128;
    mdct_lookup ours, theirs;
    float *input = malloc(sizeof(float) * (size_t)n);
    float *mine = malloc(sizeof(float) * (size_t)n);
    float *reference = malloc(sizeof(float) * (size_t)n);
    int kind, round, i;
    if (input == NULL || mine == NULL || reference == NULL) {
      fprintf(stderr, "out of memory\n");
      return 2;
    }
    mdct_init(&ours, n);
    d.init(&theirs, n);
    if (ours.n != theirs.n || ours.log2n != theirs.log2n || memcmp(&ours.scale, &theirs.scale, sizeof ours.scale) ||
        memcmp(ours.trig, theirs.trig, sizeof(float) * (size_t)(n + n / 4)) != 0 ||
        memcmp(ours.bitrev, theirs.bitrev, sizeof(int) * (size_t)(n / 4)) != 0) {
      fprintf(stderr, "FAIL: n=%d: mdct_init's tables differ from Debian's\n", n);
      ++faults;
    }
    for (kind = 0; kind < kSignalKinds; ++kind) {
      for (round = 0; round < rounds; ++round) {
        make_signal(input, n, kind, round);
        /* the forward transform writes the first n/2 only: the rest stays */
        for (i = 0; i < n; ++i) mine[i] = reference[i] = (float)i;
        mdct_forward(&ours, input, mine);
        d.forward(&theirs, input, reference);
        compare("forward", n, kind, round, mine, reference, &faults);
        memcpy(mine, input, sizeof(float) * (size_t)n);
        memcpy(reference, input, sizeof(float) * (size_t)n);
        mdct_forward(&ours, mine, mine);
        d.forward(&theirs, reference, reference);
        compare("forward in place", n, kind, round, mine, reference, &faults);
        mdct_backward(&ours, input, mine);
        d.backward(&theirs, input, reference);
        compare("backward", n, kind, round, mine, reference, &faults);
        compared += 3;
      }
    }
    mdct_clear(&ours);
    d.clear(&theirs);
    free(input);
    free(mine);
    free(reference);
  }
  dlclose(debian);
  if (faults != 0) {
    fprintf(stderr, "%ld of %ld transforms differ from Debian's libvorbis.so.0\n", faults, compared);
    return 1;
  }
  printf("mdct kernels: %ld transforms of 8 lengths bit for bit Debian's libvorbis.so.0\n", compared);
  return 0;
}
