/* TandrelPlugIn: Ogg Vorbis encoder plug-in for the Bramlow host.
 *
 * This header is the whole contract between a host and the module. It is
 * plain C99 (a host may be written in C) and is also used by C++.
 *
 * How a host uses the module
 *   The host loads the module at run time (dlopen / LoadLibraryA), resolves
 *   the ten entry points of BRW_ENTRY_POINTS below by name ("BRW_" and the
 *   table's name) and calls them with the records declared here. Every entry
 *   point returns a 32-bit result; nothing throws, nothing is logged, no
 *   thread is started and no settings are kept.
 *
 *   One stream is one output file:
 *     BRW_InitStream   once: creates the file, writes the header pages;
 *     BRW_WriteBuffer  any number of times: pushes 16-bit stereo frames;
 *     BRW_CloseStream  once: writes the last pages and frees the stream.
 *
 * Ownership
 *   The host owns every record, path, sample buffer and handle variable it
 *   passes. The module fills or reads them in place during the call only and
 *   keeps no pointer to them afterwards. The module owns the stream behind a
 *   handle from a successful BRW_InitStream until BRW_CloseStream.
 *   Addresses are not tested: a null record address makes a query return
 *   without writing, a null path, track or handle variable makes
 *   BRW_InitStream refuse.
 *
 * Threads
 *   The module takes no locks and keeps no process-wide mutable state. The
 *   module-level entry points and BRW_GetFormatInfo may run on any thread at
 *   any time, also while streams are open. Streams are independent: any
 *   number may be open at once, on one thread or several, as long as the
 *   calls for one stream come one at a time. Only the message boxes (the
 *   about box and the zero-handle message) block, until the user dismisses
 *   them.
 *
 * Byte layouts of the records are part of the contract and are pinned by
 * the assertions at the bottom of this header.
 */
#ifndef TANDREL_PLUGIN_H
#define TANDREL_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

/* The platform's C calling convention for every entry point. */
#if defined(_WIN32)
#define BRW_CALL __cdecl
#else
#define BRW_CALL
#endif

/* Symbol visibility: only the entry points leave the module. */
#if defined(TANDREL_BUILDING_PLUGIN)
#if defined(_WIN32)
#define BRW_EXPORT __declspec(dllexport)
#else
#define BRW_EXPORT __attribute__((visibility("default")))
#endif
#else
#define BRW_EXPORT
#endif

/* Entry points never throw; C++ callers and the module's own definitions see
 * that in the type. */
#ifdef __cplusplus
#define BRW_NOEXCEPT noexcept
#else
#define BRW_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ------------------------------------------------------------ */

/* Results of the stream entry points. */
#define BRW_STREAM_OK 0           /* success */
#define BRW_STREAM_REFUSED 1      /* no stream was created, or BRW_WriteBuffer refused its arguments */
#define BRW_STREAM_WRITE_FAILED 4 /* a page write failed, or zero handle to BRW_CloseStream */

/* Results of the module-level entry points and BRW_GetFormatInfo. */
#define BRW_DONE 1
#define BRW_FORMAT_UNKNOWN 0 /* BRW_GetFormatInfo: index outside the catalogue */

/* BRW_GetPlugInSupportInfo's answer: 1 in the high and 1 in the low 16 bits. */
#define BRW_SUPPORT_WORD 0x10001

/* ---- Audio and presets -------------------------------------------------- */

/* Every stream is encoded at this rate and channel count, whatever the
 * preset; the frames a host pushes are taken to be at this rate. */
#define BRW_SAMPLE_RATE 44100
#define BRW_CHANNELS 2

/* Bytes of one frame in a sample buffer: left then right sample, each signed
 * 16-bit two's complement, little-endian. A buffer of n frames is
 * n * BRW_BYTES_PER_FRAME bytes, with no alignment required. */
#define BRW_BYTES_PER_SAMPLE 2
#define BRW_BYTES_PER_FRAME (BRW_CHANNELS * BRW_BYTES_PER_SAMPLE)

/* Number of output presets; the valid preset indices are 0 to
 * BRW_PRESET_COUNT - 1, from the highest nominal rate (350 kbit/s at index
 * 0) down to the lowest (128 kbit/s at index 4). */
