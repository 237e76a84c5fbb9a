/* SPDX-License-Identifier: BSD-3-Clause */
/* Loaded with LD_PRELOAD into tandrel-host: lets the first
 * TANDREL_THREADS_ALLOWED calls of pthread_create through (none when it is
 * 0) and fails every later one with EAGAIN, as a system out of threads or of
 * room for their stacks does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

typedef int (*CreateFn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static int g_created = 0;

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  const char* allowed = getenv("TANDREL_THREADS_ALLOWED");
  if (allowed != NULL && __atomic_fetch_add(&g_created, 1, __ATOMIC_SEQ_CST) >= atoi(allowed)) return EAGAIN;
  CreateFn real = (CreateFn)dlsym(RTLD_NEXT, "pthread_create");
  return real(thread, attributes, start, argument);
}
