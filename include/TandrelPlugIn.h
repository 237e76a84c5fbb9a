/* SPDX-License-Identifier: BSD-3-Clause */
/* TandrelPlugIn.h: the host contract of the Tandrel Ogg Vorbis encoder
 * plug-in (libTandrelPlugIn.so, TandrelPlugIn.dll).
 *
 * This header is the whole contract between a host and the module: the
 * records, the constants, the results and the ten entry points, each
 * documented where it is declared. It needs C99 or C++11 (C++ for noexcept)
 * and nothing but <stddef.h> and <stdint.h>.
 *
 * Using the module
 *   The host loads the module at run time (dlopen / LoadLibraryA) and looks
 *   up the ten entry points by name: "BRW_" followed by each name of
 *   BRW_ENTRY_POINTS below. There is no library to link against. The
 *   pointer types BRW_InitStream_fn, ... come from the same table; the
 *   examples (share/doc/tandrel/examples after installation, examples/ in
 *   the source tree and the Windows zip) show a whole host in C, in C++, on
 *   several threads and on Windows.
 *
 *   Every entry point returns a 32-bit result and never throws. The module
 *   starts no thread, keeps no settings and writes nothing but the files
 *   the host names, with two exceptions on Linux, where there are no
 *   message boxes: the about box (BRW_DisplayAboutDlg) and the zero-handle
 *   message (BRW_WriteBuffer, BRW_CloseStream) are each written as one line
 *   on standard error.
 *
 *   One stream is one output file:
 *     BRW_InitStream   once: creates the file, writes the header pages;
 *     BRW_WriteBuffer  any number of times: pushes 16-bit stereo frames;
 *     BRW_CloseStream  once: writes the last pages and frees the stream.
 *   The file is one Ogg logical stream (serial number 0) carrying one
 *   Vorbis stream, with the comments "title", "artist", "album" and
 *   "tracknumber" in that order.
 *
 * Ownership
 *   The host owns every record, path, sample buffer and handle variable it
 *   passes. The module reads or fills them in place during the call only
 *   and keeps no pointer to them. The module owns the stream behind a
 *   handle from a successful BRW_InitStream until BRW_CloseStream. The
 *   module does not test addresses beyond the null checks each entry point
 *   states.
 *
 * Threads
 *   The module takes no locks and keeps no process-wide mutable state. The
 *   six module-level entry points and BRW_GetFormatInfo may be called from
 *   any thread at any time, also while streams are open. Streams are
 *   independent: any number may be open at once, on one thread or several,
 *   as long as the calls for one stream come one at a time (a stream may
 *   move between threads between calls). Only the message boxes block the
 *   calling thread, until the user dismisses them.
 *
 * Loading and unloading
 *   A host may load and unload the module as often as it likes, also once
 *   per track. On Windows the DLL takes one thread-local storage index when
 *   it is loaded into a process (DLL_PROCESS_ATTACH) and gives it back when
 *   it is unloaded; nothing else of it outlives FreeLibrary. Should the
 *   process have no TLS index left, the DLL still loads and every entry point
 *   answers, but BRW_InitStream refuses (BRW_STREAM_REFUSED) until it is
 *   loaded again with an index free.
 *
 * Text
 *   Paths are NUL-terminated byte strings. On Linux they are handed to the
 *   system as they are: any bytes the file system takes (UTF-8 on today's
 *   systems). On Windows they are read in the process's ANSI code page
 *   (CP_ACP) and handed to the wide functions (DeleteFileW, CreateFileW); a
 *   path of the disk, relative or not, goes there in its "\?" form, made
 *   whole first as the system itself makes a path whole (against the
 *   current directory, "/" read as "", "." and ".." resolved), so that
 *   paths longer than MAX_PATH (260 characters) are written too, up to the
 *   system's 32,767 characters (each part of a path still within what the
 *   file system takes, 255 characters on NTFS). The texts of TrackInfo are
 *   converted to UTF-8 for the file's comments, see TrackInfo.
 *
 * Arguments that are not read
 *   Some entry points take arguments they ignore (named first and unused*
 *   below). Pass 0: the module does not read them, and later versions may
 *   give a meaning to a value other than 0.
 *
 * The record layouts are part of the contract and are checked at compile
 * time at the bottom of this header, as is the agreement between the
 * prototypes and the entry-point table.
 */