#define BRW_PRESET_COUNT 5

/* FormatInfo.scaledRate is the preset's nominal kbit/s times
 * BRW_SCALED_RATE_FACTOR, that is shifted left by BRW_SCALED_RATE_SHIFT bits
 * (the nominal rate in bytes per second, with a kilobit of 1024 bits). */
#define BRW_SCALED_RATE_SHIFT 7
#define BRW_SCALED_RATE_FACTOR (1 << BRW_SCALED_RATE_SHIFT)

/* ---- Records ------------------------------------------------------------ */

/* Field widths of the host records, in bytes. */
#define BRW_LONG_NAME_SIZE 128
#define BRW_SHORT_NAME_SIZE 32
#define BRW_DESCRIPTION_SIZE 128
#define BRW_EXTENSION_SIZE 4
#define BRW_TITLE_SIZE 260
#define BRW_ALBUM_SIZE 260
#define BRW_ARTIST_SIZE 520

/* A stream: the address of the module's per-stream record, zero for none.
 * The host keeps it in a variable of its own; BRW_InitStream writes that
 * variable on success only, BRW_WriteBuffer and BRW_CloseStream only read it. */
typedef void* BRW_StreamHandle;

/* A window handle of the host (HWND on Windows), used as owner of the about
 * box; null for none. */
typedef void* BRW_WindowHandle;

/* Identity record, filled by BRW_GetPlugInInfo: bytes 0 to 171 are written,
 * nothing beyond. */
typedef struct PlugInInfo {
  int32_t leadingValue;                /* always 10 */
  int32_t formatCount;                 /* BRW_PRESET_COUNT: the indices BRW_GetFormatInfo accepts */
  char longName[BRW_LONG_NAME_SIZE];   /* "Tandrel Plugin", zero bytes to the end of the field */
  char shortName[BRW_SHORT_NAME_SIZE]; /* the same name, zero bytes to the end of the field */
  int32_t trailingValue;               /* always 0 */
} PlugInInfo;

/* One preset's description, filled by BRW_GetFormatInfo: 136 bytes. */
typedef struct FormatInfo {
  /* Text and its one terminating zero, e.g. "350 kBit/s, 44100 Hz, Stereo,
   * VBR"; the bytes after the terminator keep what the host left there. */
  char description[BRW_DESCRIPTION_SIZE];
  char extension[BRW_EXTENSION_SIZE]; /* "ogg" and a zero byte */
  int32_t scaledRate;                 /* nominal kbit/s * BRW_SCALED_RATE_FACTOR */
} FormatInfo;

/* The host's description of one track, read by BRW_InitStream only during
 * the call (the texts are copied); bytes up to offset 1044 are read. Texts
 * are taken up to their NUL, or to the end of the field when it holds none.
 * Valid UTF-8 is kept as it is; anything else is taken as the host's ANSI
 * code page (Windows-1252 where there is none) and converted to UTF-8. */
typedef struct TrackInfo {
  int32_t reserved;             /* not read */
  char title[BRW_TITLE_SIZE];   /* comment "title" */
  char album[BRW_ALBUM_SIZE];   /* comment "album" */
  char artist[BRW_ARTIST_SIZE]; /* comment "artist" */
  uint8_t trackIndex;           /* counted from 0; comment "tracknumber" is trackIndex + 1 */
} TrackInfo;

/* Length of the text in a fixed-width field: up to its NUL, or the whole
 * width when the text fills the field and has no terminator. */
static inline size_t BRW_FieldTextLength(const char* field, size_t width) {
  size_t length = 0;
  while (length < width && field[length] != '\0') ++length;
  return length;
}

/* ---- Entry points ------------------------------------------------------- */

/* The ten entry points, written once: X(name, result type, parameter list).
 * The exported symbol is "BRW_" followed by name. From this table come the
 * declarations and pointer types below, the module's export lists and every
 * loader's table. A host can use it the same way, e.g.
 *
 *   #define FIELD(name, result, params) BRW_##name##_fn name;
 *   struct EntryPoints { BRW_ENTRY_POINTS(FIELD) };
 *   #define RESOLVE(name, result, params) entry.name = Lookup(module, "BRW_" #name);
 */
