/* SPDX-License-Identifier: BSD-3-Clause */
// Runs tandrel_stream_host (stream_host.cpp) in a child process and reads
// what it printed.
#pragma once

#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace tandrel::test {

struct StreamHostJob {
  std::string output;
  std::int32_t preset = 0;
  std::int32_t bufferFrames = 4410;
  std::int32_t totalFrames = 0;
  std::uint32_t seed = 1;
  long long killAt = -1;  // with killBefore: where the host kills itself (see stream_host.cpp)
  bool killBefore = false;
  std::vector<std::pair<std::string, std::string>> environment;  // added to the host's
  rlim_t fileSizeLimit = RLIM_INFINITY;                          // RLIMIT_FSIZE, SIGXFSZ ignored
  bool withoutStandardInput = false;  // descriptor 0 closed, so that the output may get it
};

struct StreamHostCall {
  std::int32_t result;
  long long fileSize;  // the output's size right after the call (-1: none; close: not measured)
};

struct StreamHostRun {
  ChildOutcome outcome;
  std::vector<StreamHostCall> calls;  // init, each write, close
  int leftOpen = -1;                  // descriptors the stream left open; -1 when not reported
};

StreamHostRun RunStreamHost(const StreamHostJob& job);

// Runs the jobs, as many at once as there are cores.
std::vector<StreamHostRun> RunStreamHosts(const std::vector<StreamHostJob>& jobs);

}  // namespace tandrel::test
