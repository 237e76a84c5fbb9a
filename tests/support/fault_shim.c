/* SPDX-License-Identifier: BSD-3-Clause */
/* A fault shim, loaded with LD_PRELOAD into a test's process: it makes
 * chosen calls of the C library fail, as a full disk, a network file system
 * or the kernel can make them fail, where root or a real device cannot be
 * made to. Every other call goes to the C library unchanged.
 *
 * Environment:
 *   TANDREL_FAULTS       a comma-separated table of faults, each
 *                        CALL:NTH:ERRNO or CALL:NTH+:ERRNO
 *                          CALL   fdopen, fclose, fflush, fseeko, ftruncate,
 *                                 fallocate, close, rename, unlinkat or
 *                                 pwrite (pwrite64 too)
 *                          NTH    which call of CALL fails, counting from 1
 *                                 the calls that match TANDREL_FAULTS_PATH;
 *                                 with "+", that one and every later one
 *                          ERRNO  the errno it fails with: a name (EIO,
 *                                 ENOSPC, EDQUOT, EFBIG, EPERM, EACCES, EROFS,
 *                                 EBUSY, EXDEV, EINTR, ENOMEM, EMFILE, EINVAL,
 *                                 ENOENT, EOPNOTSUPP) or a number; for pwrite
 *                                 also SHORT: the call writes only the first
 *                                 half of its bytes (at least one) and
 *                                 answers that count, as a write that runs
 *                                 out of room part way does
 *                        e.g. "close:1:EIO,ftruncate:2+:EPERM". A row that
 *                        cannot be read ends the process with status 99,
 *                        so a mistyped table cannot pass as "no fault".
 *   TANDREL_FAULTS_PATH  only calls on a file whose path contains this text
 *                        are counted and failed (for descriptors and
 *                        streams the path /proc/self/fd gives; for rename
 *                        either name; for unlinkat the name as given).
 *                        Unset: every call counts.
 *   TANDREL_FAULTS_LOG   a file to which each failed call appends one line
 *                        "CALL NTH ERRNO PATH" (ERRNO -1 for SHORT), so that
 *                        a test can tell that its fault was met.
 *
 * How each call fails: close and fclose release the descriptor or stream
 * first (as a close that reports a delayed write error does) and then answer
 * -1 (EOF); fdopen answers NULL and leaves the descriptor open, as the C
 * library does; fflush, fseeko, ftruncate, fallocate, rename, unlinkat and
 * pwrite do nothing and answer -1 (fflush EOF). errno is set in every case. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum Call {
  kFdopen, kFclose, kFflush, kFseeko, kFtruncate, kFallocate, kClose, kRename, kUnlinkat, kPwrite, kCallCount
};

static const char* const kCallNames[kCallCount] = {"fdopen",    "fclose", "fflush", "fseeko",  "ftruncate",
                                                   "fallocate", "close",  "rename", "unlinkat", "pwrite"};

struct ErrnoName {
  const char* name;
  int value;
};

static const struct ErrnoName kErrnoNames[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},   {"EPERM", EPERM},
    {"EACCES", EACCES}, {"EROFS", EROFS},   {"EBUSY", EBUSY},   {"EXDEV", EXDEV},   {"EINTR", EINTR},
    {"ENOMEM", ENOMEM}, {"EMFILE", EMFILE}, {"EINVAL", EINVAL}, {"ENOENT", ENOENT}, {"EOPNOTSUPP", EOPNOTSUPP},
};

#define MAX_FAULTS 16

struct Fault {
  enum Call call;
  long nth;
  int onward;
  int error;
};

static struct Fault g_faults[MAX_FAULTS];
static int g_faultCount = -1; /* -1: the table is not read yet */
static long g_calls[kCallCount];
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

static void Refuse(const char* row) {
  static const char kText[] = "fault_shim: cannot read the TANDREL_FAULTS row: ";
  ssize_t ignored = write(2, kText, sizeof kText - 1);
  ignored = write(2, row, strlen(row));
  ignored = write(2, "\n", 1);
  (void)ignored;
  _exit(99);
}

#define SHORT_WRITE (-1)

static int ParseErrno(const char* text) {
  if (strcmp(text, "SHORT") == 0) return SHORT_WRITE;
  for (size_t i = 0; i < sizeof kErrnoNames / sizeof kErrnoNames[0]; ++i) {
    if (strcmp(text, kErrnoNames[i].name) == 0) return kErrnoNames[i].value;
  }
  char* end = NULL;
  const long value = strtol(text, &end, 10);
  return end != text && *end == '\0' && value > 0 && value < 4096 ? (int)value : 0;
}

static void ParseRow(char* row) {
  char original[256];
  snprintf(original, sizeof original, "%s", row);
  char* nth = strchr(row, ':');
  char* error = nth != NULL ? strchr(nth + 1, ':') : NULL;
  if (error == NULL || g_faultCount == MAX_FAULTS) Refuse(original);
  *nth++ = '\0';
  *error++ = '\0';
  struct Fault fault = {kCallCount, 0, 0, ParseErrno(error)};
  for (int c = 0; c < kCallCount; ++c) {
    if (strcmp(row, kCallNames[c]) == 0) fault.call = (enum Call)c;
  }
  char* end = NULL;
  fault.nth = strtol(nth, &end, 10);
  fault.onward = *end == '+';
  if (fault.onward) ++end;
  if (fault.call == kCallCount || fault.nth < 1 || *end != '\0' || fault.error == 0 ||
      (fault.error == SHORT_WRITE && fault.call != kPwrite))
    Refuse(original);
  g_faults[g_faultCount++] = fault;
}

