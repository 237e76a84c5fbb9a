/* SPDX-License-Identifier: BSD-3-Clause */
/* A Windows host in C99 that encodes several tracks at once, one stream per
 * Win32 thread (CreateThread), all through one loaded TandrelPlugIn.dll.
 * Streams are independent: the DLL needs no lock, as long as each stream's
 * calls come from one thread at a time. The module-level calls (loading,
 * BRW_InitPlugInDLL, BRW_ClosePlugInDLL, unloading) stay on the main thread,
 * before the first stream and after the last one is closed.
 *
 * Build with MinGW-w64 (take the DLL of the same width as the host):
 *   x86_64-w64-mingw32-gcc -std=c99 -I include examples/threaded_windows_host.c -o threaded_windows_host.exe
 *   threaded_windows_host.exe x86_64\TandrelPlugIn.dll OUTPUT_DIR 4
 * writes OUTPUT_DIR\track-1.ogg ... (four tracks by default, up to 64). */
#include <windows.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TandrelPlugIn.h"

#define MAX_TRACKS MAXIMUM_WAIT_OBJECTS /* what one WaitForMultipleObjects waits for */
#define FRAMES_PER_CALL 1000            /* any length gives the same file */
#define TRACK_FRAMES (3L * BRW_SAMPLE_RATE) /* three seconds */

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

static int IsTandrel(const struct EntryPoints* entry) {
  PlugInInfo info;
  memset(&info, 0, sizeof info);
  return entry->GetPlugInInfo(0, &info) == BRW_DONE && info.leadingValue == BRW_INFO_LEADING_VALUE &&
         info.trailingValue == BRW_INFO_TRAILING_VALUE && info.formatCount == BRW_PRESET_COUNT &&
         entry->GetPlugInSupportInfo() == BRW_SUPPORT_WORD;
}

/* What one thread needs and what it reports: its own record, so that the
 * threads share nothing but the (read-only) entry points. */
struct Job {
  const struct EntryPoints* entry;
  char path[MAX_PATH];
  int number; /* 1, 2, ... */
  unsigned char buffer[FRAMES_PER_CALL * BRW_BYTES_PER_FRAME];
};

/* One track: a tone of its own pitch, at a preset of its own. Checks every
 * result; the thread's exit code is 0 when the file is complete. */
static DWORD WINAPI EncodeTrack(LPVOID argument) {
  struct Job* job = (struct Job*)argument;
  const struct EntryPoints* entry = job->entry;
  const double pitch = 220.0 * job->number;
  TrackInfo track;
  BRW_StreamHandle stream = NULL;
  long first;
  int ok = 1;

  memset(&track, 0, sizeof track);
  sprintf(track.title, "Track %d", job->number);
  strcpy(track.album, "Threads");
  track.trackIndex = (uint8_t)(job->number - 1);
  if (entry->InitStream(job->path, 0, job->number % BRW_PRESET_COUNT, 0, &track, &stream) != BRW_STREAM_OK) {
    /* No stream to close; a partial file may be left at the path. */
    fprintf(stderr, "error: cannot create %s\n", job->path);
    return 1;
  }
  for (first = 0; ok && first < TRACK_FRAMES; first += FRAMES_PER_CALL) {
    const int count = TRACK_FRAMES - first < FRAMES_PER_CALL ? (int)(TRACK_FRAMES - first) : FRAMES_PER_CALL;
    int32_t result;
    int i;
    for (i = 0; i < count; ++i) {
      const double t = (double)(first + i) / BRW_SAMPLE_RATE;
      const int sample = (int)floor(9000.0 * sin(6.283185307179586 * pitch * t) + 0.5);
      unsigned char* frame = job->buffer + i * BRW_BYTES_PER_FRAME;
      frame[0] = frame[2] = (unsigned char)(sample & 0xFF);
      frame[1] = frame[3] = (unsigned char)((sample >> 8) & 0xFF);
    }
    result = entry->WriteBuffer(&stream, count, job->buffer);
    if (result != BRW_STREAM_OK) {
      /* 4: a page could not be written (a full disk); 1: the frames were
       * not taken. The file lacks audio either way: stop, then close. */
      fprintf(stderr, "error: %s: the plug-in did not take the audio at frame %ld (result %d)\n", job->path,
              first, (int)result);
      ok = 0;
    }
  }
  /* Always close, exactly once: it frees the stream whatever it answers. */
  if (entry->CloseStream(&stream) != BRW_STREAM_OK) {
    fprintf(stderr, "error: %s could not be written completely\n", job->path);
    ok = 0;
  }
  return ok ? 0 : 1;
}

/* Starts one thread per job, waits for all; answers how many wrote their
 * file. A thread that could not be started counts as a failed track. */
static int RunJobs(struct Job* jobs, int count) {
  HANDLE threads[MAX_TRACKS];
  int started = 0;
  int written = 0;
  int i;
  for (i = 0; i < count; ++i) {
    HANDLE thread = CreateThread(NULL, 0, EncodeTrack, &jobs[i], 0, NULL);
    if (thread == NULL) {
      fprintf(stderr, "error: cannot start a thread for %s (error %lu)\n", jobs[i].path,
              (unsigned long)GetLastError());
      continue;
    }
    threads[started++] = thread;
  }
  if (started > 0 && WaitForMultipleObjects((DWORD)started, threads, TRUE, INFINITE) == WAIT_FAILED) {
    /* The threads still run and use the jobs: the program cannot go on. */
    fprintf(stderr, "error: cannot wait for the threads (error %lu)\n", (unsigned long)GetLastError());
    exit(1);
  }
  for (i = 0; i < started; ++i) {
    DWORD code = 1;
    if (!GetExitCodeThread(threads[i], &code)) {
      fprintf(stderr, "error: cannot read a thread's result (error %lu)\n", (unsigned long)GetLastError());
      code = 1;
    }
    if (code == 0) ++written;
    CloseHandle(threads[i]);
  }
  return written;
}

int main(int argc, char** argv) {
  static struct Job jobs[MAX_TRACKS];
  struct EntryPoints entry;
  HMODULE module;
  int tracks = 4;
  int written;
  int ok;
  int i;
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s TandrelPlugIn.dll OUTPUT_DIR [TRACKS]\n", argv[0]);
    return 2;
  }
  if (argc == 4) tracks = atoi(argv[3]);
  if (tracks < 1 || tracks > MAX_TRACKS) {
    fprintf(stderr, "error: TRACKS must be 1 to %d\n", MAX_TRACKS);
    return 2;
  }
  for (i = 0; i < tracks; ++i) {
    jobs[i].entry = &entry;
    jobs[i].number = i + 1;
    if (snprintf(jobs[i].path, sizeof jobs[i].path, "%s\\track-%d.ogg", argv[2], i + 1) >= (int)sizeof jobs[i].path) {
      fprintf(stderr, "error: the output directory's name is too long\n");
      return 2;
    }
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
  written = RunJobs(jobs, tracks);
  ok = written == tracks;
  /* Every stream is closed: only now may the module go. */
  if (entry.ClosePlugInDLL() != BRW_DONE) {
    fprintf(stderr, "error: %s did not close\n", argv[1]);
    ok = 0;
  }
  if (!FreeLibrary(module)) {
    fprintf(stderr, "error: cannot unload %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
    ok = 0;
  }
  printf("%d of %d tracks written to %s\n", written, tracks, argv[2]);
  return ok ? 0 : 1;
}
