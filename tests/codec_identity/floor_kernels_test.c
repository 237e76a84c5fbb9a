/* SPDX-License-Identifier: BSD-3-Clause */
/* The bundled libvorbis's SSE2 loops of floor1 against Debian's code:
 * - the sums of the line fit (accumulate_fit), sum for sum: ranges of every
 *   length and offset in a block, floor values at the edges of the
 *   quantization steps and beyond its range (0 and 1023), bins on both
 *   sides of the fit attenuation and bins that quantize to zero (left out);
 * - the two line walks, value for value: render_line0's rendered floor
 *   (every bin of the block compared, so a store past the line's end
 *   fails) and inspect_error's verdict, on lines of every length, rising,
 *   falling, flat and steeper than one step per bin, cut short by the
 *   block's end, and masks that the line follows within, just at and just
 *   past its allowed over- and undershoot.
 * Both the sums and the verdicts are taken twice: quantizing the mask as
 * they go, and from the block's bins quantized once (floor1_quantize_bins,
 * as floor1_fit does with SSE2).
 *
 *   tandrel-floor-kernels-test        (exit status 0: all equal)
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The patched source itself, for its static functions. */
#include "floor1.c"

static uint64_t random_state = 0xD1B54A32D192ED03ull; /* 64 bits on every platform */

