/* SPDX-License-Identifier: BSD-3-Clause */
/* Loaded with LD_PRELOAD into tandrel-host: makes the calls through which
 * the host and its plug-in write their output fail, as a table of rules
 * says, so that a test sees what the host does when the system refuses one.
 *
 * TANDREL_FAULTS: rules separated by spaces or commas, each
 *
 *     CALL[@KIND]#N[+]=ERRNO
 *
 *   CALL   fdopen fclose fflush fseeko ftruncate fallocate fsync close write
 *          pwrite (also as pwrite64: the plug-in writes each page with it)
 *          renameat unlinkat (the host renames and removes its files only
 *          through their directory's descriptor)
 *   KIND   only calls on this type of file are counted (and failed): reg,
 *          fifo, chr, dir, sock. The type is that of the descriptor (of the
 *          stream's descriptor for fclose, fflush and fseeko; of the file
 *          named, not followed, for renameat's source and unlinkat). Without
 *          it every call counts. Filtering keeps the counts stable: the host
 *          and the C library call close and write on many descriptors, but
 *          only the test's FIFO is a FIFO.
 *   N      the N-th counted call fails (1: the first); with "+" that one and
 *          every later one.
 *   ERRNO  EIO ENOSPC EDQUOT EOPNOTSUPP ENOSYS EMFILE ENFILE ENOMEM EACCES
 *          EPERM EXDEV EPIPE EBUSY EROFS EINVAL, or a number.
 *
 * Each rule counts the calls it matches on its own: "fallocate#1=EOPNOTSUPP
 * fallocate#2=EIO" fails the first call with one and the second with the
 * other. The first rule that fires for a call decides it.
 *
 * A failed call does what the system does then: fclose and close still
 * close (the descriptor is gone, as after a failed close on Linux); the
 * others do nothing and return the failure. Every other call goes through.
 *
 * TANDREL_FAULT_LOG: when set, a file each failed call is appended to, one
 * line "CALL N ERRNO" (N: the rule's count, ERRNO as written in the rule),
 * so that a test can check which faults it has caused.
 *
 * Only calls that reach the dynamic linker are seen: the C library's own
 * calls inside it (fclose's close, printf's write) are not counted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum Kind { kAnyKind, kRegular, kFifo, kCharacter, kDirectory, kSocket, kNotFound };

struct Rule {
  char call[16];
  enum Kind kind;
  long nth;
  int onward;
  int error;
  char errorName[16];
  long counted; /* atomic */
};

#define kMaxRules 16
static struct Rule g_rules[kMaxRules];
static int g_ruleCount = 0;

static const struct {
  const char* name;
  int value;
} kErrors[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOSYS", ENOSYS},
    {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"ENOMEM", ENOMEM}, {"EACCES", EACCES},         {"EPERM", EPERM},
    {"EXDEV", EXDEV},   {"EPIPE", EPIPE},   {"EBUSY", EBUSY},   {"EROFS", EROFS},           {"EINVAL", EINVAL},
};

static const struct {
  const char* name;
  enum Kind kind;
} kKinds[] = {{"reg", kRegular}, {"fifo", kFifo}, {"chr", kCharacter}, {"dir", kDirectory}, {"sock", kSocket}};

/* A rule that cannot be read is fatal: a test must not pass because its
 * fault was never armed. */
static void Refuse(const char* rule) {
  char line[256];
  const int length = snprintf(line, sizeof line, "output_fault_shim: cannot read the rule '%s'\n", rule);
  if (length > 0) (void)syscall(SYS_write, STDERR_FILENO, line, (size_t)length);
  _exit(125);
}

static void ParseRule(const char* text) {
  struct Rule* rule = &g_rules[g_ruleCount];
  memset(rule, 0, sizeof *rule);
  char call[16] = "";
  char kind[16] = "";
  char error[16] = "";
  char onward = '\0';
  const char* at = strchr(text, '@');
  int parsed = 0;
  if (at != NULL) {
    parsed = sscanf(text, "%15[a-z]@%15[a-z]#%ld%c", call, kind, &rule->nth, &onward);
    if (parsed < 3) Refuse(text);
  } else {
    parsed = sscanf(text, "%15[a-z]#%ld%c", call, &rule->nth, &onward);
    if (parsed < 2) Refuse(text);
  }
  const char* equals = strchr(text, '=');
  if (equals == NULL || sscanf(equals + 1, "%15[A-Z0-9]", error) != 1 || rule->nth < 1) Refuse(text);
  rule->onward = onward == '+';
  snprintf(rule->call, sizeof rule->call, "%s", call);
  snprintf(rule->errorName, sizeof rule->errorName, "%s", error);
  rule->kind = kAnyKind;
  if (kind[0] != '\0') {
    rule->kind = kNotFound;
    for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i) {
      if (strcmp(kind, kKinds[i].name) == 0) rule->kind = kKinds[i].kind;
    }
    if (rule->kind == kNotFound) Refuse(text);
  }
  rule->error = atoi(error);
  for (size_t i = 0; i < sizeof kErrors / sizeof kErrors[0]; ++i) {
    if (strcmp(error, kErrors[i].name) == 0) rule->error = kErrors[i].value;
  }
  if (rule->error <= 0) Refuse(text);
  ++g_ruleCount;
}

__attribute__((constructor)) static void ReadRules(void) {
  const char* rules = getenv("TANDREL_FAULTS");
  if (rules == NULL) return;
  char copy[1024];
  snprintf(copy, sizeof copy, "%s", rules);
  char* state = NULL;
  for (char* rule = strtok_r(copy, " ,", &state); rule != NULL; rule = strtok_r(NULL, " ,", &state)) {
    if (g_ruleCount == kMaxRules) Refuse(rule);
    ParseRule(rule);
  }
}

