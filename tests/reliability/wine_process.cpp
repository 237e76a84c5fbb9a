// SPDX-License-Identifier: BSD-3-Clause
#include "wine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace tandrel::test {
namespace {

constexpr int kExecFailed = 127;

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void WriteLineTo(int fd) {
  const char newline = '\n';
  while (::write(fd, &newline, 1) < 0 && errno == EINTR) {
  }
}

// The Wine loader that runs a program of arch in its own process: "wine"
// hands a 64-bit program to a process of its own (through start.exe), out
// of reach of the limit set here, so x86_64 takes the 64-bit loader itself.
std::string WineLoader(const std::string& arch) {
  if (arch == "x86_64") {
    for (const std::string& loader : {FindOnPath("wine64"), std::string("/usr/lib/wine/wine64"),
                                      std::string("/usr/lib/x86_64-linux-gnu/wine/wine64")}) {
      if (!loader.empty() && ::access(loader.c_str(), X_OK) == 0) return loader;
    }
  }
  return FindOnPath("wine");
}

// The first argument of process pid, as Wine shows it (the program's path).
std::string ProgramOf(pid_t pid) {
  const std::string bytes = ReadFileBytes("/proc/" + std::to_string(pid) + "/cmdline");
  return bytes.substr(0, bytes.find('\0'));
}

// Starts the prefix's server and services once, from here: without a limit
// and with nothing of this program open. A server or service that the first
// limited host started would keep its limit (and fail under it), and would
// hold that host's output pipe open for as long as it runs.
void BringUpWine(const std::string& prefix) {
  static std::mutex mutex;
  static std::set<std::string> up;
  const std::lock_guard<std::mutex> lock(mutex);
  if (!up.insert(prefix).second) return;
  std::string command = "wineserver -p; wine cmd /c exit";
  if (!prefix.empty()) command = "export WINEPREFIX='" + prefix + "'; " + command;
  (void)std::system(("(" + command + ") </dev/null >/dev/null 2>&1").c_str());
}

}  // namespace

std::string FindWineBuild(const std::string& arch, WineBuild* build) {
  const char* dir = std::getenv("TANDREL_WINE_BUILD_DIR");
  if (dir == nullptr || *dir == '\0') {
    return "TANDREL_WINE_BUILD_DIR is not set (scripts/test-windows runs these cases)";
  }
  build->arch = arch;
  build->host = std::string(dir) + "/" + arch + "/tandrel-win-fault-host.exe";
  build->dll = std::string(dir) + "/" + arch + "/TandrelPlugIn.dll";
  for (const std::string& file : {build->host, build->dll}) {
    if (!FileExists(file)) return file + " is missing (build it with scripts/build-windows)";
  }
  build->loader = WineLoader(arch);
  if (build->loader.empty()) return "wine is not installed";
  return "";
}

std::string WinePath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string WineRun::Describe() const {
  std::string text = exitedNormally ? "the Wine host exited with " + std::to_string(exitCode)
                                    : "the Wine host was killed by signal " + std::to_string(signal);
  text += "; it printed:";
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

namespace {

WineRun RunWineHostOnce(const WineBuild& build, const std::string& job, const std::vector<std::string>& args,
                        const WineOptions& options) {
  // Everything the child needs is made before the fork.
  BringUpWine(options.prefix);
  // A Windows path makes the loader run the program in this very process
  // (a Unix path goes through start.exe), so the limit can be lifted here.
  std::vector<std::string> argv = {build.loader, WinePath(build.host), job, WinePath(build.dll)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!options.prefix.empty() && std::strncmp(*e, "WINEPREFIX=", 11) == 0) continue;
    if (!options.locale.empty() && (std::strncmp(*e, "LC_", 3) == 0 || std::strncmp(*e, "LANG=", 5) == 0 ||
                                    std::strncmp(*e, "LOCPATH=", 8) == 0)) {
      continue;
    }
    envp.emplace_back(*e);
  }
  if (!options.prefix.empty()) envp.push_back("WINEPREFIX=" + options.prefix);
  if (!options.locale.empty()) envp.push_back("LC_ALL=" + options.locale);
  if (!options.localeDir.empty()) envp.push_back("LOCPATH=" + options.localeDir);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envpPointers = Pointers(envp);
  const rlimit limit{options.fileSizeLimit, options.liftOnRequest ? RLIM_INFINITY : options.fileSizeLimit};

  int output[2];
  int input[2];
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot create pipes for Wine");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork for Wine");
  if (pid == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);  // Wine's and the host's complaints go with the report
    ::close(input[0]);
    ::close(input[1]);
    ::close(output[0]);
    ::close(output[1]);
    ::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kExecFailed);
    ::execve(argvPointers[0], argvPointers.data(), envpPointers.data());
    ::_exit(kExecFailed);
  }
  ::close(input[0]);
  ::close(output[1]);

  WineRun run;
  std::FILE* lines = ::fdopen(output[0], "r");
  char buffer[4096];
  while (lines != nullptr && std::fgets(buffer, sizeof buffer, lines) != nullptr) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (options.liftOnRequest && line == "lift") {
      const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      if (ProgramOf(pid) != argv[1]) {
        run.lines.push_back("(the limit cannot be lifted: process " + std::to_string(pid) + " runs " +
                            ProgramOf(pid) + ")");
      } else if (::prlimit(pid, RLIMIT_FSIZE, &none, nullptr) != 0) {
        run.lines.push_back("(the limit could not be lifted)");
      }
      WriteLineTo(input[1]);
    }
    run.lines.push_back(line);
  }
  if (lines != nullptr) std::fclose(lines);
  ::close(input[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitedNormally = WIFEXITED(status);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

}  // namespace

// Wine's loader was seen to exit with 1 before the program ran, printing
// nothing at all, while many hosts started at once on a loaded machine.
// Every failure of the host prints a line, so a failed run that printed
// nothing never reached it, and wrote nothing: that run is started again,
// once.
WineRun RunWineHost(const WineBuild& build, const std::string& job, const std::vector<std::string>& args,
                    const WineOptions& options) {
  WineRun run = RunWineHostOnce(build, job, args, options);
  if (!run.Clean() && run.exitedNormally && run.lines.empty()) run = RunWineHostOnce(build, job, args, options);
  return run;
}

void ForEachWineJob(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::size_t parallel = std::max(1u, std::thread::hardware_concurrency());
  if (const char* jobs = std::getenv("TANDREL_WINE_JOBS")) parallel = std::max(1, std::atoi(jobs));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < std::min(parallel, count); ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) job(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace tandrel::test
