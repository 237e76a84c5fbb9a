/* SPDX-License-Identifier: BSD-3-Clause */
/* The bundled libvorbis's SSE2 steps of psy.c against Debian's code for
 * them, value for value:
 *  - noise_normalize, the quantized values, the energies it leaves in q and
 *    the energy it returns, on partitions with and without coupling flags,
 *    on both sides of the noise-normalization start and of the point limit,
 *    with energies just below and above the rounding points (k+0.5)^2,
 *    where a square root taken in float instead of double, or truncation
 *    instead of rounding, gives another value;
 *  - couple_four, the coupling of four elements, against the element loop
 *    of _vp_couple_quantize_normalize: lossless, dipole and elliptical
 *    elements side by side, opposite values, equal magnitudes and the
 *    boundaries of the collapse of two equivalent tuples.
 *
 *   tandrel-psy-kernels-test        (exit status 0: all equal)
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The patched source itself, for its static functions. */
#include "psy.c"

static uint64_t random_state = 0x9E3779B97F4A7C15ull; /* 64 bits on every platform */

static int random_below(int count) {
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (int)((random_state >> 33) % (uint64_t)count);
}

static float random_unit(void) { return (float)random_below(1 << 24) / (float)(1 << 24); }

/* Debian's noise_normalize, as it is in psy.c before the patch. */
static float debian_noise_normalize(vorbis_look_psy *p, int limit, float *r, float *q, float *f, int *flags, float acc, int i, int n, int *out){

  vorbis_info_psy *vi=p->vi;
  float **sort = alloca(n*sizeof(*sort));
  int j,count=0;
  int start = (vi->normal_p ? vi->normal_start-i : n);
  if(start>n)start=n;

  /* force classic behavior where only energy in the current band is considered */
  acc=0.f;

  /* still responsible for populating *out where noise norm not in
     effect.  There's no need to [re]populate *q in these areas */
  for(j=0;j<start;j++){
    if(!flags || !flags[j]){ /* lossless coupling already quantized.
                                Don't touch; requantizing based on
                                energy would be incorrect. */
      float ve = q[j]/f[j];
      if(r[j]<0)
        out[j] = -rint(sqrt(ve));
      else
        out[j] = rint(sqrt(ve));
    }
  }

  /* sort magnitudes for noise norm portion of partition */
  for(;j<n;j++){
    if(!flags || !flags[j]){ /* can't noise norm elements that have
                                already been loslessly coupled; we can
                                only account for their energy error */
      float ve = q[j]/f[j];
      /* Despite all the new, more capable coupling code, for now we
         implement noise norm as it has been up to this point. Only
         consider promotions to unit magnitude from 0.  In addition
         the only energy error counted is quantizations to zero. */
      /* also-- the original point code only applied noise norm at > pointlimit */
      if(ve<.25f && (!flags || j>=limit-i)){
        acc += ve;
        sort[count++]=q+j; /* q is fabs(r) for unflagged element */
      }else{
        /* For now: no acc adjustment for nonzero quantization.  populate *out and q as this value is final. */
        if(r[j]<0)
          out[j] = -rint(sqrt(ve));
        else
          out[j] = rint(sqrt(ve));
        q[j] = out[j]*out[j]*f[j];
      }
    }/* else{
        again, no energy adjustment for error in nonzero quant-- for now
        }*/
  }

  if(count){
    /* noise norm to do */
    qsort(sort,count,sizeof(*sort),apsort);
    for(j=0;j<count;j++){
      int k=sort[j]-q;
      if(acc>=vi->normal_thresh){
        out[k]=unitnorm(r[k]);
        acc-=1.f;
        q[k]=f[k];
      }else{
        out[k]=0;
        q[k]=0.f;
      }
    }
  }

  return acc;
}


/* Debian's coupling of elements j0 to j0+3 (the loop body of
 * _vp_couple_quantize_normalize, with i = 0). */
