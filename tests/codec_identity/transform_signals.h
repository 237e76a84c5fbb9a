/* SPDX-License-Identifier: BSD-3-Clause */
/* The inputs on which the transform kernel tests hold ours against Debian's
 * transforms, from one seeded generator (the same on every run), by kind:
 * 0-3 noise at four scales, 4 a full-scale windowed sine, 5 +-1 LSB dither,
 * 6 impulses, 7 a constant, 8 zeros of both signs with a value now and then,
 * 9 zeros of both signs alone, 10 subnormal noise. */
#ifndef TANDREL_TRANSFORM_SIGNALS_H
#define TANDREL_TRANSFORM_SIGNALS_H

#include <math.h>
#include <stdint.h>

enum { kTransformSignalKinds = 11 };

static uint64_t random_state = 0x9E3779B97F4A7C15ull;

static float random_unit(void) { /* uniform in [-1, 1) */
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (float)((int32_t)(random_state >> 32)) / 2147483648.0f;
}

static void make_signal(float *data, int n, int kind, int round) {
  static const float scales[] = {1e-6f, 1.0f / 32768.0f, 1.0f, 32768.0f};
  int i;
  for (i = 0; i < n; ++i) {
    switch (kind) {
      case 0: case 1: case 2: case 3:
        data[i] = random_unit() * scales[kind];
        break;
      case 4: /* a full-scale sine, as the windowed block of a loud channel */
        data[i] = 32767.0f * sinf(2.0f * 3.14159265f * (float)(i * (round + 3)) / (float)n) *
                  sinf(3.14159265f * ((float)i + 0.5f) / (float)n);
        break;
      case 5: /* +-1 LSB dither */
        data[i] = (random_unit() < 0.0f ? -1.0f : 1.0f) / 32768.0f;
        break;
      case 6: /* impulses */
        data[i] = (i % (round + 2) == 0) ? random_unit() : 0.0f;
        break;
      case 7: /* a constant */
        data[i] = 0.25f + (float)round;
        break;
      case 8: /* zeros of both signs, now and then a value */
        data[i] = random_unit() < -0.9f ? random_unit() : (random_unit() < 0.0f ? -0.0f : 0.0f);
        break;
      case 9: /* zeros of both signs only: the signs of the zeros out */
        data[i] = random_unit() < 0.0f ? -0.0f : 0.0f;
        break;
      default: /* subnormal noise, where halving or scaling is not exact */
        data[i] = random_unit() * 1e-40f;
        break;
    }
  }
}

#endif
