/* SPDX-License-Identifier: BSD-3-Clause */
/* A minimal Windows host in C99: loads TandrelPlugIn.dll, checks that it is
 * the plug-in it expects, and encodes a second of noise into a file.
 *
 * Build with MinGW-w64 (take the DLL of the same width as the host: i686
 * for a 32-bit program, x86_64 for a 64-bit one):
 *   x86_64-w64-mingw32-gcc -std=c99 -I include examples/windows_host.c -o windows_host.exe
 *   windows_host.exe x86_64\TandrelPlugIn.dll noise.ogg
 *
 * Paths are in the ANSI code page of the process (the module uses the A
 * functions); a host holding UTF-16 names converts them with
 * WideCharToMultiByte(CP_ACP, ...) first. Nothing needs linking: the DLL is
 * loaded at run time. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "TandrelPlugIn.h"

#define FIELD(name, result, params) BRW_##name##_fn name;
struct EntryPoints {
  BRW_ENTRY_POINTS(FIELD)
};

/* GetProcAddress answers a function pointer; a cast gives it its type. */
static int ResolveAll(HMODULE module, struct EntryPoints* entry) {
  int all = 1;
#define RESOLVE(name, result, params)                                              \
  entry->name = (BRW_##name##_fn)(void (*)(void))GetProcAddress(module, "BRW_" #name); \
  if (entry->name == NULL) all = 0;
  BRW_ENTRY_POINTS(RESOLVE)
#undef RESOLVE
  return all;
}

/* The constant values of the identity record and the support word tell
 * that this DLL answers the Tandrel contract. */
static int IsTandrel(const struct EntryPoints* entry) {
  PlugInInfo info;
  memset(&info, 0, sizeof info);
  return entry->GetPlugInInfo(0, &info) == BRW_DONE && info.leadingValue == BRW_INFO_LEADING_VALUE && info.trailingValue == BRW_INFO_TRAILING_VALUE &&
         info.formatCount == BRW_PRESET_COUNT && entry->GetPlugInSupportInfo() == BRW_SUPPORT_WORD;
}

static int EncodeNoise(const struct EntryPoints* entry, const char* path) {
  static unsigned char buffer[BRW_SAMPLE_RATE * BRW_BYTES_PER_FRAME];
  unsigned seed = 1;
  size_t i;
  TrackInfo track;
  BRW_StreamHandle stream = NULL;
  int32_t result;
  int written;

  memset(&track, 0, sizeof track);
  strcpy(track.title, "Noise");
  strcpy(track.artist, "windows_host example");
  if (entry->InitStream(path, 0, 0, 0, &track, &stream) != BRW_STREAM_OK) {
    fprintf(stderr, "error: cannot create %s (an older file there may be gone)\n", path);
    return 0;
  }
  for (i = 0; i < sizeof buffer; ++i) { /* quiet noise: low bytes random, high bytes 0 or 0xFF */
    seed = seed * 1103515245u + 12345u;
    buffer[i] = (i % 2 == 0) ? (unsigned char)(seed >> 16) : (unsigned char)((seed >> 30) & 1 ? 0xFF : 0x00);
  }
  result = entry->WriteBuffer(&stream, BRW_SAMPLE_RATE, buffer);
  /* 4: a page could not be written (a full disk); 1: the frames were not
   * taken (a fault of the call). Either way the file lacks audio. */
  if (result != BRW_STREAM_OK) fprintf(stderr, "error: the plug-in did not take the audio for %s (result %d)\n", path, (int)result);
  written = result == BRW_STREAM_OK;
  /* Close whatever WriteBuffer answered: the close frees the stream. */
  if (entry->CloseStream(&stream) != BRW_STREAM_OK) written = 0;
  if (!written) fprintf(stderr, "error: %s is incomplete\n", path);
  return written;
}

int main(int argc, char** argv) {
  struct EntryPoints entry;
  HMODULE module;
  int ok;
  if (argc != 3) {
    fprintf(stderr, "usage: %s TandrelPlugIn.dll OUTPUT.ogg\n", argv[0]);
    return 2;
  }
  module = LoadLibraryA(argv[1]);
  if (module == NULL) {
    fprintf(stderr, "error: cannot load %s (error %lu; a DLL of the other width?)\n", argv[1],
            (unsigned long)GetLastError());
    return 1;
  }
  if (!ResolveAll(module, &entry) || !IsTandrel(&entry)) {
    fprintf(stderr, "error: %s is not the Tandrel plug-in\n", argv[1]);
    FreeLibrary(module);
    return 1;
  }
  if (entry.InitPlugInDLL() != BRW_DONE) {
    fprintf(stderr, "error: %s did not initialise\n", argv[1]);
    FreeLibrary(module);
    return 1;
  }
  ok = EncodeNoise(&entry, argv[2]);
  if (entry.ClosePlugInDLL() != BRW_DONE) {
    fprintf(stderr, "error: %s did not close\n", argv[1]);
    ok = 0;
  }
  if (!FreeLibrary(module)) { /* only after every stream is closed */
    fprintf(stderr, "error: cannot unload %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
    ok = 0;
  }
  if (ok) printf("wrote %s with header %s\n", argv[2], TANDREL_PLUGIN_VERSION_STRING);
  return ok ? 0 : 1;
}
