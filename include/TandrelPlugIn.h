/* TandrelPlugIn: Ogg Vorbis encoder plug-in for the Bramlow host.
 *
 * The host loads the module at run time and calls the ten BRW_ entry points
 * below. All records are plain fixed-layout structures that the host owns and
 * the module fills or reads in place; their byte layout is part of the
 * contract and is pinned at the bottom of this header.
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

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the stream entry points. */
#define BRW_STREAM_OK 0           /* success */
#define BRW_STREAM_REFUSED 1      /* no stream was created, or BRW_WriteBuffer refused its arguments */
#define BRW_STREAM_WRITE_FAILED 4 /* a page write failed, or zero handle to BRW_CloseStream */

/* Result codes of the module-level entry points and BRW_GetFormatInfo. */
#define BRW_DONE 1
#define BRW_FORMAT_UNKNOWN 0 /* BRW_GetFormatInfo: index outside the catalogue */

/* BRW_GetPlugInSupportInfo's answer: 1 in the high and 1 in the low 16 bits. */
#define BRW_SUPPORT_WORD 0x10001

/* Field widths of the host records, in bytes. */
#define BRW_LONG_NAME_SIZE 128
#define BRW_SHORT_NAME_SIZE 32
#define BRW_DESCRIPTION_SIZE 128
#define BRW_EXTENSION_SIZE 4
#define BRW_TITLE_SIZE 260
#define BRW_ALBUM_SIZE 260
#define BRW_ARTIST_SIZE 520

/* Bytes of one stereo frame in a sample buffer: left then right, s16le. */
#define BRW_BYTES_PER_FRAME 4

/* A stream: the address of the module's per-stream record, zero for none. */
typedef void* BRW_StreamHandle;

/* A window handle of the host, used as owner of the about box. */
typedef void* BRW_WindowHandle;

/* Identity record, 172 bytes written. */
typedef struct PlugInInfo {
  int32_t leadingValue;                /* 10 */
  int32_t formatCount;                 /* number of presets */
  char longName[BRW_LONG_NAME_SIZE];   /* zero-padded */
  char shortName[BRW_SHORT_NAME_SIZE]; /* zero-padded */
  int32_t trailingValue;               /* 0 */
} PlugInInfo;

/* One output preset's description, 136 bytes. */
typedef struct FormatInfo {
  char description[BRW_DESCRIPTION_SIZE]; /* zero-terminated text */
  char extension[BRW_EXTENSION_SIZE];     /* "ogg" */
  int32_t scaledRate;                     /* nominal kbit/s << 7 */
} FormatInfo;

/* The host's description of one track; bytes up to offset 1044 are read. */
typedef struct TrackInfo {
  int32_t reserved;           /* not read */
  char title[BRW_TITLE_SIZE]; /* NUL-terminated ANSI or UTF-8 text */
  char album[BRW_ALBUM_SIZE];
  char artist[BRW_ARTIST_SIZE];
  uint8_t trackIndex; /* counted from 0 */
} TrackInfo;

/* Module level. */
BRW_EXPORT int32_t BRW_CALL BRW_InitPlugInDLL(void);
BRW_EXPORT int32_t BRW_CALL BRW_ClosePlugInDLL(void);
BRW_EXPORT int32_t BRW_CALL BRW_GetPlugInInfo(int32_t first, PlugInInfo* info);
BRW_EXPORT int32_t BRW_CALL BRW_GetPlugInSupportInfo(void);
BRW_EXPORT int32_t BRW_CALL BRW_DisplayAboutDlg(BRW_WindowHandle owner);
BRW_EXPORT int32_t BRW_CALL BRW_DisplayAdvancedConfigDlg(void);

/* Presets. */
BRW_EXPORT int32_t BRW_CALL BRW_GetFormatInfo(int32_t first, int32_t index, FormatInfo* info);

/* Streams. */
BRW_EXPORT int32_t BRW_CALL BRW_InitStream(const char* path, int32_t unused2, int32_t presetIndex,
                                           int32_t unused4, const TrackInfo* track,
                                           BRW_StreamHandle* handleOut);
BRW_EXPORT int32_t BRW_CALL BRW_WriteBuffer(BRW_StreamHandle* handle, int32_t frameCount, const void* frames);
BRW_EXPORT int32_t BRW_CALL BRW_CloseStream(BRW_StreamHandle* handle);

/* Pointer types of the entry points, for hosts that resolve them by name. */
typedef int32_t(BRW_CALL* BRW_InitPlugInDLL_fn)(void);
typedef int32_t(BRW_CALL* BRW_ClosePlugInDLL_fn)(void);
typedef int32_t(BRW_CALL* BRW_GetPlugInInfo_fn)(int32_t, PlugInInfo*);
typedef int32_t(BRW_CALL* BRW_GetPlugInSupportInfo_fn)(void);
typedef int32_t(BRW_CALL* BRW_DisplayAboutDlg_fn)(BRW_WindowHandle);
typedef int32_t(BRW_CALL* BRW_DisplayAdvancedConfigDlg_fn)(void);
typedef int32_t(BRW_CALL* BRW_GetFormatInfo_fn)(int32_t, int32_t, FormatInfo*);
typedef int32_t(BRW_CALL* BRW_InitStream_fn)(const char*, int32_t, int32_t, int32_t, const TrackInfo*,
                                             BRW_StreamHandle*);
typedef int32_t(BRW_CALL* BRW_WriteBuffer_fn)(BRW_StreamHandle*, int32_t, const void*);
typedef int32_t(BRW_CALL* BRW_CloseStream_fn)(BRW_StreamHandle*);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Byte layouts of the host contract. */
#ifdef __cplusplus
#define BRW_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define BRW_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

BRW_STATIC_ASSERT(offsetof(PlugInInfo, leadingValue) == 0, "PlugInInfo.leadingValue");
BRW_STATIC_ASSERT(offsetof(PlugInInfo, formatCount) == 4, "PlugInInfo.formatCount");
BRW_STATIC_ASSERT(offsetof(PlugInInfo, longName) == 8, "PlugInInfo.longName");
BRW_STATIC_ASSERT(offsetof(PlugInInfo, shortName) == 136, "PlugInInfo.shortName");
BRW_STATIC_ASSERT(offsetof(PlugInInfo, trailingValue) == 168, "PlugInInfo.trailingValue");
BRW_STATIC_ASSERT(sizeof(PlugInInfo) == 172, "PlugInInfo size");

BRW_STATIC_ASSERT(offsetof(FormatInfo, description) == 0, "FormatInfo.description");
BRW_STATIC_ASSERT(offsetof(FormatInfo, extension) == 128, "FormatInfo.extension");
BRW_STATIC_ASSERT(offsetof(FormatInfo, scaledRate) == 132, "FormatInfo.scaledRate");
BRW_STATIC_ASSERT(sizeof(FormatInfo) == 136, "FormatInfo size");

BRW_STATIC_ASSERT(offsetof(TrackInfo, title) == 4, "TrackInfo.title");
BRW_STATIC_ASSERT(offsetof(TrackInfo, album) == 264, "TrackInfo.album");
BRW_STATIC_ASSERT(offsetof(TrackInfo, artist) == 524, "TrackInfo.artist");
BRW_STATIC_ASSERT(offsetof(TrackInfo, trackIndex) == 1044, "TrackInfo.trackIndex");

#endif /* TANDREL_PLUGIN_H */