#define BRW_ENTRY_POINTS(X)                                                                           \
  /* BRW_InitPlugInDLL(): nothing to set up. Result BRW_DONE. Need not come                           \
   * before any other call; may come any number of times. */                                          \
  X(InitPlugInDLL, int32_t, (void))                                                                   \
                                                                                                      \
  /* BRW_ClosePlugInDLL(): nothing to tear down; open streams stay open.                              \
   * Result BRW_DONE. */                                                                              \
  X(ClosePlugInDLL, int32_t, (void))                                                                  \
                                                                                                      \
  /* BRW_GetPlugInInfo(first, info): fills *info (PlugInInfo above). first is                         \
   * ignored. Result BRW_DONE, also for a null info (nothing written). */                             \
  X(GetPlugInInfo, int32_t, (int32_t first, PlugInInfo * info))                                       \
                                                                                                      \
  /* BRW_GetPlugInSupportInfo(): result BRW_SUPPORT_WORD. */                                          \
  X(GetPlugInSupportInfo, int32_t, (void))                                                            \
                                                                                                      \
  /* BRW_DisplayAboutDlg(owner): shows the modal about box (name, version,                            \
   * encoder) with owner as its owner window, or without owner for null, and                          \
   * returns once the user dismissed it: BRW_DONE, or 0 when the box cannot                           \
   * be shown. Blocks the calling thread meanwhile. On Linux the text goes                            \
   * to standard error as one line (0 when it cannot be written). */                                  \
  X(DisplayAboutDlg, int32_t, (BRW_WindowHandle owner))                                               \
                                                                                                      \
  /* BRW_DisplayAdvancedConfigDlg(): there is nothing to configure; shows                             \
   * nothing. Result BRW_DONE. */                                                                     \
  X(DisplayAdvancedConfigDlg, int32_t, (void))                                                        \
                                                                                                      \
  /* BRW_GetFormatInfo(first, index, info): describes preset index in *info                           \
   * (FormatInfo above). first is ignored. Result BRW_DONE for index 0 to                             \
   * BRW_PRESET_COUNT - 1; BRW_FORMAT_UNKNOWN for any other index (negative                           \
   * ones too) or a null info, with nothing written. */                                               \
  X(GetFormatInfo, int32_t, (int32_t first, int32_t index, FormatInfo * info))                        \
                                                                                                      \
  /* BRW_InitStream(path, unused2, presetIndex, unused4, track, handleOut):                           \
   * opens one stream. path: the output file, NUL-terminated; a file or a                             \
   * symbolic link standing there is deleted (not the link's target) and a                            \
   * new file is created, so the old file is gone even when the creation then                         \
   * fails; a FIFO, socket, device node or directory at path is left as it                            \
   * is and the call refuses. presetIndex: 0 to BRW_PRESET_COUNT - 1, as                              \
   * BRW_GetFormatInfo accepts. track: the comments (TrackInfo above).                                \
   * unused2 and unused4 are ignored. path and track are read during the                              \
   * call only.                                                                                       \
   * BRW_STREAM_OK: the file holds every header page and *handleOut holds the                         \
   * new stream, which the host must pass to BRW_CloseStream once.                                    \
   * BRW_STREAM_REFUSED: no stream exists and *handleOut is untouched; an                             \
   * index outside the catalogue or a null argument touches no file; a                                \
   * failure inside the header pages leaves the partial file on disk. */                              \
  X(InitStream, int32_t,                                                                              \
    (const char* path, int32_t unused2, int32_t presetIndex, int32_t unused4, const TrackInfo* track, \
     BRW_StreamHandle* handleOut))                                                                    \
                                                                                                      \
  /* BRW_WriteBuffer(handle, frameCount, frames): takes frameCount frames                             \
   * (BRW_BYTES_PER_FRAME bytes each, at BRW_SAMPLE_RATE) for the stream in                           \
   * *handle; the encoder gets them in blocks of 1024 frames, the frames of                           \
   * an unfinished block wait for the next call or the close, so the file is                          \
   * the same whatever the buffer lengths. Every page that became complete                            \
   * is written. frames is read during the call only, and not at all for a                            \
   * count of 0 (it may be null then).                                                                \
   * BRW_STREAM_OK: the frames were taken. BRW_STREAM_REFUSED: *handle is                             \
   * zero (the message "Illegal Stream Handle" is shown first), or a                                  \
   * negative count, or null frames for a positive count; nothing is done.                            \
   * BRW_STREAM_WRITE_FAILED: a page of this call could not be written (it                            \
   * is lost, the file is incomplete); later pages are still written, and                             \
   * the host may go on or close. */                                                                  \
  X(WriteBuffer, int32_t, (BRW_StreamHandle * handle, int32_t frameCount, const void* frames))        \
                                                                                                      \
  /* BRW_CloseStream(handle): ends the stream in *handle, writes its last                             \
   * pages, closes the file and frees the stream, whatever the result: the                            \
   * host's variable keeps the old value, which must not be passed again.                             \
   * BRW_STREAM_OK only when the file is complete (every page written, the                            \
   * last one marked as end of stream). BRW_STREAM_WRITE_FAILED when a page                           \
   * of the stream could not be written, now or earlier, or when *handle is                           \
   * zero (the message "Illegal Stream Handle" is shown first). */                                    \
  X(CloseStream, int32_t, (BRW_StreamHandle * handle))

