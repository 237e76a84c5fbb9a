/* SPDX-License-Identifier: BSD-3-Clause */
/* The bundled libvorbis's real FFT (smallft.c's drft_forward, whose radix-4
 * butterflies are written in the order of operations of Debian's binary,
 * and whose radix-2 and radix-4 stages run four butterflies at a time)
 * against the system's libvorbis.so.0 itself, loaded beside it: the same
 * output bits for every length the encoder transforms (the block sizes, 64
 * to 8192) and for lengths whose factors reach the stages' other paths (a
 * radix-4 stage of one, two or four elements per row with one, two or
 * four rows, an odd stride, one to three butterflies left after the
 * four-at-a-time steps in radix 4 and radix 2, even and odd; radix 3, 5
 * and the general one around them), on signals of every scale: uniform
 * noise from 1e-6 to 32768,
 * a loud sine beside +-1 LSB dither (where this GCC's own ordering of the
 * sums once parted the files), impulses and a constant. A reordered sum
 * rounds otherwise on a fraction of these millions of butterflies.
 *
 *   tandrel-fft-kernels-test        (exit status 0: all equal)
 */
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "smallft.h"
#include "transform_signals.h"

typedef void (*fft_init_fn)(drft_lookup *, int);
typedef void (*fft_forward_fn)(drft_lookup *, float *);
typedef void (*fft_clear_fn)(drft_lookup *);

/* The kinds up to the constant: the real FFT is held on these. */
enum { kSignalKinds = 8 };

int main(void) {
  /* The encoder's block sizes, then lengths that put the radix-4 stage
     beside other radices and give it odd and two-element strides, and
     give the radix-2 stage odd ones (10 to 30). */
  static const int lengths[] = {64, 128, 256, 512, 1024, 2048, 4096, 8192, 4, 8, 10, 12, 16, 18, 20, 22, 24,
                                26, 28, 30, 32, 36, 40, 44, 48, 52, 60, 72, 80, 96, 100, 112, 120, 144, 160,
                                192, 196, 240, 320, 400, 448, 480, 768, 960, 1000, 1344, 1920, 3072, 6000};
  void *debian = dlopen("libvorbis.so.0", RTLD_NOW | RTLD_LOCAL);
  fft_init_fn debian_init;
  fft_forward_fn debian_forward;
  fft_clear_fn debian_clear;
  long compared = 0, faults = 0;
  size_t l;
  if (debian == NULL) {
    fprintf(stderr, "cannot load the system's libvorbis.so.0 (%s): install libvorbis0a\n", dlerror());
    return 2;
  }
  debian_init = (fft_init_fn)dlsym(debian, "drft_init");
  debian_forward = (fft_forward_fn)dlsym(debian, "drft_forward");
  debian_clear = (fft_clear_fn)dlsym(debian, "drft_clear");
  if (debian_init == NULL || debian_forward == NULL || debian_clear == NULL) {
    fprintf(stderr, "the system's libvorbis.so.0 has no drft_init, drft_forward or drft_clear\n");
    return 2;
  }
  for (l = 0; l < sizeof lengths / sizeof *lengths; ++l) {
    const int n = lengths[l];
    const int rounds = n >= 1024 ? 24 : 96;
    drft_lookup ours, theirs;
    float *input = malloc(sizeof(float) * (size_t)n);
    float *mine = malloc(sizeof(float) * (size_t)n);
    float *reference = malloc(sizeof(float) * (size_t)n);
    int kind, round, i;
    if (input == NULL || mine == NULL || reference == NULL) {
      fprintf(stderr, "out of memory\n");
      return 2;
    }
    drft_init(&ours, n);
    debian_init(&theirs, n);
    if (memcmp(ours.trigcache, theirs.trigcache, sizeof(float) * 3 * (size_t)n) != 0 ||
        memcmp(ours.splitcache, theirs.splitcache, sizeof(int) * 32) != 0) {
      fprintf(stderr, "FAIL: n=%d: drft_init's tables differ from Debian's\n", n);
      ++faults;
    }
    for (kind = 0; kind < kSignalKinds; ++kind) {
      for (round = 0; round < rounds; ++round) {
        make_signal(input, n, kind, round);
        memcpy(mine, input, sizeof(float) * (size_t)n);
        memcpy(reference, input, sizeof(float) * (size_t)n);
        drft_forward(&ours, mine);
        debian_forward(&theirs, reference);
        ++compared;
        if (memcmp(mine, reference, sizeof(float) * (size_t)n) != 0) {
          for (i = 0; i < n && memcmp(&mine[i], &reference[i], sizeof(float)) == 0; ++i) {}
          if (faults < 20) {
            fprintf(stderr, "FAIL: n=%d, signal %d, round %d: output %d is %.9g, Debian's %.9g\n", n, kind, round,
                    i, mine[i], reference[i]);
          }
          ++faults;
        }
      }
    }
    drft_clear(&ours);
    debian_clear(&theirs);
    free(input);
    free(mine);
    free(reference);
  }
  dlclose(debian);
  if (faults != 0) {
    fprintf(stderr, "%ld of %ld transforms differ from Debian's libvorbis.so.0\n", faults, compared);
    return 1;
  }
  printf("fft kernels: %ld transforms of %zu lengths bit for bit Debian's libvorbis.so.0\n", compared,
         sizeof lengths / sizeof *lengths);
  return 0;
}
