/* SPDX-License-Identifier: BSD-3-Clause */
/* Loaded with LD_PRELOAD into tandrel-host: appends each fsync and rename to
 * the file named by TANDREL_CALL_LOG ("fsync PATH", "rename FROM TO"; a
 * renameat's names under the paths of its directories' descriptors), then
 * makes the real call, so that a test can see the order of the two. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void LogLine(const char* line) {
  const char* log = getenv("TANDREL_CALL_LOG");
  if (log == NULL) return;
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, strlen(line));
  (void)ignored;
  close(fd);
}

/* The path the descriptor fd is open on, "?" when unknown. */
static void PathOf(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, size - 1);
  if (length > 0) {
    path[length] = '\0';
  } else {
    snprintf(path, size, "?");
  }
}

int fsync(int fd) {
  char path[PATH_MAX];
  PathOf(fd, path, sizeof path);
  char line[PATH_MAX + 16];
  snprintf(line, sizeof line, "fsync %s\n", path);
  LogLine(line);
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}

int rename(const char* from, const char* to) {
  char line[2 * PATH_MAX + 16];
  snprintf(line, sizeof line, "rename %s %s\n", from, to);
  LogLine(line);
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  return real(from, to);
}

/* name under the directory of descriptor at (or as it is, when absolute). */
static void Under(int at, const char* name, char* path, size_t size) {
  if (name[0] == '/' || at == AT_FDCWD) {
    snprintf(path, size, "%s", name);
    return;
  }
  char directory[PATH_MAX];
  PathOf(at, directory, sizeof directory);
  snprintf(path, size, "%s/%s", directory, name);
}

int renameat(int fromAt, const char* from, int toAt, const char* to) {
  char fromPath[PATH_MAX + NAME_MAX + 2];
  char toPath[PATH_MAX + NAME_MAX + 2];
  Under(fromAt, from, fromPath, sizeof fromPath);
  Under(toAt, to, toPath, sizeof toPath);
  char line[sizeof fromPath + sizeof toPath + 16];
  snprintf(line, sizeof line, "rename %s %s\n", fromPath, toPath);
  LogLine(line);
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  return real(fromAt, from, toAt, to);
}
