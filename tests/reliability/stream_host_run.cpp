// SPDX-License-Identifier: BSD-3-Clause
#include "reliability/stream_host_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/plugin_module.h"

namespace tandrel::test {
namespace {

// Does not return: it either becomes the host or throws. The host's standard output is reportFd,
// so its printed lines are the report that Parse reads.
[[noreturn]] void ExecHost(const StreamHostJob& job, int reportFd) {
  if (::dup2(reportFd, STDOUT_FILENO) < 0) throw std::runtime_error("dup2");
  for (const auto& [name, value] : job.environment) ::setenv(name.c_str(), value.c_str(), 1);
  if (job.withoutStandardInput) ::close(STDIN_FILENO);
  ::signal(SIGXFSZ, SIG_IGN);  // kept across exec
  // Soft and hard limit are equal. With SIGXFSZ ignored, a write past the limit fails with EFBIG
  // instead of ending the host.
  const rlimit limit{job.fileSizeLimit, job.fileSizeLimit};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit");
  std::vector<std::string> args = {TANDREL_STREAM_HOST_PATH,          PluginModule::DefaultPath(),
                                   job.output,                        std::to_string(job.preset),
                                   std::to_string(job.bufferFrames),  std::to_string(job.totalFrames),
                                   std::to_string(job.seed)};
  // Both arguments or neither: the host accepts an argc of 7 or 9 only.
  if (job.killAt >= 0) {
    args.push_back(std::to_string(job.killAt));
    args.push_back(job.killBefore ? "before" : "after");
  }
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here on.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  throw std::runtime_error("execv");
}

StreamHostRun Parse(const ChildOutcome& outcome) {
  StreamHostRun run;
  run.outcome = outcome;
  std::istringstream lines(outcome.report);
  std::string line;
  while (std::getline(lines, line)) {
    int result = 0;
    long long size = -1;
    // A line counts only when all its fields convert: "write 0 512" gives {0, 512}, "close 0"
    // gives {0, -1}, and a "write 0" cut short adds no call.
    if (std::sscanf(line.c_str(), "init %d %lld", &result, &size) == 2 ||
        std::sscanf(line.c_str(), "write %d %lld", &result, &size) == 2 ||
        std::sscanf(line.c_str(), "close %d", &result) == 1) {
      run.calls.push_back({result, size});
    } else {
      std::sscanf(line.c_str(), "left-open %d", &run.leftOpen);
    }
  }
  return run;
}

}  // namespace

StreamHostRun RunStreamHost(const StreamHostJob& job) { return RunStreamHosts({job}).front(); }

std::vector<StreamHostRun> RunStreamHosts(const std::vector<StreamHostJob>& jobs) {
  std::vector<StreamHostRun> runs;
  // hardware_concurrency() may return 0, and a step of 0 would keep the loop below from advancing.
  const std::size_t parallel = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t first = 0; first < jobs.size(); first += parallel) {
    std::vector<Child> children;
    for (std::size_t i = first; i < std::min(jobs.size(), first + parallel); ++i) {
      const StreamHostJob& job = jobs[i];
      children.emplace_back([&job](int fd) { ExecHost(job, fd); });
    }
    // Waiting in starting order keeps runs[i] the result of jobs[i]. The next batch starts once
    // this one has ended: 10 jobs on 4 cores run as 4, 4 and 2.
    for (Child& child : children) runs.push_back(Parse(child.Wait()));
  }
  return runs;
}

}  // namespace tandrel::test
