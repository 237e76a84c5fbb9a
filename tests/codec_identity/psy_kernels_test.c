/* SPDX-License-Identifier: BSD-3-Clause */
/* The bundled libvorbis's SSE2 steps of psy.c against Debian's code for
 * them, value for value:
 *  - noise_normalize, the quantized values, the energies it leaves in q and
 *    the energy it returns, on partitions with and without coupling flags,
 *    on both sides of the noise-normalization start and of the point limit,
 *    with energies just below and above the rounding points (k+0.5)^2,
 *    where a square root taken in float instead of double, or truncation
 *    instead of rounding, gives another value, and with equal energies,
 *    whose order the sort must keep as glibc's qsort keeps it;
 *  - couple_four, the coupling of four elements, against the element loop
 *    of _vp_couple_quantize_normalize: lossless, dipole and elliptical
 *    elements side by side, opposite values, equal magnitudes and the
 *    boundaries of the collapse of two equivalent tuples;
 *  - bark_noise_hybridmp, the noise mask's running sums and line fits four
 *    bins at a time, against Debian's code for it and, on Linux, the whole
 *    of _vp_noisemask against Debian's library itself (loaded beside the
 *    patched one): block sizes of every remainder by four, windows of every
 *    width down to empty ones (whose fits divide by zero), fixed windows
 *    from 1 bin to the block's size, levels below the clamp at 1;
 *  - seed_curve, the tone masking curves laid on the seeds, against
 *    Debian's on random curves from before the seeds' start to past their
 *    end, and on Linux the
 *    whole of _vp_tonemask against Debian's library's, with the encoder's
 *    own psychoacoustic set-ups at every rate and block size, spectra from
 *    silence to full scale and peaks at the edges of the seeds;
 *  - setup_tone_curves, whose bins of each eighth-octave step are computed
 *    once per set of curves: every value of the curves, bit for bit, at the
 *    rates and block sizes an encoder may set up.
 *
 *   tandrel-psy-kernels-test        (exit status 0: all equal)
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef __linux__
#include <dlfcn.h>
#endif

/* The patched source itself, for its static functions. */
#include "psy.c"
#include "vorbis/vorbisenc.h"

static uint64_t random_state = 0x9E3779B97F4A7C15ull; /* 64 bits on every platform */

static int random_below(int count) {
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (int)((random_state >> 33) % (uint64_t)count);
}

static float random_unit(void) { return (float)random_below(1 << 24) / (float)(1 << 24); }

