/* SPDX-License-Identifier: BSD-3-Clause */
/* Makes each call the fault shim can fail, on a file named DIR/NAME, and
 * prints one line per call, "CALL RESULT ERRNO" (ERRNO 0 when the call
 * succeeded), and "released CALL 0|1" after a failed close or fclose (1: the
 * descriptor is gone all the same). fault_shim_test.cpp runs it under the
 * shim.
 *
 *   tandrel-fault-shim-probe DIR NAME */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void Report(const char* call, int failed) { printf("%s %d %d\n", call, failed ? -1 : 0, failed ? errno : 0); }

static void Released(const char* call, int fd) { printf("released %s %d\n", call, fcntl(fd, F_GETFD) < 0); }

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  char path[4096], renamed[4096];
  snprintf(path, sizeof path, "%s/%s", argv[1], argv[2]);
  snprintf(renamed, sizeof renamed, "%s/%s.renamed", argv[1], argv[2]);
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 3;
  /* On a copy of the descriptor, which fclose then closes. */
  FILE* stream = fdopen(dup(fd), "w");
  Report("fdopen", stream == NULL);
  if (stream == NULL) stream = fdopen(dup(fd), "w"); /* the tests fail only the first fdopen */
  if (stream == NULL) return 4;
  fputs("bytes", stream);
  Report("fflush", fflush(stream) != 0);
  Report("fseeko", fseeko(stream, 1, SEEK_SET) != 0);
  const int streamFd = fileno(stream);
  const int fcloseFailed = fclose(stream) != 0;
  Report("fclose", fcloseFailed);
  if (fcloseFailed) Released("fclose", streamFd);
  Report("ftruncate", ftruncate(fd, 2) != 0);
  Report("ftruncate", ftruncate(fd, 1) != 0);
  Report("fallocate", fallocate(fd, 0, 0, 4096) != 0);
  Report("pwrite", pwrite(fd, "x", 1, 0) != 1);
  const int closeFailed = close(fd) != 0;
  Report("close", closeFailed);
  if (closeFailed) Released("close", fd);
  fd = open(path, O_RDONLY);
  const int secondCloseFailed = close(fd) != 0;
  Report("close", secondCloseFailed);
  if (secondCloseFailed) Released("close", fd);
  Report("rename", rename(path, renamed) != 0);
  Report("unlinkat", unlinkat(AT_FDCWD, access(renamed, F_OK) == 0 ? renamed : path, 0) != 0);
  return 0;
}
