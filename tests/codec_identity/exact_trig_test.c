/* SPDX-License-Identifier: BSD-3-Clause */
/* The Windows build's sin, cos and sincosf (cmake/codecs/exact_trig.c),
 * built here under other names, against glibc's, whose results the Linux
 * module's tables hold:
 * - sincosf bit for bit on one float in 61 below 8 in magnitude, on the
 *   edges of its paths (2^-12, pi/4, 120) and on the 34 floats below 120
 *   where glibc's builds with and without fused multiply-adds part, so
 *   in the build that glibc picks on this processor;
 * - sin, cos and sincos on the arguments libvorbis's MDCT and envelope
 *   tables use, for every block size: the same float after the tables'
 *   rounding, and within one unit in the last place of glibc's double;
 *   cos of the double nearest pi/2 exactly (where MinGW's x87 is off in
 *   the fifth digit); NaN for infinities and NaN.
 *
 *   tandrel-exact-trig-test        (exit status 0: all as glibc's)
 */
#define _GNU_SOURCE
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

double test_sin(double x);
double test_cos(double x);
void test_sincos(double x, double *s, double *c);
void test_sincosf(float x, float *s, float *c);
float test_sinf(float x);
float test_cosf(float x);

static long failures;

static void fail(const char *what, double x, double got, double expected) {
  if (failures++ < 10) printf("FAIL %s(%a): %a, glibc %a\n", what, x, got, expected);
}

static void check_float(float x) {
  float s, c, gs, gc;
  test_sincosf(x, &s, &c);
  sincosf(x, &gs, &gc);
  if (memcmp(&s, &gs, sizeof s) != 0) fail("sincosf.sin", x, s, gs);
  if (memcmp(&c, &gc, sizeof c) != 0) fail("sincosf.cos", x, c, gc);
  if (memcmp(&s, &(float){test_sinf(x)}, sizeof s) != 0) fail("sinf", x, test_sinf(x), s);
  if (memcmp(&c, &(float){test_cosf(x)}, sizeof c) != 0) fail("cosf", x, test_cosf(x), c);
}

/* Every float below 120 in magnitude where the two builds of glibc's
   algorithm, with and without fused multiply-adds, part (each also
   negated): only the build glibc picks on this processor gives its bits. */
static const float kBuildsPart[] = {
    0x1.1475b6p+4f, 0x1.1475b8p+4f, 0x1.1475bap+4f, 0x1.1475bcp+4f,
    0x1.78edb2p+4f, 0x1.05d696p+5f, 0x1.ab6152p+5f, 0x1.d0f4aap+5f,
    0x1.019c5p+6f, 0x1.0e1c8p+6f, 0x1.46b80ep+6f, 0x1.46ba88p+6f,
    0x1.52e6cp+6f, 0x1.8abf54p+6f, 0x1.9eb0a8p+6f, 0x1.b1a47cp+6f,
    0x1.d0f4aap+6f,
};

static void check_floats(void) {
  static const float edges[] = {0x1p-12f, 0x1.921fb6p-1f, 120.0f, 0x1p-126f, 0.0f, 1.0f};
  uint32_t bits;
  size_t i;
  for (i = 0; i < sizeof kBuildsPart / sizeof *kBuildsPart; ++i) {
    check_float(kBuildsPart[i]);
    check_float(-kBuildsPart[i]);
  }
  for (bits = 0; bits < 0x41000000u; bits += 61) { /* 0 to 8 */
    float x;
    memcpy(&x, &bits, sizeof x);
    check_float(x);
    check_float(-x);
  }
  for (i = 0; i < sizeof edges / sizeof *edges; ++i) {
    check_float(edges[i]);
    check_float(nextafterf(edges[i], 0.0f));
    check_float(nextafterf(edges[i], 1000.0f));
    check_float(-edges[i]);
  }
}

static double ulp_distance(double a, double b) {
  int64_t ia, ib;
  memcpy(&ia, &a, sizeof ia);
  memcpy(&ib, &b, sizeof ib);
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  return fabs((double)(ia - ib));
}

static void check_double(double x, double scale) {
  double s, c;
  const double gs = sin(x), gc = cos(x);
  test_sincos(x, &s, &c);
  if (s != test_sin(x)) fail("sin", x, test_sin(x), s);
  if (c != test_cos(x)) fail("cos", x, test_cos(x), c);
  if ((float)(s * scale) != (float)(gs * scale) || ulp_distance(s, gs) > 1) fail("sincos.sin", x, s, gs);
  if ((float)(c * scale) != (float)(gc * scale) || ulp_distance(c, gc) > 1) fail("sincos.cos", x, c, gc);
}

/* The arguments of mdct_init and of the envelope's windows. */
static void check_table_arguments(void) {
  int n, i;
  for (n = 64; n <= 8192; n *= 2) {
    for (i = 0; i < n / 4; ++i) {
      check_double((M_PI / n) * (4 * i), 1.0);
      check_double((M_PI / (2 * n)) * (2 * i + 1), 1.0);
    }
    for (i = 0; i < n / 8; ++i) check_double((M_PI / n) * (4 * i + 2), .5);
    for (i = 0; i < n; ++i) check_double(i / (n - 1.) * M_PI, 1.0);
  }
  for (n = 1; n <= 16; ++n) {
    for (i = 0; i < n; ++i) check_double((i + .5) / n * M_PI, 1.0);
  }
}

static void check_special(void) {
  const double half_pi = 0x1.921fb54442d18p+0;
  double s, c;
  if (test_cos(half_pi) != 0x1.1a62633145c07p-54) fail("cos", half_pi, test_cos(half_pi), 0x1.1a62633145c07p-54);
  if (test_sin(half_pi) != 1.0) fail("sin", half_pi, test_sin(half_pi), 1.0);
  test_sincos(INFINITY, &s, &c);
  if (!isnan(s) || !isnan(c)) fail("sincos", INFINITY, s, NAN);
  test_sincos(NAN, &s, &c);
  if (!isnan(s) || !isnan(c)) fail("sincos", NAN, s, NAN);
  if (!isnan(test_sinf(INFINITY)) || !isnan(test_cosf(-INFINITY))) fail("sinf/cosf", INFINITY, 0, NAN);
  if (signbit(test_sin(-0.0)) == 0) fail("sin", -0.0, test_sin(-0.0), -0.0);
}

int main(void) {
  check_floats();
  check_table_arguments();
  check_special();
  if (failures != 0) {
    printf("%ld results differ from glibc's\n", failures);
    return 1;
  }
  printf("ok: sincosf as glibc's bit for bit, sin and cos as glibc's in every table value\n");
  return 0;
}