#ifndef TANDREL_PLUGIN_H
#define TANDREL_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

/* ---- Version ------------------------------------------------------------ */

/* The version of this header and of the module built with it: the one
 * version of the project (its build reads it from here). Releases with the
 * same MAJOR keep every layout, entry point and result of this header; a
 * MINOR release may add to them. A host cannot ask a loaded module for its
 * version through the entry points: the about box shows MAJOR.MINOR, and
 * the Windows DLL carries the full version in its version resource. */
#define TANDREL_PLUGIN_VERSION_MAJOR 1
#define TANDREL_PLUGIN_VERSION_MINOR 1
#define TANDREL_PLUGIN_VERSION_PATCH 0
#define TANDREL_PLUGIN_VERSION_STRING "1.1.0"

/* ---- Calling convention and export -------------------------------------- */

/* The platform's C calling convention for every entry point. */
#if defined(_WIN32)
#define BRW_CALL __cdecl
#else
#define BRW_CALL
#endif

/* Symbol visibility: empty for a host; the module's own build defines
 * TANDREL_BUILDING_PLUGIN, so that only the entry points leave it. */
#if defined(TANDREL_BUILDING_PLUGIN)
#if defined(_WIN32)
#define BRW_EXPORT __declspec(dllexport)
#else
#define BRW_EXPORT __attribute__((visibility("default")))
#endif
#else
#define BRW_EXPORT
#endif

/* Entry points never throw; C++ sees that in the declarations. The pointer
 * types below are declared without noexcept (C++11 allows it in no
 * typedef); a noexcept function converts to them. */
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

/* ---- Identity ----------------------------------------------------------- */

/* The constant values of the identity record and the support word. They
 * are fixed by the host contract and are the same in every version of the
 * module; they say nothing about its version or its features. A host may
 * compare them to tell that the module it loaded answers this contract (a
 * module that answers other values is not a Tandrel plug-in of this
 * contract), but need not: the module never answers anything else. The only
 * value of the record that informs is formatCount (the preset count). */
#define BRW_INFO_LEADING_VALUE 10 /* PlugInInfo.leadingValue */
#define BRW_INFO_TRAILING_VALUE 0 /* PlugInInfo.trailingValue */
/* BRW_GetPlugInSupportInfo's answer, 65537: 1 in the high 16 bits and 1 in
 * the low 16 bits. */
#define BRW_SUPPORT_WORD 0x10001

/* The module's name, in both name fields of PlugInInfo. */
#define BRW_PLUGIN_NAME "Tandrel Plugin"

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
 * 0) down to the lowest (128 kbit/s at index 4): 350, 256, 192, 160, 128. */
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
 * variable on success only, BRW_WriteBuffer and BRW_CloseStream only read
 * it (so after BRW_CloseStream it still holds the old, now invalid value). */
typedef void* BRW_StreamHandle;

/* A window handle of the host (HWND on Windows), used as owner of the about
 * box; null for none. */
typedef void* BRW_WindowHandle;

/* Identity record, filled by BRW_GetPlugInInfo: bytes 0 to 171 are written,
 * nothing beyond. */
