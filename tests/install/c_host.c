/* SPDX-License-Identifier: BSD-3-Clause */
/* A host written in C99 against the installed header only: loads the module
 * at run time, resolves every entry point of the header's table, checks the
 * identity record and the preset table, and encodes one second of a tone.
 *
 *   tandrel-c-host OUTPUT.ogg [MODULE]
 *
 * MODULE defaults to TANDREL_PLUGIN_MODULE when the build defines it. Exit
 * status 0 when every call answered as the header promises. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "TandrelPlugIn.h"

#define FRAMES_PER_BUFFER 4410
#define BUFFERS 10

#define ENTRY_POINT_FIELD(name, result, params) BRW_##name##_fn name;
struct EntryPoints {
  BRW_ENTRY_POINTS(ENTRY_POINT_FIELD)
};

static int failures = 0;

static void Check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* dlsym answers an object pointer; POSIX lets it be copied into a function
 * pointer of the same size. */
static int Resolve(void* module, const char* name, void* slot, size_t size) {
  void* symbol = dlsym(module, name);
  if (symbol == NULL || size != sizeof symbol) {
    fprintf(stderr, "error: the module has no entry point %s\n", name);
    return 0;
  }
  memcpy(slot, &symbol, size);
  return 1;
}

static int ResolveAll(void* module, struct EntryPoints* entry) {
  int all = 1;
#define RESOLVE_ENTRY_POINT(name, result, params) \
  all = Resolve(module, "BRW_" #name, &entry->name, sizeof entry->name) && all;
  BRW_ENTRY_POINTS(RESOLVE_ENTRY_POINT)
  return all;
}

static void CheckRecords(const struct EntryPoints* entry) {
  PlugInInfo info;
  FormatInfo format;
  int32_t index;
  memset(&info, 0, sizeof info);
  Check(entry->GetPlugInInfo(0, &info) == BRW_DONE, "BRW_GetPlugInInfo answers BRW_DONE");
  Check(info.formatCount == BRW_PRESET_COUNT, "the identity record counts BRW_PRESET_COUNT presets");
  Check(memcmp(info.shortName, BRW_PLUGIN_NAME, sizeof BRW_PLUGIN_NAME) == 0, "the identity record has the name");
  Check(entry->GetPlugInSupportInfo() == BRW_SUPPORT_WORD, "BRW_GetPlugInSupportInfo answers the word");
  for (index = 0; index < BRW_PRESET_COUNT; ++index) {
    memset(&format, 0, sizeof format);
    Check(entry->GetFormatInfo(0, index, &format) == BRW_DONE, "BRW_GetFormatInfo knows every preset");
    Check(strcmp(format.extension, "ogg") == 0, "every preset writes .ogg");
    Check(format.scaledRate % BRW_SCALED_RATE_FACTOR == 0, "the rate figure is whole kbit/s scaled");
  }
  Check(entry->GetFormatInfo(0, BRW_PRESET_COUNT, &format) == BRW_FORMAT_UNKNOWN,
        "BRW_GetFormatInfo refuses the index after the last preset");
}

/* One buffer of a 440 Hz tone, left and right, as signed 16-bit little-endian. */
static void FillTone(unsigned char* bytes, long firstFrame) {
  long i;
  for (i = 0; i < FRAMES_PER_BUFFER; ++i) {
    const double t = (double)(firstFrame + i) / BRW_SAMPLE_RATE;
    const int sample = (int)lrint(12000.0 * sin(2.0 * 3.14159265358979 * 440.0 * t));
    const unsigned value = (unsigned)sample & 0xFFFFu;
    unsigned char* frame = bytes + i * BRW_BYTES_PER_FRAME;
    frame[0] = frame[2] = (unsigned char)(value & 0xFFu);
    frame[1] = frame[3] = (unsigned char)(value >> 8);
  }
}

/* The track's record: every field zero but the title and the artist. */
static TrackInfo ToneTrack(void) {
  TrackInfo track;
  memset(&track, 0, sizeof track);
  strcpy(track.title, "A tone from C");
  strcpy(track.artist, "tandrel-c-host");
  return track;
}

static void EncodeTone(const struct EntryPoints* entry, const char* output) {
  static unsigned char buffer[FRAMES_PER_BUFFER * BRW_BYTES_PER_FRAME];
  const TrackInfo track = ToneTrack();
  BRW_StreamHandle stream = NULL;
  int i;
  if (entry->InitStream(output, 0, BRW_PRESET_COUNT - 1, 0, &track, &stream) != BRW_STREAM_OK) {
    Check(0, "BRW_InitStream opens a stream");
    return;
  }
  for (i = 0; i < BUFFERS; ++i) {
    FillTone(buffer, (long)i * FRAMES_PER_BUFFER);
    Check(entry->WriteBuffer(&stream, FRAMES_PER_BUFFER, buffer) == BRW_STREAM_OK,
          "BRW_WriteBuffer takes a buffer");
  }
  Check(entry->CloseStream(&stream) == BRW_STREAM_OK, "BRW_CloseStream finishes the file");
}

/* The file starts with an Ogg page and is longer than its header pages. */
static void CheckOutput(const char* output) {
  char magic[4] = {0};
  long size;
  FILE* file = fopen(output, "rb");
  if (file == NULL) {
    Check(0, "the output file exists");
    return;
  }
  Check(fread(magic, 1, sizeof magic, file) == sizeof magic && memcmp(magic, "OggS", 4) == 0,
        "the output starts with an Ogg page");
  fseek(file, 0, SEEK_END);
  size = ftell(file);
  fclose(file);
  Check(size > 4096, "the output holds audio pages");
  printf("encoded %d frames into %s (%ld bytes)\n", FRAMES_PER_BUFFER * BUFFERS, output, size);
}

int main(int argc, char** argv) {
  const char* output = argc > 1 ? argv[1] : NULL;
  const char* modulePath = argc > 2 ? argv[2] : NULL;
  struct EntryPoints entry;
  void* module;
#ifdef TANDREL_PLUGIN_MODULE
  if (modulePath == NULL) modulePath = TANDREL_PLUGIN_MODULE;
#endif
  if (output == NULL || modulePath == NULL || argc > 3) {
    fprintf(stderr, "usage: %s OUTPUT.ogg [MODULE]\n", argv[0]);
    return 2;
  }
  module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "error: cannot load %s: %s\n", modulePath, dlerror());
    return 1;
  }
  if (!ResolveAll(module, &entry)) {
    dlclose(module);
    return 1;
  }
  entry.InitPlugInDLL();
  CheckRecords(&entry);
  EncodeTone(&entry, output);
  entry.ClosePlugInDLL();
  dlclose(module);
  CheckOutput(output);
  return failures == 0 ? 0 : 1;
}