static enum Kind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return kRegular;
  if (S_ISFIFO(mode)) return kFifo;
  if (S_ISCHR(mode)) return kCharacter;
  if (S_ISDIR(mode)) return kDirectory;
  if (S_ISSOCK(mode)) return kSocket;
  return kNotFound;
}

static enum Kind KindOfDescriptor(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 ? KindOfMode(info.st_mode) : kNotFound;
}

static enum Kind KindOfName(int at, const char* name) {
  struct stat info;
  return fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? KindOfMode(info.st_mode) : kNotFound;
}

/* Straight to the system: the shim's own writing must not pass its write
 * and close. */
static void LogFault(const struct Rule* rule, long count) {
  const char* log = getenv("TANDREL_FAULT_LOG");
  if (log == NULL) return;
  char line[96];
  const int length = snprintf(line, sizeof line, "%s %ld %s\n", rule->call, count, rule->errorName);
  const long fd = syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || length <= 0) return;
  (void)syscall(SYS_write, (int)fd, line, (size_t)length);
  (void)syscall(SYS_close, (int)fd);
}

/* The errno the call is to fail with (each matching rule counts it), or 0. */
static int FaultFor(const char* call, enum Kind kind) {
  int error = 0;
  for (int i = 0; i < g_ruleCount; ++i) {
    struct Rule* rule = &g_rules[i];
    if (strcmp(rule->call, call) != 0 || (rule->kind != kAnyKind && rule->kind != kind)) continue;
    const long count = __atomic_add_fetch(&rule->counted, 1, __ATOMIC_SEQ_CST);
    if (error == 0 && (count == rule->nth || (rule->onward && count > rule->nth))) {
      error = rule->error;
      LogFault(rule, count);
    }
  }
  return error;
}

/* Whether any rule concerns call: the others pay for no fstat. */
static int Watched(const char* call) {
  for (int i = 0; i < g_ruleCount; ++i) {
    if (strcmp(g_rules[i].call, call) == 0) return 1;
  }
  return 0;
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

FILE* fdopen(int fd, const char* mode) {
  const int error = Watched("fdopen") ? FaultFor("fdopen", KindOfDescriptor(fd)) : 0;
  if (error != 0) {
    errno = error;
    return NULL;
  }
  return REAL("fdopen", FILE* (*)(int, const char*))(fd, mode);
}

int fclose(FILE* stream) {
  const int error = Watched("fclose") ? FaultFor("fclose", KindOfDescriptor(fileno(stream))) : 0;
  const int result = REAL("fclose", int (*)(FILE*))(stream);
  if (error == 0) return result;
  errno = error;
  return EOF;
}

int fflush(FILE* stream) {
  const int error = stream != NULL && Watched("fflush") ? FaultFor("fflush", KindOfDescriptor(fileno(stream))) : 0;
  if (error != 0) {
    errno = error;
    return EOF;
  }
  return REAL("fflush", int (*)(FILE*))(stream);
}

int fseeko(FILE* stream, off_t offset, int whence) {
  const int error = Watched("fseeko") ? FaultFor("fseeko", KindOfDescriptor(fileno(stream))) : 0;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return REAL("fseeko", int (*)(FILE*, off_t, int))(stream, offset, whence);
}

int ftruncate(int fd, off_t length) {
  const int error = Watched("ftruncate") ? FaultFor("ftruncate", KindOfDescriptor(fd)) : 0;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return REAL("ftruncate", int (*)(int, off_t))(fd, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  const int error = Watched("fallocate") ? FaultFor("fallocate", KindOfDescriptor(fd)) : 0;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return REAL("fallocate", int (*)(int, int, off_t, off_t))(fd, mode, offset, length);
}

int fsync(int fd) {
  const int error = Watched("fsync") ? FaultFor("fsync", KindOfDescriptor(fd)) : 0;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return REAL("fsync", int (*)(int))(fd);
}

int close(int fd) {
  const int error = Watched("close") ? FaultFor("close", KindOfDescriptor(fd)) : 0;
  const int result = REAL("close", int (*)(int))(fd);
  if (error == 0) return result;
  errno = error;
  return -1;
}

ssize_t write(int fd, const void* bytes, size_t count) {
  const int error = Watched("write") ? FaultFor("write", KindOfDescriptor(fd)) : 0;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return REAL("write", ssize_t (*)(int, const void*, size_t))(fd, bytes, count);
}

static ssize_t FailedOrPwrite(const char* real, int fd, const void* bytes, size_t count, off_t at) {
  const int error = Watched("pwrite") ? FaultFor("pwrite", KindOfDescriptor(fd)) : 0;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return REAL(real, ssize_t (*)(int, const void*, size_t, off_t))(fd, bytes, count, at);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
  return FailedOrPwrite("pwrite", fd, bytes, count, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t at) {
  return FailedOrPwrite("pwrite64", fd, bytes, count, at);
}

int renameat(int fromAt, const char* from, int toAt, const char* to) {
  const int error = Watched("renameat") ? FaultFor("renameat", KindOfName(fromAt, from)) : 0;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return REAL("renameat", int (*)(int, const char*, int, const char*))(fromAt, from, toAt, to);
}

int unlinkat(int at, const char* name, int flags) {
  const int error = Watched("unlinkat") ? FaultFor("unlinkat", KindOfName(at, name)) : 0;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return REAL("unlinkat", int (*)(int, const char*, int))(at, name, flags);
}