typedef struct PlugInInfo {
  int32_t leadingValue;                /* BRW_INFO_LEADING_VALUE (10) */
  int32_t formatCount;                 /* BRW_PRESET_COUNT: the indices BRW_GetFormatInfo accepts */
  char longName[BRW_LONG_NAME_SIZE];   /* BRW_PLUGIN_NAME, zero bytes to the end of the field */
  char shortName[BRW_SHORT_NAME_SIZE]; /* the same name, zero bytes to the end of the field */
  int32_t trailingValue;               /* BRW_INFO_TRAILING_VALUE (0) */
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
 * code page (Windows-1252 on Linux, which has none) and converted to UTF-8.
 * Clear the record (memset to 0) before filling it. */
typedef struct TrackInfo {
  int32_t reserved;             /* not read */
  char title[BRW_TITLE_SIZE];   /* comment "title" */
  char album[BRW_ALBUM_SIZE];   /* comment "album" */
  char artist[BRW_ARTIST_SIZE]; /* comment "artist" */
  uint8_t trackIndex;           /* counted from 0; comment "tracknumber" is trackIndex + 1 */
} TrackInfo;

/* ---- Module-level entry points ------------------------------------------ */

/* BRW_InitPlugInDLL: nothing to set up.
 *
 * Result: BRW_DONE, always.
 * Need not come before any other call; may come any number of times, from
 * any thread. */
BRW_EXPORT int32_t BRW_CALL BRW_InitPlugInDLL(void) BRW_NOEXCEPT;

/* BRW_ClosePlugInDLL: nothing to tear down.
 *
 * Result: BRW_DONE, always.
 * Open streams stay open and usable: close each with BRW_CloseStream
 * before unloading the module, or its file stays incomplete. Any thread,
 * any number of times. */
BRW_EXPORT int32_t BRW_CALL BRW_ClosePlugInDLL(void) BRW_NOEXCEPT;

/* BRW_GetPlugInInfo: fills the identity record.
 *
 * first  ignored; pass 0.
 * info   the host's record; bytes 0 to 171 are written, see PlugInInfo.
 *        Null: nothing is written.
 *
 * Result: BRW_DONE, always; the record is the same on every call.
 * After it: info->formatCount presets may be asked of BRW_GetFormatInfo.
 * Any thread. */
BRW_EXPORT int32_t BRW_CALL BRW_GetPlugInInfo(int32_t first, PlugInInfo* info) BRW_NOEXCEPT;

/* BRW_GetPlugInSupportInfo: the support word.
 *
 * Result: BRW_SUPPORT_WORD (0x10001), always; see "Identity" above for what
 * a host may conclude from it. Any thread. */
BRW_EXPORT int32_t BRW_CALL BRW_GetPlugInSupportInfo(void) BRW_NOEXCEPT;

/* BRW_DisplayAboutDlg: shows the about box (name, version, encoder
 * library) and returns once the user has dismissed it.
 *
 * owner  the host window that owns the modal box; null for none. On
 *        Windows an HWND; elsewhere not read.
 *
 * Result: BRW_DONE once dismissed; 0 when the box cannot be shown.
 * Blocks the calling thread meanwhile (on Windows call it from the thread
 * of owner, so that the box is modal to it). On Linux the text is written
 * to standard error as one line instead, and the call returns at once (0
 * when the line cannot be written). Nothing for the host to do afterwards. */
BRW_EXPORT int32_t BRW_CALL BRW_DisplayAboutDlg(BRW_WindowHandle owner) BRW_NOEXCEPT;

/* BRW_DisplayAdvancedConfigDlg: there is nothing to configure; shows
 * nothing.
 *
 * Result: BRW_DONE, always. Any thread. */
BRW_EXPORT int32_t BRW_CALL BRW_DisplayAdvancedConfigDlg(void) BRW_NOEXCEPT;

/* ---- Presets ------------------------------------------------------------ */

/* BRW_GetFormatInfo: describes one preset.
 *
 * first  ignored; pass 0.
 * index  0 to BRW_PRESET_COUNT - 1; the same index BRW_InitStream takes.
 * info   the host's record, see FormatInfo.
 *
 * Result: BRW_DONE, *info filled. BRW_FORMAT_UNKNOWN for any other index
 * (negative ones too) or a null info; nothing is written.
 * A host lists the presets by asking for 0, 1, ... until the result is
 * BRW_FORMAT_UNKNOWN, or up to PlugInInfo.formatCount - 1. Any thread. */
BRW_EXPORT int32_t BRW_CALL BRW_GetFormatInfo(int32_t first, int32_t index, FormatInfo* info) BRW_NOEXCEPT;

/* ---- Streams ------------------------------------------------------------ */

/* BRW_InitStream: opens one stream, that is one output file.
 *
 * path         the output file, NUL-terminated (see "Text" above). A file
 *              or a symbolic link standing there is deleted (not the
 *              link's target) and a new file is created, exclusively and
 *              never through a link: whatever appears at path in between
 *              (a link planted there) makes the call refuse and is left
 *              alone. A FIFO, socket, device node or directory at path is
 *              left as it is, and the call refuses. On Windows only a disk
 *              file (or nothing) is replaced: a DOS device name (CON, NUL,
 *              AUX, PRN, COM0-COM9, LPT0-LPT9, COM and LPT followed by a
 *              superscript one, two or three (U+00B9, U+00B2, U+00B3, by
 *              the character the byte is in the ANSI code page: 0xB9, 0xB2,
 *              0xB3 in Windows-1252), CONIN$, CONOUT$, with any extension,
 *              also after a drive as in "C:CON"), a path in the
 *              object namespace ("\\.\", "\\?\" in any mix of slashes,
 *              "\??\") other than a drive path or a share ("\\?\C:\...",
 *              "\\?\UNC\server\share\..."), a directory or anything the
 *              system does not call a disk file is refused untouched, and so
 *              is a file held open elsewhere, which could not be deleted for
 *              good.
 * unused2      ignored; pass 0.
 * presetIndex  0 to BRW_PRESET_COUNT - 1, as BRW_GetFormatInfo accepts.
 * unused4      ignored; pass 0.
 * track        the comments, see TrackInfo; read during the call only.
 * handleOut    the host's handle variable; written on success only.
 *
 * Result BRW_STREAM_OK: the file holds every header page and *handleOut the
 *   new stream. The host now owns one open stream: it pushes audio with
 *   BRW_WriteBuffer and must end it with BRW_CloseStream exactly once, also
 *   when it gives up, or the stream's memory and file stay held.
 * Result BRW_STREAM_REFUSED: no stream exists and *handleOut is untouched;
 *   there is nothing to close. A preset index outside the catalogue or a
 *   null path, track or handleOut touch no file. Otherwise the file that
 *   stood at path may be gone (it is deleted before the new one is
 *   created), and when the failure came while writing the header pages a
 *   partial file is left at path: the host should delete it, tell the user
 *   that the output cannot be written there, and not retry the same path
 *   blindly.
 *
 * Thread: any; the new stream's calls then come one at a time. */
BRW_EXPORT int32_t BRW_CALL BRW_InitStream(const char* path, int32_t unused2, int32_t presetIndex, int32_t unused4,
                                           const TrackInfo* track, BRW_StreamHandle* handleOut) BRW_NOEXCEPT;

/* BRW_WriteBuffer: pushes frames into the stream in *handle.
 *
 * handle      the host's handle variable, as BRW_InitStream filled it;
 *             only read.
 * frameCount  the number of frames, 0 or more.
 * frames      frameCount * BRW_BYTES_PER_FRAME bytes at BRW_SAMPLE_RATE
 *             (see BRW_BYTES_PER_FRAME); read during the call only, and not
 *             at all for a count of 0 (it may be null then).
 *
 * The encoder takes the frames in blocks of 1024; the frames of an
 * unfinished block wait for the next call or the close, so the file is the
 * same whatever the buffer lengths. Each page goes to the system as soon
 * as it is complete, header and body in one write call, with no buffer of
 * the module's in between; each call's result covers its own pages. So
 * the file holds whole pages only, during a call as after it: a host
 * process that crashes or is killed at any instant leaves the pages whose
 * writes the system had taken, whole, and nothing of the next one. That is
 * as far as one write call is whole: Linux may end a write that it is
 * still copying (a few kilobytes) part way when the process gets SIGKILL;
 * a write the system takes only in part, out of room (a full disk, a
 * file-size limit), is followed by one for the rest on Linux, to learn why
 * (errno), and a crash between the two leaves that part; and what a crash
 * of the system itself or a power failure leaves is the file system's
 * matter (nothing is forced to the disk before the close).
 *
 * Result BRW_STREAM_OK: the frames were taken.
 * Result BRW_STREAM_REFUSED: nothing was done, the stream is as before:
 *   handle is null or *handle zero (the message "Illegal Stream Handle" is
 *   shown first: a message box on Windows, which blocks until dismissed; a
 *   line on standard error on Linux), or frameCount is negative, or frames
 *   is null for a positive count. Fix the call; the stream, if any, is
 *   still open.
 * Result BRW_STREAM_WRITE_FAILED: writing a page failed during this call
 *   (a full disk, a removed medium, a file-size limit): that audio is lost
 *   and the file is damaged. The file is cut back to its last whole page
 *   and the rest of this call's pages go with the lost one, so the file
 *   holds whole pages only, never part of one (should the system refuse
 *   the cut, the part stays after the whole pages until a later page is
 *   written over it or the close cuts the file). The stream stays open and
 *   each later call writes the pages that follow: after a failure that
 *   passes (a disk full for a moment) the file has one hole, and its end
 *   once closed; while the failure lasts, those pages are lost too and the
 *   file has no end, whatever the host does. The host may go on or stop;
 *   either way it ends the stream with BRW_CloseStream (which then answers
 *   BRW_STREAM_WRITE_FAILED), tells the user that the file is damaged, and
 *   may delete it.
 *   The system's reason (errno): on Linux, a call that answers
 *   BRW_STREAM_WRITE_FAILED leaves in errno what the C library's failing
 *   write, flush or close of the file set there during the call (ENOSPC,
 *   EFBIG, EIO, ...; the last, should several fail). The module sets and
 *   clears errno nowhere, and the steps that follow the failure in the
 *   same call (measuring the file, cutting it back, encoding on) leave it
 *   as they find it when they succeed; so a host that sets errno to 0
 *   before the call reads the reason right after it. On Windows errno
 *   belongs to the module's C runtime (msvcrt.dll), which is not the
 *   host's unless the host links that runtime too, and GetLastError() is
 *   no part of the answer: a Windows host has the result alone.
 *
 * Thread: any, one call at a time per stream. */
BRW_EXPORT int32_t BRW_CALL BRW_WriteBuffer(BRW_StreamHandle* handle, int32_t frameCount,
                                            const void* frames) BRW_NOEXCEPT;

/* BRW_CloseStream: ends the stream in *handle: writes its last pages up to
 * the one marked as end of stream, closes the file and frees the stream,
 * whatever the result.
 *
 * handle  the host's handle variable; only read, so it keeps the old
 *         value, which must not be passed again (set it to 0 yourself).
 *
 * Result BRW_STREAM_OK: the file is complete, every page was written.
 * Result BRW_STREAM_WRITE_FAILED: a page of the stream could not be
 *   written, now or in an earlier BRW_WriteBuffer, or the system reported
 *   the file's close as failed (a write it had delayed, on a network file
 *   system, did not get in): the file exists but is
 *   damaged (with a hole, or without its end when writing still failed at
 *   the close); the host should report that and may delete it. When a
 *   write, flush or close of the file failed in this call, errno says why,
 *   as for BRW_WriteBuffer; when only an earlier call lost a page, errno is
 *   as the host left it. Also the
 *   answer when handle is null or *handle zero, after the message "Illegal
 *   Stream Handle" (as for BRW_WriteBuffer); nothing is closed then.
 * Either way the stream is gone: do not call BRW_CloseStream again for it.
 *
 * Thread: any, after the stream's last BRW_WriteBuffer has returned. */
BRW_EXPORT int32_t BRW_CALL BRW_CloseStream(BRW_StreamHandle* handle) BRW_NOEXCEPT;

/* ---- The entry-point table, for loaders --------------------------------- */

/* The ten entry points once more, as a table X(name, result, parameters);
 * the exported symbol is "BRW_" followed by name. From it come the pointer
 * types below, the module's export lists and every loader's table; the
 * compiler checks below that it agrees with the prototypes above. A host
 * can resolve every entry point with it, e.g. in C (Lookup being the
 * host's own, answering a function pointer of any type: GetProcAddress on
 * Windows, dlsym's result copied with memcpy elsewhere):
 *
 *   typedef void (*AnyFunction)(void);
 *   AnyFunction Lookup(void* module, const char* symbol);
 *
 *   #define FIELD(name, result, params) BRW_##name##_fn name;
 *   struct EntryPoints { BRW_ENTRY_POINTS(FIELD) };
 *
 *   #define RESOLVE(name, result, params) \
 *     entry.name = (BRW_##name##_fn)Lookup(module, "BRW_" #name);
 *   BRW_ENTRY_POINTS(RESOLVE)
 */
#define BRW_ENTRY_POINTS(X)                                                                                        \
  X(InitPlugInDLL, int32_t, (void))                                                                                \
  X(ClosePlugInDLL, int32_t, (void))                                                                               \
  X(GetPlugInInfo, int32_t, (int32_t first, PlugInInfo * info))                                                    \
  X(GetPlugInSupportInfo, int32_t, (void))                                                                         \
  X(DisplayAboutDlg, int32_t, (BRW_WindowHandle owner))                                                            \
  X(DisplayAdvancedConfigDlg, int32_t, (void))                                                                     \
  X(GetFormatInfo, int32_t, (int32_t first, int32_t index, FormatInfo * info))                                     \
  X(InitStream, int32_t,                                                                                           \
    (const char* path, int32_t unused2, int32_t presetIndex, int32_t unused4, const TrackInfo* track,              \
     BRW_StreamHandle* handleOut))                                                                                 \
  X(WriteBuffer, int32_t, (BRW_StreamHandle * handle, int32_t frameCount, const void* frames))                     \
  X(CloseStream, int32_t, (BRW_StreamHandle * handle))

/* The number of entry points in the table. */
#define BRW_ENTRY_POINT_COUNT 10

/* Pointer types of the entry points (BRW_InitStream_fn, ...), for hosts that
 * resolve them by name. */
#define BRW_DECLARE_ENTRY_POINT_TYPE(name, result, params) typedef result(BRW_CALL* BRW_##name##_fn) params;
BRW_ENTRY_POINTS(BRW_DECLARE_ENTRY_POINT_TYPE)
#undef BRW_DECLARE_ENTRY_POINT_TYPE

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Compile-time checks of the contract -------------------------------- */

/* BRW_STATIC_ASSERT(condition, tag) fails the build when condition is false;
 * C99 has no _Static_assert, so it falls back to an array of negative size. */
#if defined(__cplusplus)
#define BRW_STATIC_ASSERT(cond, tag) static_assert(cond, #tag)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define BRW_STATIC_ASSERT(cond, tag) _Static_assert(cond, #tag)
#else
#define BRW_STATIC_ASSERT(cond, tag) typedef char BRW_check_##tag[(cond) ? 1 : -1]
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

/* The table lists BRW_ENTRY_POINT_COUNT entry points... */
#define BRW_COUNT_ENTRY_POINT(name, result, params) +1
BRW_STATIC_ASSERT(0 BRW_ENTRY_POINTS(BRW_COUNT_ENTRY_POINT) == BRW_ENTRY_POINT_COUNT, entry_point_count);
#undef BRW_COUNT_ENTRY_POINT

/* ...and each prototype has the type of its table row: a prototype that
 * differs from its row in result or parameters, or a row without a
 * prototype, fails the build. C++ converts only a function of the same
 * parameters and result (noexcept dropped) to the row's pointer type; C11
 * compares the types with _Generic; in C99 the comparison of two distinct
 * pointer types is a constraint violation that the compiler reports. */
#if defined(__cplusplus)
#define BRW_CHECK_PROTOTYPE(name, result, params) \
  static_assert(sizeof(static_cast<BRW_##name##_fn>(&BRW_##name)) == sizeof(BRW_##name##_fn), "BRW_" #name);
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define BRW_CHECK_PROTOTYPE(name, result, params) \
  _Static_assert(_Generic(&BRW_##name, BRW_##name##_fn: 1, default: 0), "BRW_" #name);
#else
#define BRW_CHECK_PROTOTYPE(name, result, params) \
  typedef char BRW_check_prototype_##name[sizeof((BRW_##name##_fn)0 == &BRW_##name)];
#endif
BRW_ENTRY_POINTS(BRW_CHECK_PROTOTYPE)
#undef BRW_CHECK_PROTOTYPE

#endif /* TANDREL_PLUGIN_H */
