/* SPDX-License-Identifier: BSD-3-Clause */
/* cmake/codecs/exact_trig.c with its functions named test_sin, test_cos,
   ..., so that tandrel-exact-trig-test can call both them and glibc's. */
#define TANDREL_TRIG(name) test_##name
#include "exact_trig.c"
