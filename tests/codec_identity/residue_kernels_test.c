/* SPDX-License-Identifier: BSD-3-Clause */
/* The bundled libvorbis's residue encoder steps against Debian's code for
 * them:
 *  - local_book_besterror, the entry of a vector and its remainder, against
 *    Debian's (its quantization and, where the vector's own entry is unused,
 *    the walk over the entries): sparse lattice books of one to eight
 *    dimensions and several steps, with ties (vectors halfway between
 *    points), vectors on unused points and vectors beyond the search
 *    table's reach;
 *  - largest_magnitude, the classification's max(0, |v|) of a partition,
 *    against the plain loop, for every length up to 19 and extreme values;
 *  - _2class, the classes of a stereo residue's partitions, against
 *    Debian's loop, for even and odd partition sizes (an odd size gives
 *    each channel one value more than half of it) and ranges that start
 *    anywhere; and of three channels, which keep the plain loop.
 * The encoder's own books at the plug-in's settings seldom leave an unused
 * entry to search, so the files of the identity gate alone would not show a
 * fault there.
 *
 *   tandrel-residue-kernels-test        (exit status 0: all equal)
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The patched source itself, for its static search function. */
#include "res0.c"

static uint64_t random_state = 0x2545F491ull; /* 64 bits on every platform */

static int random_below(int count) {
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (int)((random_state >> 33) % (uint64_t)count);
}

