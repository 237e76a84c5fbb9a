/* SPDX-License-Identifier: BSD-3-Clause */
/* A minimal host in C99: loads the Tandrel plug-in, lists its presets and
 * encodes two seconds of a tone into one Ogg Vorbis file.
 *
 * Build and run with pkg-config (Linux):
 *   cc -std=c99 $(pkg-config --cflags tandrel-plugin) c_host.c -o c_host -ldl -lm
 *   ./c_host "$(pkg-config --variable=plugin tandrel-plugin)" tone.ogg
 *
 * Start from here: a real host replaces the tone with its own audio and the
 * messages with its user interface. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <TandrelPlugIn.h>

#if TANDREL_PLUGIN_VERSION_MAJOR != 1
#error "this host is written for version 1 of the Tandrel host contract"
#endif

/* One pointer per entry point, named as in the header's table. */
#define FIELD(name, result, params) BRW_##name##_fn name;
struct EntryPoints {
  BRW_ENTRY_POINTS(FIELD)
};

/* dlsym answers an object pointer; POSIX guarantees that it can be copied
 * into a function pointer, which plain C only allows through memcpy. */
typedef void (*AnyFunction)(void);
static AnyFunction Lookup(void* module, const char* symbol) {
  AnyFunction function = NULL;
  void* address = dlsym(module, symbol);
  if (address != NULL) memcpy(&function, &address, sizeof function);
  return function;
}

static int ResolveAll(void* module, struct EntryPoints* entry) {
  int missing = 0;
#define RESOLVE(name, result, params)                                             \
  entry->name = (BRW_##name##_fn)Lookup(module, "BRW_" #name);                    \
  if (entry->name == NULL) {                                                      \
    fprintf(stderr, "error: the module has no entry point %s\n", "BRW_" #name);   \
    missing = 1;                                                                  \
  }
  BRW_ENTRY_POINTS(RESOLVE)
#undef RESOLVE
  return !missing;
}

static int ListPresets(const struct EntryPoints* entry) {
  PlugInInfo info;
  int32_t index;
  memset(&info, 0, sizeof info);
  if (entry->GetPlugInInfo(0, &info) != BRW_DONE) { /* ignored arguments: pass 0 */
    fprintf(stderr, "error: the module did not fill its identity record\n");
    return 0;
  }
  printf("%.*s, built against header %s\n", (int)sizeof info.longName, info.longName,
         TANDREL_PLUGIN_VERSION_STRING);
  for (index = 0; index < info.formatCount; ++index) {
    FormatInfo format;
    if (entry->GetFormatInfo(0, index, &format) != BRW_DONE) {
      fprintf(stderr, "error: the module does not describe preset %d of %d\n", (int)index, (int)info.formatCount);
      return 0;
    }
    printf("  preset %d: %s (.%s, %d kbit/s)\n", (int)index, format.description, format.extension,
           (int)(format.scaledRate / BRW_SCALED_RATE_FACTOR));
  }
  return 1;
}

/* Interleaved 16-bit little-endian frames, left then right, whatever the
 * byte order of this machine. */
static void PutFrame(unsigned char* frame, int left, int right) {
  frame[0] = (unsigned char)(left & 0xFF);
  frame[1] = (unsigned char)((left >> 8) & 0xFF);
  frame[2] = (unsigned char)(right & 0xFF);
  frame[3] = (unsigned char)((right >> 8) & 0xFF);
}

static int EncodeTone(const struct EntryPoints* entry, const char* path) {
  enum { kFramesPerBuffer = 4410, kBuffers = 20 };
  static unsigned char buffer[kFramesPerBuffer * BRW_BYTES_PER_FRAME];
  TrackInfo track;
  BRW_StreamHandle stream = NULL;
  int damaged = 0;
  int refused = 0;
  int b, i;

  memset(&track, 0, sizeof track); /* unused bytes and fields stay zero */
  strcpy(track.title, "A tone");
  strcpy(track.artist, "c_host example");
  track.trackIndex = 0; /* track number 1 */

  if (entry->InitStream(path, 0, 2, 0, &track, &stream) != BRW_STREAM_OK) {
    /* No stream to close. The file that stood at path may be gone, and a
     * partial file may be there now: tell the user, who chose the path. */
    fprintf(stderr, "error: cannot write %s (a partial file may be left there)\n", path);
    return 0;
  }
  for (b = 0; b < kBuffers && !refused; ++b) {
    int32_t result;
    for (i = 0; i < kFramesPerBuffer; ++i) {
      const double t = (double)(b * kFramesPerBuffer + i) / BRW_SAMPLE_RATE;
      const int sample = (int)lrint(8000.0 * sin(2.0 * 3.141592653589793 * 440.0 * t));
      PutFrame(buffer + i * BRW_BYTES_PER_FRAME, sample, sample);
    }
    result = entry->WriteBuffer(&stream, kFramesPerBuffer, buffer);
    if (result == BRW_STREAM_WRITE_FAILED) {
      /* 4: part of the file is lost (disk full?). The stream is still open;
       * this host goes on and reports the damage at the end. */
      damaged = 1;
    } else if (result != BRW_STREAM_OK) {
      /* 1 (or anything else): the frames were not taken, so the file would
       * lack them. It is a fault of this call; stop and close the stream. */
      fprintf(stderr, "error: the plug-in refused buffer %d of %s (result %d)\n", b + 1, path, (int)result);
      refused = 1;
    }
  }
  /* Always close, exactly once: it frees the stream whatever it answers. */
  if (entry->CloseStream(&stream) != BRW_STREAM_OK) damaged = 1;
  stream = NULL;
  if (damaged || refused) {
    fprintf(stderr, "error: %s could not be written completely\n", path);
    return 0;
  }
  printf("wrote %s\n", path);
  return 1;
}

int main(int argc, char** argv) {
  struct EntryPoints entry;
  void* module;
  int ok;
  if (argc != 3) {
    fprintf(stderr, "usage: %s MODULE OUTPUT.ogg\n", argv[0]);
    return 2;
  }
  module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "error: cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  if (!ResolveAll(module, &entry) || entry.GetPlugInSupportInfo() != BRW_SUPPORT_WORD) {
    fprintf(stderr, "error: %s is not a Tandrel plug-in\n", argv[1]);
    dlclose(module);
    return 1;
  }
  if (entry.InitPlugInDLL() != BRW_DONE) {
    fprintf(stderr, "error: %s did not initialise\n", argv[1]);
    dlclose(module);
    return 1;
  }
  ok = ListPresets(&entry) && EncodeTone(&entry, argv[2]);
  if (entry.ClosePlugInDLL() != BRW_DONE) {
    fprintf(stderr, "error: %s did not close\n", argv[1]);
    ok = 0;
  }
  /* Only after every stream is closed. */
  if (dlclose(module) != 0) {
    fprintf(stderr, "error: cannot unload %s: %s\n", argv[1], dlerror());
    ok = 0;
  }
  return ok ? 0 : 1;
}