static void debian_couple(int j0, int sliding_lowpass, int limit, float *reM, float *reA, float *qeM,
                          float *qeA, float *floorM, float *floorA, int *fM, int *fA, int *iM, int *iA) {
  const int i = 0;
  int j;
  for (j = j0; j < j0 + 4; j++) {
    if (j < sliding_lowpass - i) {
      if (fM[j] || fA[j]) {
        reM[j] = fabs(reM[j]) + fabs(reA[j]);
        qeM[j] = qeM[j] + qeA[j];
        fM[j] = fA[j] = 1;
        {
          int A = iM[j];
          int B = iA[j];
          if (abs(A) > abs(B)) {
            iA[j] = (A > 0 ? A - B : B - A);
          } else {
            iA[j] = (B > 0 ? A - B : B - A);
            iM[j] = B;
          }
          if (iA[j] >= abs(iM[j]) * 2) {
            iA[j] = -iA[j];
            iM[j] = -iM[j];
          }
        }
      } else {
        if (j < limit - i) {
          reM[j] += reA[j];
          qeM[j] = fabs(reM[j]);
        } else {
          if (reM[j] + reA[j] < 0) {
            reM[j] = -(qeM[j] = fabs(reM[j]) + fabs(reA[j]));
          } else {
            reM[j] = (qeM[j] = fabs(reM[j]) + fabs(reA[j]));
          }
        }
        reA[j] = qeA[j] = 0.f;
        fA[j] = 1;
        iA[j] = 0;
      }
    }
    floorM[j] = floorA[j] = floorM[j] + floorA[j];
  }
}

enum { kMax = 64 };

/* An energy q for floor energy 1: mostly ordinary, often just beside a
 * rounding point of the square root (k odd, where rounding the root to
 * float lands on k+0.5 and ties to k+1). */
static float energy(void) {
  const int k = 2 * random_below(1500) + 1;
  const float point = (float)((k + 0.5) * (k + 0.5));
  switch (random_below(6)) {
    case 0: return nextafterf(point, 0.f);
    case 1: return nextafterf(point, 1e30f);
    case 2: return point;
    case 3: return random_unit() * 0.3f; /* below the noise-normalization threshold */
    default: return random_unit() * 40.f;
  }
}

static int check_noise_normalize(void) {
  int failures = 0, round;
  vorbis_info_psy vi;
  vorbis_look_psy look;
  memset(&vi, 0, sizeof(vi));
  memset(&look, 0, sizeof(look));
  look.vi = &vi;
  for (round = 0; round < 20000; round++) {
    float r[kMax], q[kMax], f[kMax], q2[kMax];
    int flags[kMax], out[kMax], out2[kMax];
    const int n = 1 + random_below(kMax);
    const int at = random_below(512);
    const int limit = at + random_below(n + 8) - 4;
    const int flagged = random_below(2);
    float acc, acc2;
    int j;
    vi.normal_p = random_below(4) != 0;
    vi.normal_start = at + random_below(n + 8) - 4;
    vi.normal_thresh = random_below(3) == 0 ? 1e10 : 0.1 + random_unit() * 2.0;
    for (j = 0; j < n; j++) {
      const float e = energy();
      f[j] = random_below(4) ? 1.f : 0.25f + random_unit();
      q[j] = e * f[j];
      r[j] = random_below(2) ? q[j] : -q[j];
      flags[j] = flagged && random_below(3) == 0;
      out[j] = out2[j] = -77;
    }
    memcpy(q2, q, sizeof(q));
    acc = noise_normalize(&look, limit, r, q, f, flagged ? flags : NULL, 0.f, at, n, out);
    acc2 = debian_noise_normalize(&look, limit, r, q2, f, flagged ? flags : NULL, 0.f, at, n, out2);
    if ((memcmp(out, out2, sizeof(int) * n) != 0 || memcmp(q, q2, sizeof(float) * n) != 0 ||
         memcmp(&acc, &acc2, sizeof(acc)) != 0) && failures++ < 10) {
      for (j = 0; j < n && out[j] == out2[j] && q[j] == q2[j]; j++) {
      }
      fprintf(stderr, "FAIL: noise_normalize, %d elements from %d: element %d gives %d and %.9g, Debian's %d and %.9g"
              " (energy %.9g); sums %.9g and %.9g\n", n, at, j, j < n ? out[j] : 0, j < n ? q[j] : 0.f,
              j < n ? out2[j] : 0, j < n ? q2[j] : 0.f, j < n ? q2[j] / f[j] : 0.f, acc, acc2);
    }
  }
  return failures;
}

