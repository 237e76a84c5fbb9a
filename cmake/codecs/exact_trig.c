/* SPDX-License-Identifier: BSD-3-Clause */
/* sin, cos, sincos, sinf, cosf and sincosf for the Windows build of
   libvorbis, in place of MinGW's. libvorbis fills the tables of its MDCT,
   its FFT and its envelope's windows from them when a stream is set up, and
   MinGW's come from the x87 fsin and fcos, whose argument reduction uses a
   66-bit pi: near the multiples of pi/2 their results lose digits (cos of
   the double nearest pi/2 comes out 6.12303e-17 instead of 6.12323e-17),
   and 1 table value in about 150 rounded to float otherwise than with
   glibc, so the encoder's tonal masks, and some packets, differed from the
   Linux module's. The double functions here are correctly rounded, and
   glibc's are within one unit in the last place of that, so the tables,
   which keep their values as floats, come out equal; sincosf, whose float
   results glibc does not round correctly, is glibc's own algorithm (below).

   The double functions: the argument is reduced by the nearest multiple
   of pi/2 with pi/2 in three doubles (exact to about 160 bits), and sin or
   cos of the rest (|r| <= pi/4) summed as a Taylor series, all in
   double-double arithmetic (a value as an unevaluated sum hi + lo, about
   106 bits), in SSE2 doubles only: no x87, so the host's x87 precision
   setting cannot change them.
   The file must be compiled without -ffast-math and without contraction
   (cmake/tandrel_codecs.cmake): the error terms below are exact only in
   IEEE double arithmetic, operation by operation.

   Only stream set-up calls them (a few thousand times, |x| below 8); past
   2^30 the reduction would lose bits, and those arguments, which libvorbis
   never makes, go to the C library's long double functions.
   tests/codec_identity/exact_trig_test.c holds all of them against glibc. */
#include <math.h>

#if defined(__FAST_MATH__) || defined(__FP_FAST_FMA)
#error "exact_trig.c needs strict IEEE double arithmetic (no -ffast-math, no FMA)"
#endif

typedef struct {
  double hi;
  double lo;
} dd;

/* a + b exactly, for |a| >= |b| or either zero. */
static dd fast_two_sum(double a, double b) {
  const double s = a + b;
  const dd r = {s, b - (s - a)};
  return r;
}

/* a + b exactly. */
static dd two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const dd r = {s, (a - (s - bb)) + (b - bb)};
  return r;
}