/* Debian's local_book_besterror. */
static int debian_besterror(codebook *book, int *a) {
  const static_codebook *c = book->c;
  const int dim = book->dim, qv = book->quantvals, ze = qv >> 1, del = book->delta;
  const int minval = book->minval;
  int p[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int e[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const int maxval = book->minval + book->delta * (book->quantvals - 1);
  int best = -1, index = 0, i, j, o;
  for (i = 0, o = dim; i < dim; i++) {
    const int v = (del != 1 ? (a[--o] - minval + (del >> 1)) / del : a[--o] - minval);
    const int m = (v < ze ? ((ze - v) << 1) - 1 : ((v - ze) << 1));
    index = index * qv + (m < 0 ? 0 : (m >= qv ? qv - 1 : m));
    p[o] = v * del + minval;
  }
  if (c->lengthlist[index] <= 0) {
    best = -1;
    for (i = 0; i < book->entries; i++) {
      if (c->lengthlist[i] > 0) {
        int this = 0;
        for (j = 0; j < dim; j++) this += (e[j] - a[j]) * (e[j] - a[j]);
        if (best == -1 || this < best) {
          memcpy(p, e, sizeof(p));
          best = this;
          index = i;
        }
      }
      if (i + 1 == book->entries) break; /* (Debian's steps once more, past the last point) */
      j = 0;
      while (e[j] >= maxval) e[j++] = 0;
      if (e[j] >= 0) e[j] += book->delta;
      e[j] = -e[j];
    }
  }
  if (index > -1)
    for (i = 0; i < dim; i++) a[i] -= p[i];
  return index;
}

/* The entry local_book_besterror finds from the vector's own point, or -1
 * when that entry is unused (the search is needed). */
static int own_entry(const codebook *book, const int *a) {
  const int qv = book->quantvals, ze = qv >> 1, del = book->delta;
  int index = 0, o;
  for (o = book->dim - 1; o >= 0; o--) {
    const int v = (a[o] - book->minval + (del >> 1)) / del;
    const int m = (v < ze ? ((ze - v) << 1) - 1 : ((v - ze) << 1));
    index = index * qv + (m < 0 ? 0 : (m >= qv ? qv - 1 : m));
  }
  return book->c->lengthlist[index] > 0 ? index : -1;
}

static int check_largest_magnitude(void) {
  int failures = 0, n, k, i;
  for (n = 0; n < 20; n++) {
    for (k = 0; k < 200; k++) {
      int v[20], expected = 0, got;
      for (i = 0; i < n; i++) v[i] = random_below(2001) - 1000;
      if (n > 0 && k % 11 == 0) v[random_below(n)] = -2147483647;
      if (n > 0 && k % 13 == 0) v[random_below(n)] = 2147483647;
      for (i = 0; i < n; i++)
        if (abs(v[i]) > expected) expected = abs(v[i]);
      got = largest_magnitude(v, n);
      if (got != expected && failures++ < 10)
        fprintf(stderr, "FAIL: largest magnitude of %d values: %d, the loop's %d\n", n, got, expected);
    }
  }
  return failures;
}

/* Debian's classification of _2class: the classes of the partitions. */
static void debian_2class(const vorbis_info_residue0 *info, int **in, int ch, long *classes) {
  const long partvals = (info->end - info->begin) / info->grouping;
  long i, j, k, l;
  for (i = 0, l = info->begin / ch; i < partvals; i++) {
    int magmax = 0;
    int angmax = 0;
    for (j = 0; j < info->grouping; j += ch) {
      if (abs(in[0][l]) > magmax) magmax = abs(in[0][l]);
      for (k = 1; k < ch; k++)
        if (abs(in[k][l]) > angmax) angmax = abs(in[k][l]);
      l++;
    }
    for (j = 0; j < info->partitions - 1; j++)
      if (magmax <= info->classmetric1[j] && angmax <= info->classmetric2[j]) break;
    classes[i] = j;
  }
}

static int check_2class(void) {
  enum { kValues = 2048 };
  static const int groupings[] = {2, 4, 5, 7, 8, 9, 15, 16, 17, 31};
  int failures = 0;
  size_t g;
  for (g = 0; g < sizeof groupings / sizeof groupings[0]; g++) {
    int round;
    for (round = 0; round < 60; round++) {
      const int ch = round % 6 == 5 ? 3 : 2;
      vorbis_info_residue0 *info = calloc(1, sizeof(*info));
      vorbis_look_residue0 look;
      vorbis_block vb;
      int mag[kValues], ang[kValues], third[kValues], *in[3] = {mag, ang, third}, c, *metric1 = (int *)info->classmetric1,
          *metric2 = (int *)info->classmetric2;
      long expected[kValues], i, partvals, **got;
      memset(&look, 0, sizeof(look));
      memset(&vb, 0, sizeof(vb));
      /* Room for what _2class allocates, so that the block needs no chain. */
      vb.localalloc = 4 * kValues * (long)sizeof(long);
      vb.localstore = malloc((size_t)vb.localalloc);
      info->grouping = groupings[g];
      info->partitions = 2 + random_below(8);
      info->begin = ch * random_below(40);
      info->end = info->begin + info->grouping * (1 + random_below(60));
      /* Rising bounds, as the encoder's set-ups have them. */
      for (c = 0; c < info->partitions - 1; c++) {
        metric1[c] = (c == 0 ? 0 : metric1[c - 1]) + random_below(6);
        metric2[c] = (c == 0 ? 0 : metric2[c - 1]) + random_below(6);
      }
      /* Small values, so that every class is met; a partition's largest
         anywhere in it, its last value too. */
      for (i = 0; i < kValues; i++) {
        mag[i] = random_below(5 * info->partitions + 1) - 5 * info->partitions / 2;
        ang[i] = random_below(5 * info->partitions + 1) - 5 * info->partitions / 2;
        third[i] = random_below(5 * info->partitions + 1) - 5 * info->partitions / 2;
      }
      look.info = info;
      partvals = (info->end - info->begin) / info->grouping;
      debian_2class(info, in, ch, expected);
      got = _2class(&vb, (vorbis_look_residue *)&look, in, ch);
      for (i = 0; i < partvals; i++) {
        if (got[0][i] != expected[i]) {
          if (failures++ < 10)
            fprintf(stderr, "FAIL: _2class, %d channels, partitions of %d from %ld: partition %ld is class %ld,"
                    " Debian's %ld\n", ch, info->grouping, info->begin, i, got[0][i], expected[i]);
          break;
        }
      }
      free(vb.localstore);
      free(info);
    }
  }
  return failures;
}

struct shape {
  int dim, quantvals, delta, used_percent;
};

int main(void) {
  /* dimensions, values per dimension, step, share of used entries */
  static const struct shape shapes[] = {
      {1, 25, 1, 50}, {2, 9, 1, 40}, {2, 17, 3, 70}, {3, 7, 2, 30}, {4, 3, 1, 50}, {4, 5, 2, 20},
      {5, 3, 1, 60},  {6, 3, 5, 50}, {8, 3, 1, 10}, {8, 3, 2, 95}, {4, 9, 1, 3},  {3, 5, 1, 50},
      {6, 3, 1, 50},  {7, 3, 1, 50},
  };
  int failures = 0;
  long searched = 0, beyond = 0;
  size_t s;
  for (s = 0; s < sizeof shapes / sizeof shapes[0]; s++) {
    const struct shape *shape = &shapes[s];
    static_codebook source;
    codebook book;
    long entries = 1, i;
    int k, used = 0;
    for (k = 0; k < shape->dim; k++) entries *= shape->quantvals;
    memset(&source, 0, sizeof(source));
    source.dim = shape->dim;
    source.entries = entries;
    source.lengthlist = calloc((size_t)entries, 1);
    for (i = 0; i < entries; i++) {
      source.lengthlist[i] = random_below(100) < shape->used_percent ? (char)(1 + random_below(12)) : 0;
      used += source.lengthlist[i] > 0;
    }
    if (used == 0) source.lengthlist[random_below((int)entries)] = 5;
    source.maptype = 1;
    source.q_min = _float32_pack((float)(-(shape->quantvals / 2) * shape->delta));
    source.q_delta = _float32_pack((float)shape->delta);
    vorbis_book_init_encode(&book, &source);
    if (!book.search_points) {
      fprintf(stderr, "FAIL: book %zu (dim %d): no search table was laid out\n", s, shape->dim);
      failures++;
    }
    for (k = 0; k < 20000; k++) {
      const int span = shape->quantvals * shape->delta + 4;
      /* One element more than the largest vector, and what follows the
         vector nonzero, so that a store past its end shows. */
      int a[9], walked[9], found[9], d, expected, got;
      for (d = 0; d < 9; d++) a[d] = d < shape->dim ? random_below(2 * span + 1) - span : 7 + d;
      /* Beyond the reach the library walks the entries itself; not on
         eight dimensions, where its walk steps past its last entry's
         point into a ninth one (Debian's code, never reached by the
         encoder's books). */
      const int far = k % 500 == 0 && shape->dim < 8;
      if (far) a[random_below(shape->dim)] = (random_below(2) ? 1 : -1) * (book.search_reach + 1 + random_below(20000));
      if (own_entry(&book, a) < 0) {
        searched++;
        beyond += far;
      }
      memcpy(walked, a, sizeof(a));
      memcpy(found, a, sizeof(a));
      expected = debian_besterror(&book, walked);
      got = local_book_besterror(&book, found);
      /* All nine compared: what follows the vector belongs to the next one. */
      if (got != expected || memcmp(walked, found, sizeof(a)) != 0) {
        if (failures++ < 10) {
          fprintf(stderr, "FAIL: book %zu (dim %d, %d values, step %d), vector", s, shape->dim,
                  shape->quantvals, shape->delta);
          for (d = 0; d < shape->dim; d++) fprintf(stderr, " %d", a[d]);
          fprintf(stderr, ": entry %d, Debian's %d\n", got, expected);
        }
      }
    }
    vorbis_book_clear(&book);
    free(source.lengthlist);
  }
  failures += check_largest_magnitude();
  failures += check_2class();
  if (searched < 10000) {
    fprintf(stderr, "FAIL: only %ld vectors needed the search\n", searched);
    failures++;
  }
  printf("%ld searched vectors (%ld beyond the table's reach): %s\n", searched, beyond,
         failures ? "differences" : "every entry and remainder Debian's, every largest magnitude and every class");
  return failures ? 1 : 0;
}
