/* SPDX-License-Identifier: BSD-3-Clause */
/* Loses blocks on purpose: run_under_leak_check.sh first checks that
 * LeakSanitizer reports them, so that a leak check that cannot work here (no
 * LeakSanitizer in the runtime, a tracer in the way) fails instead of
 * passing. The blocks are lost in a frame that has returned, so that no
 * pointer to them is left where the check looks. */
#include <stdio.h>
#include <stdlib.h>

static __attribute__((noinline)) void LoseBlocks(void) {
  for (int i = 0; i < 16; ++i) {
    volatile char* block = malloc(4096);
    block[0] = (char)i;
  }
}

int main(void) {
  LoseBlocks();
  printf("lost 16 blocks\n");
  return 0;
}