static int check_couple_four(void) {
  int failures = 0, round;
  for (round = 0; round < 200000; round++) {
    float reM[2][4], reA[2][4], qeM[2][4], qeA[2][4], floorM[2][4], floorA[2][4];
    int fM[2][4], fA[2][4], iM[2][4], iA[2][4];
    const int j0 = 4 * random_below(100);
    const int lowpass = j0 + random_below(8) - 2;
    const int point = j0 + random_below(8) - 2;
    int l;
    for (l = 0; l < 4; l++) {
      const float m = (random_unit() - 0.5f) * 8.f;
      const int kind = random_below(4);
      reM[0][l] = m;
      reA[0][l] = kind == 0 ? -m : (kind == 1 ? m : (random_unit() - 0.5f) * 8.f);
      qeM[0][l] = fabsf(reM[0][l]) * (0.5f + random_unit());
      qeA[0][l] = fabsf(reA[0][l]) * (0.5f + random_unit());
      floorM[0][l] = random_unit();
      floorA[0][l] = random_unit();
      fM[0][l] = random_below(3) == 0;
      fA[0][l] = random_below(3) == 0;
      iM[0][l] = random_below(41) - 20;
      iA[0][l] = random_below(3) == 0 ? (random_below(2) ? iM[0][l] : -iM[0][l]) : random_below(41) - 20;
      if (random_below(5) == 0) iA[0][l] = 3 * iM[0][l]; /* on the collapse boundary */
    }
#define COPY(x) memcpy(x[1], x[0], sizeof(x[0]))
    COPY(reM); COPY(reA); COPY(qeM); COPY(qeA); COPY(floorM); COPY(floorA); COPY(fM); COPY(fA); COPY(iM); COPY(iA);
#undef COPY
    /* Both work on arrays indexed from j0: offset the pointers. */
    couple_four(j0, lowpass, point, reM[0] - j0, reA[0] - j0, qeM[0] - j0, qeA[0] - j0, floorM[0] - j0,
                floorA[0] - j0, fM[0] - j0, fA[0] - j0, iM[0] - j0, iA[0] - j0);
    debian_couple(j0, lowpass, point, reM[1] - j0, reA[1] - j0, qeM[1] - j0, qeA[1] - j0, floorM[1] - j0,
                  floorA[1] - j0, fM[1] - j0, fA[1] - j0, iM[1] - j0, iA[1] - j0);
#define SAME(x) (memcmp(x[0], x[1], sizeof(x[0])) == 0)
    if (!(SAME(reM) && SAME(reA) && SAME(qeM) && SAME(qeA) && SAME(floorM) && SAME(floorA) && SAME(fM) &&
          SAME(fA) && SAME(iM) && SAME(iA)) && failures++ < 10) {
      fprintf(stderr, "FAIL: couple_four at %d (lowpass %d, point %d): reM %d reA %d qeM %d qeA %d floors %d %d "
              "flags %d %d values %d %d (1: equal)\n", j0, lowpass, point, SAME(reM), SAME(reA), SAME(qeM),
              SAME(qeA), SAME(floorM), SAME(floorA), SAME(fM), SAME(fA), SAME(iM), SAME(iA));
    }
#undef SAME
  }
  return failures;
}

int main(void) {
  const int noise = check_noise_normalize();
  const int coupling = check_couple_four();
  printf("noise_normalize: %d difference(s) in 20000 partitions; couple_four: %d in 200000 blocks\n", noise,
         coupling);
  return noise || coupling ? 1 : 0;
}
