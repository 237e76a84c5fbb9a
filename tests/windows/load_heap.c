/* SPDX-License-Identifier: BSD-3-Clause */
/* What loading a DLL costs the process's heaps: the bytes in use in every
   heap of the process (HeapWalk over GetProcessHeaps), before and after
   LoadLibraryA. Prints "heap-growth BYTES" (after minus before); the DLL
   stays loaded until the process ends.
     tandrel-win-load-heap.exe DLL */
#include <stdio.h>
#include <windows.h>

static long long BusyBytes(void) {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  long long busy = 0;
  DWORD i;
  if (count == 0 || count > 256) return -1;
  for (i = 0; i < count; ++i) {
    PROCESS_HEAP_ENTRY entry;
    if (!HeapLock(heaps[i])) return -1;
    entry.lpData = NULL;
    while (HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) busy += (long long)entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return busy;
}

int main(int argc, char** argv) {
  long long before;
  long long after;
  if (argc != 2) {
    fprintf(stderr, "usage: tandrel-win-load-heap.exe DLL\n");
    return 2;
  }
  /* Everything this program itself needs is in place before the first walk. */
  before = BusyBytes();
  before = BusyBytes();
  if (LoadLibraryA(argv[1]) == NULL) {
    fprintf(stderr, "cannot load %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  after = BusyBytes();
  if (before < 0 || after < 0) {
    fprintf(stderr, "cannot walk the process heaps\n");
    return 1;
  }
  printf("heap-growth %lld\n", after - before);
  return 0;
}