/* Declarations of the exported functions (BRW_InitStream, ...). */
#define BRW_DECLARE_ENTRY_POINT(name, result, params) \
  BRW_EXPORT result BRW_CALL BRW_##name params BRW_NOEXCEPT;
BRW_ENTRY_POINTS(BRW_DECLARE_ENTRY_POINT)
#undef BRW_DECLARE_ENTRY_POINT

/* Pointer types of the entry points (BRW_InitStream_fn, ...), for hosts that
 * resolve them by name. */
#define BRW_DECLARE_ENTRY_POINT_TYPE(name, result, params) typedef result(BRW_CALL* BRW_##name##_fn) params;
BRW_ENTRY_POINTS(BRW_DECLARE_ENTRY_POINT_TYPE)
#undef BRW_DECLARE_ENTRY_POINT_TYPE

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Byte layouts of the host contract ---------------------------------- */
/* BRW_STATIC_ASSERT(condition, tag) fails the build when condition is false;
 * C99 has no _Static_assert, so it falls back to an array of negative size. */
#if defined(__cplusplus)
#define BRW_STATIC_ASSERT(cond, tag) static_assert(cond, #tag)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define BRW_STATIC_ASSERT(cond, tag) _Static_assert(cond, #tag)
#else
#define BRW_STATIC_ASSERT(cond, tag) typedef char BRW_layout_##tag[(cond) ? 1 : -1]
#endif

BRW_STATIC_ASSERT(offsetof(PlugInInfo, leadingValue) == 0, PlugInInfo_leadingValue);
BRW_STATIC_ASSERT(offsetof(PlugInInfo, formatCount) == 4, PlugInInfo_formatCount);
BRW_STATIC_ASSERT(offsetof(PlugInInfo, longName) == 8, PlugInInfo_longName);
BRW_STATIC_ASSERT(offsetof(PlugInInfo, shortName) == 136, PlugInInfo_shortName);
BRW_STATIC_ASSERT(offsetof(PlugInInfo, trailingValue) == 168, PlugInInfo_trailingValue);
BRW_STATIC_ASSERT(sizeof(PlugInInfo) == 172, PlugInInfo_size);

BRW_STATIC_ASSERT(offsetof(FormatInfo, description) == 0, FormatInfo_description);
BRW_STATIC_ASSERT(offsetof(FormatInfo, extension) == 128, FormatInfo_extension);
BRW_STATIC_ASSERT(offsetof(FormatInfo, scaledRate) == 132, FormatInfo_scaledRate);
BRW_STATIC_ASSERT(sizeof(FormatInfo) == 136, FormatInfo_size);

BRW_STATIC_ASSERT(offsetof(TrackInfo, title) == 4, TrackInfo_title);
BRW_STATIC_ASSERT(offsetof(TrackInfo, album) == 264, TrackInfo_album);
BRW_STATIC_ASSERT(offsetof(TrackInfo, artist) == 524, TrackInfo_artist);
BRW_STATIC_ASSERT(offsetof(TrackInfo, trackIndex) == 1044, TrackInfo_trackIndex);

#endif /* TANDREL_PLUGIN_H */