/* Debian's setup_tone_curves, as it is in psy.c before the patch. */
static float ***debian_setup_tone_curves(float curveatt_dB[P_BANDS],float binHz,int n,
                                  float center_boost, float center_decay_rate){
  int i,j,k,m;
  float ath[EHMER_MAX];
  float workc[P_BANDS][P_LEVELS][EHMER_MAX];
  float athc[P_LEVELS][EHMER_MAX];
  float *brute_buffer=alloca(n*sizeof(*brute_buffer));

  float ***ret=_ogg_malloc(sizeof(*ret)*P_BANDS);

  memset(workc,0,sizeof(workc));

  for(i=0;i<P_BANDS;i++){
    /* we add back in the ATH to avoid low level curves falling off to
       -infinity and unnecessarily cutting off high level curves in the
       curve limiting (last step). */

    /* A half-band's settings must be valid over the whole band, and
       it's better to mask too little than too much */
    int ath_offset=i*4;
    for(j=0;j<EHMER_MAX;j++){
      float min=999.;
      for(k=0;k<4;k++)
        if(j+k+ath_offset<MAX_ATH){
          if(min>ATH[j+k+ath_offset])min=ATH[j+k+ath_offset];
        }else{
          if(min>ATH[MAX_ATH-1])min=ATH[MAX_ATH-1];
        }
      ath[j]=min;
    }

    /* copy curves into working space, replicate the 50dB curve to 30
       and 40, replicate the 100dB curve to 110 */
    for(j=0;j<6;j++)
      memcpy(workc[i][j+2],tonemasks[i][j],EHMER_MAX*sizeof(*tonemasks[i][j]));
    memcpy(workc[i][0],tonemasks[i][0],EHMER_MAX*sizeof(*tonemasks[i][0]));
    memcpy(workc[i][1],tonemasks[i][0],EHMER_MAX*sizeof(*tonemasks[i][0]));

    /* apply centered curve boost/decay */
    for(j=0;j<P_LEVELS;j++){
      for(k=0;k<EHMER_MAX;k++){
        float adj=center_boost+abs(EHMER_OFFSET-k)*center_decay_rate;
        if(adj<0. && center_boost>0)adj=0.;
        if(adj>0. && center_boost<0)adj=0.;
        workc[i][j][k]+=adj;
      }
    }

    /* normalize curves so the driving amplitude is 0dB */
    /* make temp curves with the ATH overlayed */
    for(j=0;j<P_LEVELS;j++){
      attenuate_curve(workc[i][j],curveatt_dB[i]+100.-(j<2?2:j)*10.-P_LEVEL_0);
      memcpy(athc[j],ath,EHMER_MAX*sizeof(**athc));
      attenuate_curve(athc[j],+100.-j*10.f-P_LEVEL_0);
      max_curve(athc[j],workc[i][j]);
    }

    /* Now limit the louder curves.

       the idea is this: We don't know what the playback attenuation
       will be; 0dB SL moves every time the user twiddles the volume
       knob. So that means we have to use a single 'most pessimal' curve
       for all masking amplitudes, right?  Wrong.  The *loudest* sound
       can be in (we assume) a range of ...+100dB] SL.  However, sounds
       20dB down will be in a range ...+80], 40dB down is from ...+60],
       etc... */

    for(j=1;j<P_LEVELS;j++){
      min_curve(athc[j],athc[j-1]);
      min_curve(workc[i][j],athc[j]);
    }
  }

  for(i=0;i<P_BANDS;i++){
    int hi_curve,lo_curve,bin;
    ret[i]=_ogg_malloc(sizeof(**ret)*P_LEVELS);

    /* low frequency curves are measured with greater resolution than
       the MDCT/FFT will actually give us; we want the curve applied
       to the tone data to be pessimistic and thus apply the minimum
       masking possible for a given bin.  That means that a single bin
       could span more than one octave and that the curve will be a
       composite of multiple octaves.  It also may mean that a single
       bin may span > an eighth of an octave and that the eighth
       octave values may also be composited. */

    /* which octave curves will we be compositing? */
    bin=floor(fromOC(i*.5)/binHz);
    lo_curve=  ceil(toOC(bin*binHz+1)*2);
    hi_curve=  floor(toOC((bin+1)*binHz)*2);
    if(lo_curve>i)lo_curve=i;
    if(lo_curve<0)lo_curve=0;
    if(hi_curve>=P_BANDS)hi_curve=P_BANDS-1;

    for(m=0;m<P_LEVELS;m++){
      ret[i][m]=_ogg_malloc(sizeof(***ret)*(EHMER_MAX+2));

      for(j=0;j<n;j++)brute_buffer[j]=999.;

      /* render the curve into bins, then pull values back into curve.
         The point is that any inherent subsampling aliasing results in
         a safe minimum */
      for(k=lo_curve;k<=hi_curve;k++){
        int l=0;

        for(j=0;j<EHMER_MAX;j++){
          int lo_bin= fromOC(j*.125+k*.5-2.0625)/binHz;
          int hi_bin= fromOC(j*.125+k*.5-1.9375)/binHz+1;

          if(lo_bin<0)lo_bin=0;
          if(lo_bin>n)lo_bin=n;
          if(lo_bin<l)l=lo_bin;
          if(hi_bin<0)hi_bin=0;
          if(hi_bin>n)hi_bin=n;

          for(;l<hi_bin && l<n;l++)
            if(brute_buffer[l]>workc[k][m][j])
              brute_buffer[l]=workc[k][m][j];
        }

        for(;l<n;l++)
          if(brute_buffer[l]>workc[k][m][EHMER_MAX-1])
            brute_buffer[l]=workc[k][m][EHMER_MAX-1];

      }

      /* be equally paranoid about being valid up to next half ocatve */
      if(i+1<P_BANDS){
        int l=0;
        k=i+1;
        for(j=0;j<EHMER_MAX;j++){
          int lo_bin= fromOC(j*.125+i*.5-2.0625)/binHz;
          int hi_bin= fromOC(j*.125+i*.5-1.9375)/binHz+1;

          if(lo_bin<0)lo_bin=0;
          if(lo_bin>n)lo_bin=n;
          if(lo_bin<l)l=lo_bin;
          if(hi_bin<0)hi_bin=0;
          if(hi_bin>n)hi_bin=n;

          for(;l<hi_bin && l<n;l++)
            if(brute_buffer[l]>workc[k][m][j])
              brute_buffer[l]=workc[k][m][j];
        }

        for(;l<n;l++)
          if(brute_buffer[l]>workc[k][m][EHMER_MAX-1])
            brute_buffer[l]=workc[k][m][EHMER_MAX-1];

      }


      for(j=0;j<EHMER_MAX;j++){
        int bin=fromOC(j*.125+i*.5-2.)/binHz;
        if(bin<0){
          ret[i][m][j+2]=-999.;
        }else{
          if(bin>=n){
            ret[i][m][j+2]=-999.;
          }else{
            ret[i][m][j+2]=brute_buffer[bin];
          }
        }
      }

      /* add fenceposts */
      for(j=0;j<EHMER_OFFSET;j++)
        if(ret[i][m][j+2]>-200.f)break;
      ret[i][m][0]=j;

      for(j=EHMER_MAX-1;j>EHMER_OFFSET+1;j--)
        if(ret[i][m][j+2]>-200.f)
          break;
      ret[i][m][1]=j;

    }
  }

  return(ret);
}


