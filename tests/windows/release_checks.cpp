// SPDX-License-Identifier: BSD-3-Clause
#include "release_checks.h"

#include <cstdio>

namespace tandrel::wintest {
namespace {
// Prints each result, flushed at once so earlier lines survive a crash, and counts failures for
// the exit status.
int failures = 0;
}  // namespace

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

int FailureCount() { return failures; }

}  // namespace tandrel::wintest
