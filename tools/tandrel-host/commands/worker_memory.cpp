// SPDX-License-Identifier: BSD-3-Clause
#include "commands/worker_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>

namespace tandrel::host {

// Caps malloc's arenas and the default thread stack to suit the soft RLIMIT_AS, so it must run
// before the workers start. A 1 GiB limit gives 1 GiB / 256 MiB = 4 arenas.
void FitWorkersToAddressSpace() {
  rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::max<rlim_t>(1, limit.rlim_cur / kAddressSpacePerPool)));
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return;
  if (::pthread_attr_setstacksize(&attributes, kLimitedWorkerStack) == 0) {
    (void)::pthread_setattr_default_np(&attributes);
  }
  ::pthread_attr_destroy(&attributes);
}

}  // namespace tandrel::host
