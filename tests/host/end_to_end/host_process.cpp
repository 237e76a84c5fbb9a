// SPDX-License-Identifier: BSD-3-Clause
#include "host_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <stdexcept>
#include <thread>

#include "plugin_loader.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {

// The program and the plug-in it loads, copied into a directory of their own
// that every user may enter, for a host run as nobody: the build tree may lie
// below a directory that only its owner may enter (a checkout in a private
// mktemp -d directory), and nobody could not start the program there. The
// copy loads the plug-in that lies beside it, as an installed host does.
class ReachableCopy {
 public:
  ReachableCopy() {
    namespace fs = std::filesystem;
    fs::copy_file(TANDREL_HOST_PATH, Program());
    fs::copy_file(PluginModule::DefaultPath(), dir_.File(loader::ModuleFileName()));
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  }
  std::string Program() const { return dir_.File("tandrel-host"); }

 private:
  TempDir dir_;
};

namespace {

constexpr int kExecFailed = 127;

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

// Standard input for the child: the file itself, or the read end of a pipe
// whose write end (*feedFd) the caller fills; -1 for none.
int OpenStandardInput(const HostSetup& setup, int* feedFd) {
  *feedFd = -1;
  if (setup.stdinFile.empty() && !setup.feedStandardInput) return -1;
  if (!setup.stdinThroughPipe) return open(setup.stdinFile.c_str(), O_RDONLY);
  int in[2];
  if (pipe(in) != 0) throw std::runtime_error("pipe failed");
  *feedFd = in[1];
  return in[0];
}

// A child that could not become nobody or start the program says so on its
// standard error, with async-signal-safe calls only, and exits 127.
[[noreturn]] void ExecFailed(const char* what) {
  const char* parts[] = {"test: ", what, " failed in the child\n"};
  for (const char* part : parts) {
    const ssize_t ignored = write(STDERR_FILENO, part, std::char_traits<char>::length(part));
    (void)ignored;
  }
  _exit(kExecFailed);
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const HostSetup& setup, int* inFd,
            int* outFd, int* errFd) {
  int out[2];
  int err[2];
  if (setup.stdoutOnTerminal) {
    if (openpty(&out[0], &out[1], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  } else if (pipe(out) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const int childIn = OpenStandardInput(setup, inFd);
  if (setup.stderrOnTerminal) {
    if (openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  } else if (pipe(err) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // Looked up before the fork: the child of a threaded process may only make
  // async-signal-safe calls.
  const passwd* nobody = setup.asNobody ? getpwnam("nobody") : nullptr;
  if (setup.asNobody && nobody == nullptr) throw std::runtime_error("there is no user nobody");
  const uid_t nobodyUser = nobody != nullptr ? nobody->pw_uid : 0;
  const gid_t nobodyGroup = nobody != nullptr ? nobody->pw_gid : 0;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    if (childIn >= 0) {
      dup2(childIn, STDIN_FILENO);
      close(childIn);
      if (*inFd >= 0) close(*inFd);
    } else {
      const int devNull = open("/dev/null", O_RDONLY);
      if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    }
    if (!setup.temporaryDirectory.empty()) setenv("TMPDIR", setup.temporaryDirectory.c_str(), 1);
    // As a shell starts a program in the foreground, whatever the test runner
    // ignores (a background job ignores SIGINT and SIGQUIT); then what the case asks.
    for (const int reset : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(reset, SIG_DFL);
    for (const int ignored : setup.ignoredSignals) signal(ignored, SIG_IGN);
    for (const auto& [name, value] : setup.environment) setenv(name.c_str(), value.c_str(), 1);
    if (setup.asNobody &&
        (setgroups(0, nullptr) != 0 || setgid(nobodyGroup) != 0 || setuid(nobodyUser) != 0)) {
      ExecFailed("becoming nobody");
    }
    const rlimit noCore{0, 0};  // a host ended by SIGQUIT leaves no core file in the test's directory
    setrlimit(RLIMIT_CORE, &noCore);
    if (setup.fileSizeLimit >= 0) {
      if (setup.ignoreFileSizeSignal) signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (setup.openFileLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(setup.openFileLimit), static_cast<rlim_t>(setup.openFileLimit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (setup.addressSpaceLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(setup.addressSpaceLimit), static_cast<rlim_t>(setup.addressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(pointers[0], pointers.data());
    ExecFailed(pointers[0]);
  }
  close(out[1]);
  close(err[1]);
  if (childIn >= 0) close(childIn);
  if (setup.closedStandardOutput) {
    close(out[0]);
    out[0] = -1;
  }
  *outFd = out[0];
  *errFd = err[0];
  return pid;
}

// Writes the file to fd and closes it; a reader that stops early ends it.
void Feed(int fd, const std::string& file) {
  if (fd < 0) return;
  const int source = open(file.c_str(), O_RDONLY);
  char buffer[1 << 16];
  ssize_t got = 0;
  while (source >= 0 && (got = read(source, buffer, sizeof buffer)) > 0) {
    if (write(fd, buffer, static_cast<std::size_t>(got)) != got) break;
  }
  if (source >= 0) close(source);
  close(fd);
}

// Reads both pipes to their end, without letting either fill up. A
// pseudo-terminal's end reads as EIO once the child is gone.
void Drain(int outFd, int errFd, std::string* out, std::string* err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open = (outFd >= 0) + (errFd >= 0);
  char buffer[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

HostRun RunHost(const std::vector<std::string>& args, const HostSetup& setup) {
  int inFd = -1;
  int outFd = -1;
  int errFd = -1;
  signal(SIGPIPE, SIG_IGN);  // a host that stops reading its input must not end the test
  const std::unique_ptr<ReachableCopy> copy = setup.asNobody ? std::make_unique<ReachableCopy>() : nullptr;
  const pid_t pid = Spawn(copy ? copy->Program() : TANDREL_HOST_PATH, args, setup, &inFd, &outFd, &errFd);
  std::thread feeder(Feed, inFd, setup.stdinFile);
  HostRun run;
  Drain(outFd, errFd, &run.out, &run.err);
  feeder.join();
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitStatus = ExitStatusOf(status);
  return run;
}

RunningHost::RunningHost(const std::vector<std::string>& args, const HostSetup& setup) {
  signal(SIGPIPE, SIG_IGN);  // a host that stops reading its input must not end the test
  if (setup.asNobody) copy_ = std::make_unique<ReachableCopy>();
  pid_ = Spawn(copy_ ? copy_->Program() : TANDREL_HOST_PATH, args, setup, &inFd_, &outFd_, &errFd_);
  if (inFd_ >= 0 && !setup.feedStandardInput) {
    close(inFd_);  // the host gets no input
    inFd_ = -1;
  }
}

RunningHost::~RunningHost() {
  if (!waited_) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

void RunningHost::Signal(int signal) { kill(pid_, signal); }

bool RunningHost::OutputWaiting() {
  pollfd state{outFd_, POLLIN, 0};
  return poll(&state, 1, 0) > 0 && (state.revents & POLLIN) != 0;
}

std::string RunningHost::ReadWaitingOutput() {
  std::string bytes;
  char buffer[1 << 16];
  while (OutputWaiting()) {
    const ssize_t got = read(outFd_, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

bool RunningHost::StillRunning() {
  if (waited_) return false;
  const pid_t done = waitpid(pid_, &status_, WNOHANG);
  if (done == pid_) waited_ = true;
  return !waited_;
}

bool RunningHost::WriteInput(const std::string& bytes) {
  std::size_t done = 0;
  while (inFd_ >= 0 && done < bytes.size()) {
    const ssize_t wrote = write(inFd_, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return inFd_ >= 0;
}

bool RunningHost::WaitForErrorText(const std::string& text, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buffer[4096];
  while (errSeen_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd state{errFd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&state, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t got = read(errFd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    errSeen_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool RunningHost::HasOpenForReading(const std::string& path) const {
  const std::string proc = "/proc/" + std::to_string(pid_);
  for (const std::string& fd : ListDirectory(proc + "/fd")) {
    char target[PATH_MAX];
    const ssize_t length = readlink((proc + "/fd/" + fd).c_str(), target, sizeof target - 1);
    if (length <= 0 || std::string(target, static_cast<std::size_t>(length)) != path) continue;
    // Read-only: between fork and exec the child holds the test's own descriptors.
    std::ifstream info(proc + "/fdinfo/" + fd);
    std::string field;
    long flags = -1;
    while (info >> field) {
      if (field == "flags:" && info >> std::oct >> flags) break;
    }
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return true;
  }
  return false;
}

HostRun RunningHost::Wait() {
  HostRun run;
  run.err = errSeen_;
  if (inFd_ >= 0) close(inFd_);  // the end of the input, if the host still reads
  inFd_ = -1;
  Drain(outFd_, errFd_, &run.out, &run.err);
  if (!waited_) waitpid(pid_, &status_, 0);
  waited_ = true;
  run.exitStatus = ExitStatusOf(status_);
  return run;
}

bool CanRunAsNobody() { return geteuid() == 0 && getpwnam("nobody") != nullptr; }

std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tandrel::test