static int random_below(int count) {
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (int)((random_state >> 33) % (uint64_t)count);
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


/* Debian's render_line0 and inspect_error, as they are in floor1.c before
 * the patch. */
static void debian_render_line0(int n, int x0,int x1,int y0,int y1,int *d){
  int dy=y1-y0;
  int adx=x1-x0;
  int ady=abs(dy);
  int base=dy/adx;
  int sy=(dy<0?base-1:base+1);
  int x=x0;
  int y=y0;
  int err=0;

  ady-=abs(base*adx);

  if(n>x1)n=x1;

  if(x<n)
    d[x]=y;

  while(++x<n){
    err=err+ady;
    if(err>=adx){
      err-=adx;
      y+=sy;
    }else{
      y+=base;
    }
    d[x]=y;
  }
}

static int debian_inspect_error(int x0,int x1,int y0,int y1,const float *mask,
                         const float *mdct,
                         vorbis_info_floor1 *info){
  int dy=y1-y0;
  int adx=x1-x0;
  int ady=abs(dy);
  int base=dy/adx;
  int sy=(dy<0?base-1:base+1);
  int x=x0;
  int y=y0;
  int err=0;
  int val=debian_dBquant(mask+x);
  int mse=0;
  int n=0;

  ady-=abs(base*adx);

  mse=(y-val);
  mse*=mse;
  n++;
  if(mdct[x]+info->twofitatten>=mask[x]){
    if(y+info->maxover<val)return(1);
    if(y-info->maxunder>val)return(1);
  }

  while(++x<x1){
    err=err+ady;
    if(err>=adx){
      err-=adx;
      y+=sy;
    }else{
      y+=base;
    }

    val=debian_dBquant(mask+x);
    mse+=((y-val)*(y-val));
    n++;
    if(mdct[x]+info->twofitatten>=mask[x]){
      if(val){
        if(y+info->maxover<val)return(1);
        if(y-info->maxunder>val)return(1);
      }
    }
  }

  if(info->maxover*info->maxover/n>info->maxerr)return(0);
  if(info->maxunder*info->maxunder/n>info->maxerr)return(0);
  if(mse/n>info->maxerr)return(1);
  return(0);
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

/* A line's end point: mostly within the floor's range, sometimes beyond it
 * on either side (a fit's ends are clamped to 0..1023, but the walks take
 * what they are given). */
static int line_end(void) {
  switch (random_below(8)) {
    case 0: return -300 + random_below(300);
    case 1: return 1024 + random_below(1000);
    default: return random_below(1024);
  }
}

/* The mask's value in dB that quantizes to q: the middle of its step, or
 * with jitter, anywhere from the step below to the step above; for the
 * range's ends often a value past them, which the quantization clamps. */
static float mask_for(int q, int jitter) {
  const float value = ((float)q - 1023.5f + 0.5f) / 7.3142857f;
  if (q == 1023 && random_below(2)) return 0.5f + (float)random_below(50);
  if (q == 0 && random_below(2)) return -160.f - (float)random_below(100);
  return jitter ? value + (float)(random_below(3) - 1) / 7.3142857f : value;
}

/* The block's bins as floor1_fit quantizes them once, in storage; NULL
 * where the build has no such step. */
static const floor1_bins *block_bins(const float *mask, const float *mdct, int n, float atten,
                                     int *q, int *followed, floor1_bins *storage) {
#ifdef __SSE2__
  storage->q = q;
  storage->followed = followed;
  floor1_quantize_bins(mask, mdct, n, atten, storage);
  return storage;
#else
  (void)mask, (void)mdct, (void)n, (void)atten, (void)q, (void)followed, (void)storage;
  return NULL;
#endif
}

static int compare_line_walks(void) {
  enum { kBins = 1024, kRounds = 40000 };
  static float mask[kBins], mdct[kBins];
  static int ours[kBins + 8], theirs[kBins + 8], line[kBins], q[kBins], followed[kBins];
  floor1_bins storage;
  vorbis_info_floor1 info;
  int render_failures = 0, inspect_failures = 0, verdicts[2] = {0, 0}, round, i;
  memset(&info, 0, sizeof(info));
  for (round = 0; round < kRounds; round++) {
    /* Lengths of a few bins (no vector at all) up to the whole block. */
    const int length = 1 + (random_below(3) == 0 ? random_below(24) : random_below(kBins - 1));
    const int x0 = random_below(kBins - length);
    const int x1 = x0 + length;
    const int n = random_below(4) == 0 ? x0 + random_below(length + 1) : kBins; /* the block may end first */
    const int y0 = line_end();
    const int y1 = random_below(6) == 0 ? y0 : random_below(6) == 0 ? y0 + random_below(3) - 1 : line_end();
    for (i = 0; i < kBins + 8; i++) ours[i] = theirs[i] = -7777 - i;
    render_line0(n, x0, x1, y0, y1, ours);
    debian_render_line0(n, x0, x1, y0, y1, theirs);
    if (memcmp(ours, theirs, sizeof(ours)) != 0 && render_failures++ < 10)
      fprintf(stderr, "FAIL: render_line0 from (%d,%d) to (%d,%d) in %d bins differs from Debian's\n",
              x0, y0, x1, y1, n);

    /* A mask that the line follows within its allowed over- and
     * undershoot, the same with one bin one step past it, or anything near
     * the line; some bins quantize to zero, and mdct values lie on both
     * sides of the fit's attenuation. */
    info.twofitatten = (float)random_below(40) - 10.f;
    info.maxover = random_below(40);
    info.maxunder = random_below(40);
    info.maxerr = random_below(2) == 0 ? 1 << 20 : random_below(200);
    debian_render_line0(x1, x0, x1, y0, y1, line);
    {
      const int kind = random_below(3);
      const int past = x0 + random_below(length);
      const int spread = random_below(4) == 0 ? 1024 : 1 + random_below(2 * (info.maxover + info.maxunder) + 2);
      for (i = x0; i < x1; i++) {
        int q = kind == 2 ? line[i] + random_below(spread) - spread / 2
                          : line[i] - info.maxunder + random_below(info.maxover + info.maxunder + 1);
        if (kind == 1 && i == past) q = random_below(2) ? line[i] + info.maxover + 1 : line[i] - info.maxunder - 1;
        if (i > x0 && random_below(5) == 0) q = 0;
        mask[i] = kind == 2 && random_below(8) == 0 ? floor_value()
                                                     : mask_for(q < 0 ? 0 : q > 1023 ? 1023 : q, kind == 2);
        mdct[i] = random_below(3) == 0 ? mask[i] - info.twofitatten : mask[i] + (float)(random_below(41) - 20);
      }
      /* Often the allowed mean squared error is the mask's own, or one
       * below it: a square off by one decides the verdict there. */
      if (kind == 0 && random_below(2) == 0) {
        int mse = 0;
        for (i = x0; i < x1; i++) mse += (line[i] - debian_dBquant(mask + i)) * (line[i] - debian_dBquant(mask + i));
        info.maxerr = mse / length - random_below(2);
      }
    }
    {
      /* bins of a block that ends at the line's end or a little past it,
         so its last bins are often the ones floor1_quantize_bins takes
         one by one */
      const int end = x1 + random_below(4);
      const int block = end < kBins ? end : kBins;
      const floor1_bins *bins = block_bins(mask, mdct, block, info.twofitatten, q, followed, &storage);
      const int got = inspect_error(x0, x1, y0, y1, mask, mdct, &info, NULL);
      const int from_bins = inspect_error(x0, x1, y0, y1, mask, mdct, &info, bins);
      const int expected = debian_inspect_error(x0, x1, y0, y1, mask, mdct, &info);
      verdicts[expected != 0]++;
      if ((got != expected || from_bins != expected) && inspect_failures++ < 10)
        fprintf(stderr, "FAIL: inspect_error from (%d,%d) to (%d,%d) says %d (%d from the block's bins), Debian's"
                " %d\n", x0, y0, x1, y1, got, from_bins, expected);
    }
  }
  printf("render_line0: %d difference(s) in %d lines\n", render_failures, kRounds);
  printf("inspect_error: %d difference(s) in %d lines (Debian's verdict: %d within, %d outside)\n",
         inspect_failures, kRounds, verdicts[0], verdicts[1]);
  /* Both verdicts must be common, or the comparison says little. */
  if (verdicts[0] < kRounds / 10 || verdicts[1] < kRounds / 10) {
    fprintf(stderr, "FAIL: the lines' masks give too few of one verdict\n");
    return 1;
  }
  return render_failures + inspect_failures;
}

int main(void) {
  enum { kBins = 1024 };
  static float flr[kBins], mdct[kBins];
  static int q[kBins], followed[kBins];
  floor1_bins storage;
  vorbis_info_floor1 info;
  int failures = 0, round;
  memset(&info, 0, sizeof(info));
  for (round = 0; round < 20000; round++) {
    lsfit_acc ours, from_bins, theirs;
    const floor1_bins *bins;
    const int n = 1 + random_below(kBins);
    const int x0 = random_below(n);
    const int x1 = x0 + random_below(n - x0 + 8); /* sometimes past n */
    int i, got, expected;
    info.twofitatten = (float)random_below(40) - 10.f;
    for (i = 0; i < n; i++) {
      flr[i] = floor_value();
      mdct[i] = random_below(4) == 0 ? flr[i] - info.twofitatten : flr[i] + (float)(random_below(41) - 20);
    }
    bins = block_bins(flr, mdct, n, info.twofitatten, q, followed, &storage);
    got = accumulate_fit(flr, mdct, x0, x1, &ours, n, &info, NULL);
    expected = debian_accumulate_fit(flr, mdct, x0, x1, &theirs, n, &info);
    if ((got != expected || memcmp(&ours, &theirs, sizeof(ours)) != 0) && failures++ < 10)
      fprintf(stderr, "FAIL: accumulate_fit over %d..%d of %d bins: sums differ from Debian's\n", x0, x1, n);
    got = accumulate_fit(flr, mdct, x0, x1, &from_bins, n, &info, bins);
    if ((got != expected || memcmp(&from_bins, &theirs, sizeof(from_bins)) != 0) && failures++ < 10)
      fprintf(stderr, "FAIL: accumulate_fit over %d..%d of %d bins, from the block's bins: sums differ from"
              " Debian's\n", x0, x1, n);
  }
  printf("accumulate_fit: %d difference(s) in 20000 ranges\n", failures);
  return failures + compare_line_walks() ? 1 : 0;
}