/* Called with g_lock held. */
static void ReadTable(void) {
  if (g_faultCount >= 0) return;
  g_faultCount = 0;
  const char* table = getenv("TANDREL_FAULTS");
  if (table == NULL) return;
  char copy[1024];
  if (strlen(table) >= sizeof copy) Refuse(table);
  strcpy(copy, table);
  char* rest = copy;
  for (char* row = strsep(&rest, ","); row != NULL; row = strsep(&rest, ",")) {
    if (*row != '\0') ParseRow(row);
  }
}

static int Matches(const char* path) {
  const char* part = getenv("TANDREL_FAULTS_PATH");
  return part == NULL || (path != NULL && strstr(path, part) != NULL);
}

static void PathOfDescriptor(int fd, char* path, size_t capacity) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, capacity - 1);
  path[length > 0 ? length : 0] = '\0';
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static void Log(enum Call call, long nth, int error, const char* path) {
  const char* log = getenv("TANDREL_FAULTS_LOG");
  if (log == NULL) return;
  char line[PATH_MAX + 64];
  const int length = snprintf(line, sizeof line, "%s %ld %d %s\n", kCallNames[call], nth, error, path);
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, (size_t)length);
  (void)ignored;
  REAL(close)(fd);
}

/* The errno the call must fail with, or 0 to let it through. Counts the
 * call when path matches. */
static int FaultFor(enum Call call, const char* path) {
  if (!Matches(path)) return 0;
  pthread_mutex_lock(&g_lock);
  ReadTable();
  const long nth = ++g_calls[call];
  int error = 0;
  for (int i = 0; i < g_faultCount; ++i) {
    const struct Fault* fault = &g_faults[i];
    if (fault->call == call && (nth == fault->nth || (fault->onward && nth > fault->nth))) error = fault->error;
  }
  pthread_mutex_unlock(&g_lock);
  if (error != 0) Log(call, nth, error, path);
  return error;
}

static int FaultForDescriptor(enum Call call, int fd) {
  char path[PATH_MAX];
  PathOfDescriptor(fd, path, sizeof path);
  return FaultFor(call, path);
}

static int FaultForStream(enum Call call, FILE* stream) {
  return stream != NULL ? FaultForDescriptor(call, fileno(stream)) : 0;
}

static int Fail(int error) {
  errno = error;
  return -1;
}

FILE* fdopen(int fd, const char* mode) {
  const int error = FaultForDescriptor(kFdopen, fd);
  if (error != 0) {
    errno = error;
    return NULL;
  }
  return REAL(fdopen)(fd, mode);
}

int fclose(FILE* stream) {
  const int error = FaultForStream(kFclose, stream);
  const int result = REAL(fclose)(stream);
  if (error == 0) return result;
  errno = error;
  return EOF;
}

int fflush(FILE* stream) {
  const int error = FaultForStream(kFflush, stream);
  if (error == 0) return REAL(fflush)(stream);
  errno = error;
  return EOF;
}

int fseeko(FILE* stream, off_t offset, int whence) {
  const int error = FaultForStream(kFseeko, stream);
  return error != 0 ? Fail(error) : REAL(fseeko)(stream, offset, whence);
}

int fseeko64(FILE* stream, off64_t offset, int whence) {
  const int error = FaultForStream(kFseeko, stream);
  return error != 0 ? Fail(error) : REAL(fseeko64)(stream, offset, whence);
}

int ftruncate(int fd, off_t length) {
  const int error = FaultForDescriptor(kFtruncate, fd);
  return error != 0 ? Fail(error) : REAL(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  const int error = FaultForDescriptor(kFtruncate, fd);
  return error != 0 ? Fail(error) : REAL(ftruncate64)(fd, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  const int error = FaultForDescriptor(kFallocate, fd);
  return error != 0 ? Fail(error) : REAL(fallocate)(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  const int error = FaultForDescriptor(kFallocate, fd);
  return error != 0 ? Fail(error) : REAL(fallocate64)(fd, mode, offset, length);
}

int close(int fd) {
  const int error = FaultForDescriptor(kClose, fd);
  const int result = REAL(close)(fd);
  return error != 0 ? Fail(error) : result;
}

int rename(const char* from, const char* to) {
  const int error = FaultFor(kRename, Matches(from) ? from : to);
  return error != 0 ? Fail(error) : REAL(rename)(from, to);
}

int unlinkat(int directory, const char* path, int flags) {
  const int error = FaultFor(kUnlinkat, path);
  return error != 0 ? Fail(error) : REAL(unlinkat)(directory, path, flags);
}

static size_t FirstHalf(size_t length) { return length > 1 ? length / 2 : length; }

ssize_t pwrite(int fd, const void* bytes, size_t length, off_t offset) {
  const int error = FaultForDescriptor(kPwrite, fd);
  if (error == SHORT_WRITE) return REAL(pwrite)(fd, bytes, FirstHalf(length), offset);
  return error != 0 ? Fail(error) : REAL(pwrite)(fd, bytes, length, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t length, off64_t offset) {
  const int error = FaultForDescriptor(kPwrite, fd);
  if (error == SHORT_WRITE) return REAL(pwrite64)(fd, bytes, FirstHalf(length), offset);
  return error != 0 ? Fail(error) : REAL(pwrite64)(fd, bytes, length, offset);
}