/* Debian's bark_noise_hybridmp, as it is in psy.c before the patch, but
   with the two loops that extend the last fit written as Debian's build
   compiles them (-ffast-math): 1/D taken once and each bin multiplied by
   it. The clamps and the comparison are written as its maxss and comiss
   take them (0 where R is not above 0; the new value where it is not at
   least the old one). */
static void debian_bark_noise_hybridmp(int n,const long *b,
                                const float *f,
                                float *noise,
                                const float offset,
                                const int fixed){

  float *N=alloca(n*sizeof(*N));
  float *X=alloca(n*sizeof(*N));
  float *XX=alloca(n*sizeof(*N));
  float *Y=alloca(n*sizeof(*N));
  float *XY=alloca(n*sizeof(*N));

  float tN, tX, tXX, tY, tXY;
  int i;

  int lo, hi;
  float R=0.f;
  float A=0.f;
  float B=0.f;
  float D=1.f;
  float w, x, y, r;

  tN = tX = tXX = tY = tXY = 0.f;

  y = f[0] + offset;
  if (!(y > 1.f)) y = 1.f;

  w = y * y * .5f;

  tN += w;
  tX += w;
  tY += w * y;

  N[0] = tN;
  X[0] = tX;
  XX[0] = tXX;
  Y[0] = tY;
  XY[0] = tXY;

  for (i = 1, x = 1.f; i < n; i++, x += 1.f) {

    y = f[i] + offset;
    if (!(y > 1.f)) y = 1.f;

    w = y * y;

    tN += w;
    tX += w * x;
    tXX += (w * x) * x;
    tY += w * y;
    tXY += (w * x) * y;

    N[i] = tN;
    X[i] = tX;
    XX[i] = tXX;
    Y[i] = tY;
    XY[i] = tXY;
  }

  for (i = 0, x = 0.f; i < n; i++, x += 1.f) {

    lo = b[i] >> 16;
    hi = b[i] & 0xffff;
    if( lo>=0 || -lo>=n ) break;
    if( hi>=n ) break;

    tN = N[hi] + N[-lo];
    tX = X[hi] - X[-lo];
    tXX = XX[hi] + XX[-lo];
    tY = Y[hi] + Y[-lo];
    tXY = XY[hi] - XY[-lo];

    A = tY * tXX - tX * tXY;
    B = tN * tXY - tX * tY;
    D = tN * tXX - tX * tX;
    R = (A + x * B) / D;
    if (!(R > 0.f)) R = 0.f;

    noise[i] = R - offset;
  }

  for ( ; i < n; i++, x += 1.f) {

    lo = b[i] >> 16;
    hi = b[i] & 0xffff;
    if( lo<0 || lo>=n ) break;
    if( hi>=n ) break;

    tN = N[hi] - N[lo];
    tX = X[hi] - X[lo];
    tXX = XX[hi] - XX[lo];
    tY = Y[hi] - Y[lo];
    tXY = XY[hi] - XY[lo];

    A = tY * tXX - tX * tXY;
    B = tN * tXY - tX * tY;
    D = tN * tXX - tX * tX;
    R = (A + x * B) / D;
    if (!(R > 0.f)) R = 0.f;

    noise[i] = R - offset;
  }

  r = 1.f / D;
  for ( ; i < n; i++, x += 1.f) {

    R = (A + x * B) * r;
    if (!(R > 0.f)) R = 0.f;

    noise[i] = R - offset;
  }

  if (fixed <= 0) return;

  for (i = 0, x = 0.f; i < n; i++, x += 1.f) {
    hi = i + fixed / 2;
    lo = hi - fixed;
    if ( hi>=n ) break;
    if ( lo>=0 ) break;

    tN = N[hi] + N[-lo];
    tX = X[hi] - X[-lo];
    tXX = XX[hi] + XX[-lo];
    tY = Y[hi] + Y[-lo];
    tXY = XY[hi] - XY[-lo];


    A = tY * tXX - tX * tXY;
    B = tN * tXY - tX * tY;
    D = tN * tXX - tX * tX;
    R = (A + x * B) / D;

    if (!(R - offset >= noise[i])) noise[i] = R - offset;
  }
  for ( ; i < n; i++, x += 1.f) {

    hi = i + fixed / 2;
    lo = hi - fixed;
    if ( hi>=n ) break;
    if ( lo<0 ) break;

    tN = N[hi] - N[lo];
    tX = X[hi] - X[lo];
    tXX = XX[hi] - XX[lo];
    tY = Y[hi] - Y[lo];
    tXY = XY[hi] - XY[lo];

    A = tY * tXX - tX * tXY;
    B = tN * tXY - tX * tY;
    D = tN * tXX - tX * tX;
    R = (A + x * B) / D;

    if (!(R - offset >= noise[i])) noise[i] = R - offset;
  }
  r = 1.f / D;
  for ( ; i < n; i++, x += 1.f) {
    R = (A + x * B) * r;
    if (!(R - offset >= noise[i])) noise[i] = R - offset;
  }
}

