/* SPDX-License-Identifier: BSD-3-Clause */
/* Loaded with LD_PRELOAD into tandrel-host: appends each fsync and rename to
 * the file named by TANDREL_CALL_LOG ("fsync PATH", "rename FROM TO"), then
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

int fsync(int fd) {
  char link[64];
  char path[PATH_MAX] = "?";
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length > 0) path[length] = '\0';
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