/* a * b exactly (Dekker's product, no fused multiply-add). */
static dd two_prod(double a, double b) {
  const double split = 134217729.0; /* 2^27 + 1 */
  const double p = a * b;
  const double ca = split * a, cb = split * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  const dd r = {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
  return r;
}

static dd dd_add(dd x, dd y) {
  dd s = two_sum(x.hi, y.hi);
  return fast_two_sum(s.hi, s.lo + (x.lo + y.lo));
}

static dd dd_mul(dd x, dd y) {
  dd p = two_prod(x.hi, y.hi);
  return fast_two_sum(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}

static dd dd_div_int(dd x, double d) {
  const double q = x.hi / d;
  const dd p = two_prod(q, d);
  return fast_two_sum(q, ((x.hi - p.hi) - p.lo + x.lo) / d);
}

static dd dd_neg(dd x) {
  const dd r = {-x.hi, -x.lo};
  return r;
}

/* sin(r) and cos(r) for |r| <= pi/4 (a little more is fine): the series
   up to r^27 and r^26, whose next terms are below 2^-100 of the result. */
static void dd_sincos_reduced(dd r, dd *s, dd *c) {
  const dd r2 = dd_mul(r, r);
  dd term = r; /* r^(2k+1) / (2k+1)! */
  dd sum = r;
  int k;
  for (k = 1; k <= 13; ++k) {
    term = dd_neg(dd_div_int(dd_mul(term, r2), (2.0 * k) * (2.0 * k + 1)));
    sum = dd_add(sum, term);
  }
  *s = sum;
  term.hi = 1.0; /* r^(2k) / (2k)! */
  term.lo = 0.0;
  sum = term;
  for (k = 1; k <= 13; ++k) {
    term = dd_neg(dd_div_int(dd_mul(term, r2), (2.0 * k - 1) * (2.0 * k)));
    sum = dd_add(sum, term);
  }
  *c = sum;
}

/* sin(x) and cos(x), rounded to double. */
static void exact_sincos(double x, double *sin_x, double *cos_x) {
  static const double pio2_1 = 0x1.921fb54442d18p+0;
  static const double pio2_2 = 0x1.1a62633145c07p-54;
  static const double pio2_3 = -0x1.f1976b7ed8fbcp-110;
  double k;
  dd r, s, c, p;
  long long quadrant;
  if (x != x || x - x != 0) { /* NaN or infinite */
    *sin_x = *cos_x = x - x;
    return;
  }
  if (fabs(x) < 0x1p-27) { /* sin x = x, cos x = 1 to within half an ulp */
    *sin_x = x;
    *cos_x = 1.0;
    return;
  }
  if (fabs(x) > 0x1p30) {
    *sin_x = (double)sinl(x);
    *cos_x = (double)cosl(x);
    return;
  }
  k = nearbyint(x * 0x1.45f306dc9c883p-1); /* x * 2/pi */
  /* r = x - k*pi/2; k*pio2_1 and x have the same exponent near enough
     that their difference is exact. */
  p = two_prod(k, pio2_1);
  r = two_sum(x, -p.hi);
  r = dd_add(r, dd_neg(fast_two_sum(p.lo, 0.0)));
  r = dd_add(r, dd_neg(two_prod(k, pio2_2)));
  r = dd_add(r, dd_neg(two_prod(k, pio2_3)));
  dd_sincos_reduced(r, &s, &c);
  quadrant = (long long)k & 3;
  switch (quadrant) {
    case 0: *sin_x = s.hi + s.lo; *cos_x = c.hi + c.lo; break;
    case 1: *sin_x = c.hi + c.lo; *cos_x = -(s.hi + s.lo); break;
    case 2: *sin_x = -(s.hi + s.lo); *cos_x = -(c.hi + c.lo); break;
    default: *sin_x = -(c.hi + c.lo); *cos_x = s.hi + s.lo; break;
  }
}

/* The C library's names; a test builds them under others
   (tests/codec_identity/exact_trig_renamed.c) to hold them against glibc's. */
#ifndef TANDREL_TRIG
#define TANDREL_TRIG(name) name
#endif

double TANDREL_TRIG(sin)(double x) {
  double s, c;
  exact_sincos(x, &s, &c);
  return s;
}

double TANDREL_TRIG(cos)(double x) {
  double s, c;
  exact_sincos(x, &s, &c);
  return c;
}

void TANDREL_TRIG(sincos)(double x, double *sin_x, double *cos_x) { exact_sincos(x, sin_x, cos_x); }

/* sincosf: glibc's own algorithm (from Arm's optimized-routines, MIT
   licensed), operation by operation with its constants, since glibc's
   float results are not always the correctly rounded ones (1 in 75 here)
   and libvorbis's FFT table comes from them: the argument reduced by the
   nearest multiple of pi/2 in double, and polynomials in x^2 for sin and
   cos. glibc picks a build of it with fused multiply-adds where the
   processor has FMA and AVX2, and so does this, with the same operations
   fused. Past |x| = 120, where glibc reduces with a table of 4/pi, the
   double functions above give the result (correctly rounded, not
   necessarily glibc's bits; libvorbis's arguments stay below 2 pi). */
typedef struct {
  double hpi_inv; /* 2/pi * 2^24 */
  double hpi;     /* pi/2 */
  double c0, c1, s1, c2, s2, c3, s3, c4;
} sincosf_poly_t;

static const sincosf_poly_t sincosf_table[2] = {
    {0x1.45f306dc9c883p+23, 0x1.921fb54442d18p+0, 0x1p+0, -0x1.ffffffd0c621cp-2, -0x1.555545995a603p-3,
     0x1.55553e1068f19p-5, 0x1.1107605230bc4p-7, -0x1.6c087e89a359dp-10, -0x1.994eb3774cf24p-13,
     0x1.99343027bf8c3p-16},
    /* quadrants 2 and 3: the cosine's coefficients negated */
    {0x1.45f306dc9c883p+23, 0x1.921fb54442d18p+0, -0x1p+0, 0x1.ffffffd0c621cp-2, -0x1.555545995a603p-3,
     -0x1.55553e1068f19p-5, 0x1.1107605230bc4p-7, 0x1.6c087e89a359dp-10, -0x1.994eb3774cf24p-13,
     -0x1.99343027bf8c3p-16}};
static const double sincosf_sign[4] = {1.0, -1.0, -1.0, 1.0};

/* The float's exponent and top mantissa bits, sign cleared. */
static unsigned abstop12(float x) {
  union {
    float f;
    unsigned u;
  } v = {x};
  return (v.u >> 20) & 0x7ff;
}

/* MUL_ADD(a, b, c) is a*b + c, fused or not: one body per build. */
#define SINCOSF_BODY(MUL_ADD)                                                              \
  double x = y, x2, x3, x4, x5, x6, c1, c2, s1, sn, cs;                                      \
  const sincosf_poly_t *p = &sincosf_table[0];                                             \
  float *sinp = sin_y, *cosp = cos_y;                                                      \
  int n = 0;                                                                               \
  if (abstop12(y) < abstop12(0x1.921fb6p-1f)) { /* |y| < pi/4 */                           \
    if (abstop12(y) < abstop12(0x1p-12f)) {                                                \
      *sin_y = y;                                                                          \
      *cos_y = 1.0f;                                                                       \
      return;                                                                              \
    }                                                                                      \
    x2 = x * x;                                                                            \
  } else {                                                                                 \
    const double r = x * p->hpi_inv;                                                       \
    n = ((int)r + 0x800000) >> 24;                                                         \
    x = MUL_ADD(-(double)n, p->hpi, x);                                                    \
    x2 = x * x;                                                                            \
    x = x * sincosf_sign[n & 3];                                                           \
    if (n & 2) p = &sincosf_table[1];                                                      \
    if (n & 1) {                                                                           \
      sinp = cos_y;                                                                        \
      cosp = sin_y;                                                                        \
    }                                                                                      \
  }                                                                                        \
  x4 = x2 * x2;                                                                            \
  x3 = x2 * x;                                                                             \
  c2 = MUL_ADD(x2, p->c4, p->c3);                                                          \
  s1 = MUL_ADD(x2, p->s3, p->s2);                                                          \
  c1 = MUL_ADD(x2, p->c1, p->c0);                                                          \
  x5 = x3 * x2;                                                                            \
  x6 = x4 * x2;                                                                            \
  sn = MUL_ADD(x3, p->s1, x);                                                              \
  cs = MUL_ADD(x4, p->c2, c1);                                                             \
  *sinp = (float)MUL_ADD(x5, s1, sn);                                                      \
  *cosp = (float)MUL_ADD(x6, c2, cs);

#define PLAIN_MUL_ADD(a, b, c) ((a) * (b) + (c))
static void sincosf_plain(float y, float *sin_y, float *cos_y) { SINCOSF_BODY(PLAIN_MUL_ADD) }

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("fma"))) static void sincosf_fused(float y, float *sin_y, float *cos_y) {
  SINCOSF_BODY(__builtin_fma)
}

/* glibc's choice: the fused build where FMA and AVX2 are usable. */
static int use_fused(void) {
  static int answer = -1;
  if (answer < 0) {
    __builtin_cpu_init();
    answer = __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2");
  }
  return answer;
}
#endif

void TANDREL_TRIG(sincosf)(float x, float *sin_x, float *cos_x) {
  if (!(abstop12(x) < abstop12(120.0f))) { /* large, infinite or NaN */
    double s, c;
    exact_sincos(x, &s, &c);
    *sin_x = (float)s;
    *cos_x = (float)c;
    return;
  }
#if defined(__x86_64__) || defined(__i386__)
  if (use_fused()) {
    sincosf_fused(x, sin_x, cos_x);
    return;
  }
#endif
  sincosf_plain(x, sin_x, cos_x);
}

float TANDREL_TRIG(sinf)(float x) {
  float s, c;
  TANDREL_TRIG(sincosf)(x, &s, &c);
  return s;
}

float TANDREL_TRIG(cosf)(float x) {
  float s, c;
  TANDREL_TRIG(sincosf)(x, &s, &c);
  return c;
}
