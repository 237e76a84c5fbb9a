/* SPDX-License-Identifier: BSD-3-Clause */
/* The bundled libvorbis's SSE2 sums of floor1's line fit (accumulate_fit)
 * against Debian's code, sum for sum: ranges of every length and offset in
 * a block, floor values at the edges of the quantization steps and beyond
 * its range (0 and 1023), bins on both sides of the fit attenuation and
 * bins that quantize to zero (left out).
 *
 *   tandrel-floor-kernels-test        (exit status 0: all equal)
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The patched source itself, for its static functions. */
#include "floor1.c"

static unsigned long random_state = 0xD1B54A32D192ED03ul;

static int random_below(int count) {
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (int)((random_state >> 33) % (unsigned long)count);
}

static int debian_dBquant(const float *x) {
  int i = *x * 7.3142857f + 1023.5f;
  if (i > 1023) return (1023);
  if (i < 0) return (0);
  return i;
}

/* Debian's accumulate_fit, as it is in floor1.c before the patch. */
static int debian_accumulate_fit(const float *flr,const float *mdct,
                          int x0, int x1,lsfit_acc *a,
                          int n,vorbis_info_floor1 *info){
  long i;

  int xa=0,ya=0,x2a=0,y2a=0,xya=0,na=0, xb=0,yb=0,x2b=0,y2b=0,xyb=0,nb=0;

  memset(a,0,sizeof(*a));
  a->x0=x0;
  a->x1=x1;
  if(x1>=n)x1=n-1;

  for(i=x0;i<=x1;i++){
    int quantized=debian_dBquant(flr+i);
    if(quantized){
      if(mdct[i]+info->twofitatten>=flr[i]){
        xa  += i;
        ya  += quantized;
        x2a += i*i;
        y2a += quantized*quantized;
        xya += i*quantized;
        na++;
      }else{
        xb  += i;
        yb  += quantized;
        x2b += i*i;
        y2b += quantized*quantized;
        xyb += i*quantized;
        nb++;
      }
    }
  }

  a->xa=xa;
  a->ya=ya;
  a->x2a=x2a;
  a->y2a=y2a;
  a->xya=xya;
  a->an=na;

  a->xb=xb;
  a->yb=yb;
  a->x2b=x2b;
  a->y2b=y2b;
  a->xyb=xyb;
  a->bn=nb;

  return(na);
}


/* A floor value in dB: on a quantization step's edge, just beside it, far
 * below (quantizes to 0) or above the range. */
static float floor_value(void) {
  const int step = random_below(1024);
  const float edge = ((float)step - 1023.5f) / 7.3142857f;
  switch (random_below(6)) {
    case 0: return edge;
    case 1: return nextafterf(edge, -1e30f);
    case 2: return nextafterf(edge, 1e30f);
    case 3: return -200.f - (float)random_below(100);
    case 4: return 1.f + (float)random_below(50);
    default: return -140.f + (float)random_below(140000) / 1000.f;
  }
}

int main(void) {
  enum { kBins = 1024 };
  static float flr[kBins], mdct[kBins];
  vorbis_info_floor1 info;
  int failures = 0, round;
  memset(&info, 0, sizeof(info));
  for (round = 0; round < 20000; round++) {
    lsfit_acc ours, theirs;
    const int n = 1 + random_below(kBins);
    const int x0 = random_below(n);
    const int x1 = x0 + random_below(n - x0 + 8); /* sometimes past n */
    int i, got, expected;
    info.twofitatten = (float)random_below(40) - 10.f;
    for (i = 0; i < n; i++) {
      flr[i] = floor_value();
      mdct[i] = random_below(4) == 0 ? flr[i] - info.twofitatten : flr[i] + (float)(random_below(41) - 20);
    }
    got = accumulate_fit(flr, mdct, x0, x1, &ours, n, &info);
    expected = debian_accumulate_fit(flr, mdct, x0, x1, &theirs, n, &info);
    if ((got != expected || memcmp(&ours, &theirs, sizeof(ours)) != 0) && failures++ < 10)
      fprintf(stderr, "FAIL: accumulate_fit over %d..%d of %d bins: sums differ from Debian's\n", x0, x1, n);
  }
  printf("accumulate_fit: %d difference(s) in 20000 ranges\n", failures);
  return failures ? 1 : 0;
}