enum { kMax = 64 }; /* elements of a partition, at most */

/* Debian's comparison for noise_normalize's qsort. */
static int debian_apsort(const void *a, const void *b){
  float f1=**(float**)a;
  float f2=**(float**)b;
  return (f1<f2)-(f1>f2);
}

/* The order glibc's qsort leaves, which is what Debian's library gets from
   it: glibc sorts with a merge sort, so equal values keep their order.
   (The Windows C library's qsort does not.) A merge sort here too. */
static void glibc_qsort_order(float **v, int n, int (*compare)(const void *, const void *)) {
  float *merged[kMax];
  int half = n / 2, i = 0, j = half, k = 0;
  if (n < 2) return;
  glibc_qsort_order(v, half, compare);
  glibc_qsort_order(v + half, n - half, compare);
  while (i < half && j < n) merged[k++] = compare(&v[i], &v[j]) <= 0 ? v[i++] : v[j++];
  while (i < half) merged[k++] = v[i++];
  while (j < n) merged[k++] = v[j++];
  memcpy(v, merged, sizeof(*v) * n);
}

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
    glibc_qsort_order(sort,count,debian_apsort);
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
    /* One round in four of a few equal energies, which the sort must keep
       in the order they came, as glibc's qsort does. */
    const int ties = random_below(4) == 0;
    float acc, acc2;
    int j;
    vi.normal_p = random_below(4) != 0;
    vi.normal_start = at + random_below(n + 8) - 4;
    vi.normal_thresh = random_below(3) == 0 ? 1e10 : 0.1 + random_unit() * 2.0;
    for (j = 0; j < n; j++) {
      const float e = ties ? 0.05f * (float)(1 + random_below(3)) : energy();
      f[j] = ties || random_below(4) ? 1.f : 0.25f + random_unit();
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

/* Energies exactly at noise normalization's bound (q/f of 0.25, which is
 * not below it), and just beside it, in every lane of a four-element block,
 * with bounds of the noise that promote some elements and none. */
static int check_noise_bound(void) {
  static const float kFloors[] = {1.f, 2.f, 0.5f, 4.f};
  static const double kThresholds[] = {1e10, 0.2, 0.6};
  int failures = 0, lane, fl, th, side;
  vorbis_info_psy vi;
  vorbis_look_psy look;
  memset(&vi, 0, sizeof(vi));
  memset(&look, 0, sizeof(look));
  look.vi = &vi;
  vi.normal_p = 1;
  vi.normal_start = 0;
  for (lane = 0; lane < 4; lane++)
    for (fl = 0; fl < 4; fl++)
      for (th = 0; th < 3; th++)
        for (side = -1; side <= 1; side++) {
          enum { n = 12 };
          float r[n], q[n], f[n], q2[n], acc, acc2;
          int out[n], out2[n], j;
          const float bound = side < 0 ? nextafterf(.25f, 0.f) : side > 0 ? nextafterf(.25f, 1.f) : .25f;
          vi.normal_thresh = kThresholds[th];
          for (j = 0; j < n; j++) {
            f[j] = kFloors[(fl + j) % 4];
            /* The bound in this lane of every block, small energies elsewhere. */
            q[j] = (j % 4 == lane ? bound : 0.02f * (float)(1 + j % 3)) * f[j];
            r[j] = j % 2 ? q[j] : -q[j];
            out[j] = out2[j] = -77;
          }
          memcpy(q2, q, sizeof(q));
          acc = noise_normalize(&look, 0, r, q, f, NULL, 0.f, 0, n, out);
          acc2 = debian_noise_normalize(&look, 0, r, q2, f, NULL, 0.f, 0, n, out2);
          if ((memcmp(out, out2, sizeof(out)) != 0 || memcmp(q, q2, sizeof(q)) != 0 ||
               memcmp(&acc, &acc2, sizeof(acc)) != 0) && failures++ < 10)
            fprintf(stderr, "FAIL: noise_normalize, energy %.9g in lane %d (floor %g, bound %g): sums %.9g and"
                    " Debian's %.9g\n", bound, lane, kFloors[fl], kThresholds[th], acc, acc2);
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

/* Debian's seed_curve, as it is in psy.c before the patch. */
static void debian_seed_curve(float *seed,
                       const float **curves,
                       float amp,
                       int oc, int n,
                       int linesper,float dBoffset){
  int i,post1;
  int seedptr;
  const float *posts,*curve;

  int choice=(int)((amp+dBoffset-P_LEVEL_0)*.1f);
  choice=max(choice,0);
  choice=min(choice,P_LEVELS-1);
  posts=curves[choice];
  curve=posts+2;
  post1=(int)posts[1];
  seedptr=oc+(posts[0]-EHMER_OFFSET)*linesper-(linesper>>1);

  for(i=posts[0];i<post1;i++){
    if(seedptr>0){
      float lin=amp+curve[i];
      if(seed[seedptr]<lin)seed[seedptr]=lin;
    }
    seedptr+=linesper;
    if(seedptr>=n)break;
  }
}

/* seed_curve against Debian's on curves of random fence posts and values
   (some equal to the seeds), laid from before the seeds' start (the
   points at 0 and below are skipped) to past their end, with steps of one
   to sixteen lines. */
static int check_seed_curve(void) {
  enum { kSeeds = 600 };
  static float seeds[2][kSeeds + 8];
  float curve_values[P_LEVELS][EHMER_MAX + 2];
  const float *curves[P_LEVELS];
  int failures = 0, round, i, level;
  for (level = 0; level < P_LEVELS; level++) curves[level] = curve_values[level];
  for (round = 0; round < 200000; round++) {
    const int n = 1 + random_below(kSeeds);
    const int linesper = 1 + random_below(16);
    /* below n, as a bin's octave line lies within the seeds (so the first
       point does too) */
    const int oc = random_below(n + 4 * linesper) - 4 * linesper;
    const float amp = random_unit() * 140.f - 40.f;
    const float offset = random_unit() * 60.f - 30.f;
    for (level = 0; level < P_LEVELS; level++) {
      const int first = random_below(EHMER_OFFSET + 1);
      curve_values[level][0] = (float)first;
      curve_values[level][1] = (float)(first + random_below(EHMER_MAX - first + 1));
      for (i = 0; i < EHMER_MAX; i++) curve_values[level][i + 2] = random_unit() * -120.f;
    }
    for (i = 0; i < n + 8; i++) seeds[0][i] = seeds[1][i] = random_below(4) == 0 ? NEGINF : random_unit() * 80.f - 40.f;
    /* a seed the curve's value meets exactly, now and then */
    if (random_below(4) == 0) {
      const int at = 1 + random_below(n);
      seeds[0][at] = seeds[1][at] = amp + curve_values[0][2 + random_below(EHMER_MAX)];
    }
    seed_curve(seeds[0], curves, amp, oc, n, linesper, offset);
    debian_seed_curve(seeds[1], curves, amp, oc, n, linesper, offset);
    if (memcmp(seeds[0], seeds[1], sizeof(float) * (n + 8)) != 0 && failures++ < 10)
      fprintf(stderr, "FAIL: seed_curve at %d of %d seeds, %d lines apart: the seeds differ from Debian's\n", oc, n,
              linesper);
  }
  return failures;
}

enum { kMaxBins = 2048 };

/* A bark table as _vp_psy_init makes it for n bins at rate: for each bin
   the window from lo to hi, as ((lo-1)<<16)+(hi-1). */
static void bark_table(long *b, int n, float rate, float below, float above, int lomin, int himin) {
  long lo = 0, hi = 0, i;
  for (i = 0; i < n; i++) {
    const float bark = toBARK(rate / (2 * n) * i);
    for (; lo + lomin < i && toBARK(rate / (2 * n) * lo) < (bark - below); lo++) {
    }
    for (; hi <= n && (hi < i + himin || toBARK(rate / (2 * n) * hi) < (bark + above)); hi++) {
    }
    b[i] = ((lo - 1) << 16) + (hi - 1);
  }
}

/* A block's log spectrum in dB: a random walk with jumps, often below the
   level (1 after the offset) the running sums clamp at. */
static void log_spectrum(float *f, int n, float offset) {
  float level = -offset + random_unit() * 120.f - 20.f;
  int i;
  for (i = 0; i < n; i++) {
    if (random_below(16) == 0) level = -offset + random_unit() * 140.f - 30.f;
    level += (random_unit() - 0.5f) * 6.f;
    f[i] = random_below(24) == 0 ? -offset + 1.f : level;
  }
}

static int differs(const float *a, const float *b, int n, int *at) {
  for (*at = 0; *at < n; ++*at)
    if (memcmp(&a[*at], &b[*at], sizeof(float)) != 0) return 1;
  return 0;
}

/* The noise fit of random blocks, windows and fixed widths, against
   Debian's code for it, and on Linux _vp_noisemask against Debian's
   library's own. */
static int check_noise_fit(void) {
  static const float rates[] = {8000.f, 22050.f, 44100.f, 48000.f, 96000.f};
  static long b[kMaxBins];
  static float f[kMaxBins], mine[kMaxBins + 8], theirs[kMaxBins + 8], logmdct[kMaxBins], mask[2][kMaxBins];
  int failures = 0, round, at;
  vorbis_info_psy vi;
  vorbis_look_psy look;
#ifdef __linux__
  void (*library_noisemask)(vorbis_look_psy *, float *, float *) = NULL;
  void *library = dlopen("libvorbis.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library) *(void **)&library_noisemask = dlsym(library, "_vp_noisemask");
  if (!library_noisemask) {
    fprintf(stderr, "FAIL: the system's libvorbis.so.0 and its _vp_noisemask: %s\n", dlerror());
    return 1;
  }
#endif
  memset(&vi, 0, sizeof(vi));
  memset(&look, 0, sizeof(look));
  look.vi = &vi;
  look.bark = b;
  for (round = 0; round < 6000; round++) {
    const int kind = random_below(4);
    /* Block sizes of every remainder by four, and the encoder's own. */
    const int n = kind == 0 ? 1 + random_below(24) : kind == 1 ? 64 << random_below(6) : 25 + random_below(1100);
    /* Windows down to none (a fit of one bin or none divides by zero). */
    const int narrow = random_below(8) == 0;
    const float below = narrow ? 0.f : random_unit() * 4.f, above = narrow ? 0.f : random_unit() * 4.f;
    const int lomin = narrow ? 0 : random_below(20), himin = narrow ? 0 : random_below(20);
    const float offset = random_below(3) == 0 ? 140.f : random_below(2) ? 0.f : random_unit() * 200.f;
    /* Fixed windows whose mirror at bin 0 stays within the block
       (fixed-fixed/2 < n; the library's are far narrower). */
    const int widest = n > 1 ? 2 * n - 2 : 0;
    const int fixed = random_below(4) == 0 || n == 1 ? -1 : 1 + random_below(widest < n ? widest : n);
    int i;
    bark_table(b, n, rates[random_below(5)], below, above, lomin, himin);
    log_spectrum(f, n, offset);
    /* and what follows the block, which neither may touch */
    for (i = 0; i < n + 8; i++) mine[i] = theirs[i] = random_unit() * 100.f - 150.f;
    bark_noise_hybridmp(n, b, f, mine, offset, fixed);
    debian_bark_noise_hybridmp(n, b, f, theirs, offset, fixed);
    if (differs(mine, theirs, n + 8, &at) && failures++ < 10)
      fprintf(stderr, "FAIL: bark_noise_hybridmp, %d bins, offset %g, fixed window %d: bin %d (window %ld..%ld) is"
              " %.9g, Debian's %.9g\n", n, offset, fixed, at, b[at] >> 16, b[at] & 0xffff, mine[at], theirs[at]);
#ifdef __linux__
    /* The whole noise mask, as the encoder calls it. */
    look.n = n;
    vi.noisewindowfixed = fixed < 0 ? 0 : fixed;
    for (i = 0; i < NOISE_COMPAND_LEVELS; i++) vi.noisecompand[i] = random_unit() * 40.f - 20.f;
    log_spectrum(logmdct, n, 140.f);
    /* Half the blocks loud enough that the first fit's levels span the
       whole noise compander (0 to 40 dB) and beyond. */
    if (random_below(2))
      for (i = 0; i < n; i++) logmdct[i] += 140.f + random_unit() * 60.f;
    for (i = 0; i < n; i++) mask[0][i] = mask[1][i] = logmdct[i] - random_unit() * 40.f;
    _vp_noisemask(&look, logmdct, mask[0]);
    library_noisemask(&look, logmdct, mask[1]);
    if (differs(mask[0], mask[1], n, &at) && failures++ < 10)
      fprintf(stderr, "FAIL: _vp_noisemask, %d bins, fixed window %d: bin %d is %.9g, the system library's %.9g\n",
              n, vi.noisewindowfixed, at, mask[0][at], mask[1][at]);
#endif
  }
#ifdef __linux__
  dlclose(library);
#endif
  return failures;
}

/* _vp_tonemask against Debian's library's on the psychoacoustic set-ups the
   encoder makes (both short and long blocks) at rates from 8 to 96 kHz and
   its bitrates, on spectra of peaks and noise at random levels. */
static int check_tone_mask(void) {
#ifdef __linux__
  static const long rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000};
  static const long bitrates[] = {32000, 64000, 128000, 192000, 350000};
  void (*library_tonemask)(vorbis_look_psy *, float *, float *, float, float) = NULL;
  void *library = dlopen("libvorbis.so.0", RTLD_NOW | RTLD_LOCAL);
  int failures = 0, blocks = 0;
  size_t r, q;
  if (library) *(void **)&library_tonemask = dlsym(library, "_vp_tonemask");
  if (!library_tonemask) {
    fprintf(stderr, "FAIL: the system's libvorbis.so.0 and its _vp_tonemask: %s\n", dlerror());
    return 1;
  }
  for (r = 0; r < sizeof(rates) / sizeof(rates[0]); r++)
    for (q = 0; q < sizeof(bitrates) / sizeof(bitrates[0]); q++) {
      vorbis_info info;
      codec_setup_info *ci;
      int k, round;
      vorbis_info_init(&info);
      if (vorbis_encode_init(&info, 2, rates[r], -1, bitrates[q], -1) != 0) {
        vorbis_info_clear(&info);
        continue; /* no such mode at this rate */
      }
      ci = info.codec_setup;
      for (k = 0; k < ci->psys; k++) {
        vorbis_look_psy look;
        const int n = ci->blocksizes[ci->psy_param[k]->blockflag] / 2;
        _vp_psy_init(&look, ci->psy_param[k], &ci->psy_g_param, n, rates[r]);
        for (round = 0; round < 40; round++) {
          float logfft[4096], mask[2][4096];
          const float top = random_below(8) == 0 ? -140.f : -random_unit() * 60.f;
          float peak = -999.f;
          int i;
          for (i = 0; i < n; i++) {
            logfft[i] = top - random_unit() * 60.f - (float)i * random_unit() * 0.05f;
            /* peaks now and then, some at the first and last bins */
            if (random_below(40) == 0 || (round % 4 == 0 && (i < 2 || i >= n - 2))) logfft[i] = top + 10.f;
            if (logfft[i] > peak) peak = logfft[i];
          }
          {
            const float local = peak - random_unit() * 20.f;
            int at;
            _vp_tonemask(&look, logfft, mask[0], peak, local);
            library_tonemask(&look, logfft, mask[1], peak, local);
            if (differs(mask[0], mask[1], n, &at) && failures++ < 10)
              fprintf(stderr, "FAIL: _vp_tonemask, %ld Hz, %ld bit/s, %d bins: bin %d is %.9g, the system"
                      " library's %.9g\n", rates[r], bitrates[q], n, at, mask[0][at], mask[1][at]);
          }
          blocks++;
        }
        _vp_psy_clear(&look);
      }
      vorbis_info_clear(&info);
    }
  dlclose(library);
  printf("_vp_tonemask: %d block(s) compared\n", blocks);
  return failures || blocks == 0;
#else
  return 0;
#endif
}

static void free_tone_curves(float ***curves) {
  int i, m;
  for (i = 0; i < P_BANDS; i++) {
    for (m = 0; m < P_LEVELS; m++) _ogg_free(curves[i][m]);
    _ogg_free(curves[i]);
  }
  _ogg_free(curves);
}

/* The curves of the patched and of Debian's setup_tone_curves for the same
   settings; the number of (band, level) curves that differ in any bit. */
static int check_tone_curves(void) {
  static const long rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
  int differences = 0;
  size_t r;
  int n, band, level;
  for (r = 0; r < sizeof(rates) / sizeof(rates[0]); r++) {
    for (n = 64; n <= 4096; n *= 2) {
      float attenuation[P_BANDS];
      const float boost = (float)random_below(17) - 8.f;
      const float decay = random_unit() * 2.f - 1.f;
      float ***mine, ***theirs;
      for (band = 0; band < P_BANDS; band++) attenuation[band] = random_unit() * 40.f - 10.f;
      mine = setup_tone_curves(attenuation, rates[r] * .5 / n, n, boost, decay);
      theirs = debian_setup_tone_curves(attenuation, rates[r] * .5 / n, n, boost, decay);
      for (band = 0; band < P_BANDS; band++)
        for (level = 0; level < P_LEVELS; level++)
          if (memcmp(mine[band][level], theirs[band][level], sizeof(float) * (EHMER_MAX + 2)) != 0) {
            if (differences == 0)
              fprintf(stderr, "setup_tone_curves: rate %ld, n %d, band %d, level %d differs\n", rates[r], n, band,
                      level);
            differences++;
          }
      free_tone_curves(mine);
      free_tone_curves(theirs);
    }
  }
  return differences;
}

int main(void) {
  const int noise = check_noise_normalize() + check_noise_bound();
  const int coupling = check_couple_four();
  const int tones = check_tone_curves();
  const int fits = check_noise_fit();
  const int masks = check_tone_mask() + check_seed_curve();
  printf("noise_normalize: %d difference(s) in 20000 partitions and 144 at its bound; couple_four: %d in 200000 blocks; "
         "setup_tone_curves: %d in 7616 curves; bark_noise_hybridmp and _vp_noisemask: %d in 6000 blocks\n",
         noise, coupling, tones, fits);
  return noise || coupling || tones || fits || masks ? 1 : 0;
}
