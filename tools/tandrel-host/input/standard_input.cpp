// SPDX-License-Identifier: BSD-3-Clause
#include "standard_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "descriptor_copy.h"
#include "input_length.h"

namespace tandrel::host {
namespace {

constexpr std::size_t kPeekBytes = 4096;  // enough for the headers looked at before reading
constexpr std::size_t kWantedBytes = 64;  // a header's mark, a WAV's data size, an Ogg file's first packet
constexpr auto kPeekRetry = std::chrono::milliseconds(5);

// The first bytes waiting in the pipe (at least kWantedBytes unless the
// writer is gone), left in it: tee copies them into a
// scratch pipe without consuming them. False when fd is not a pipe.
bool PeekPipe(int fd, std::string* magic) {
  int scratch[2];
  if (::pipe2(scratch, O_CLOEXEC) != 0) return false;
  bool isPipe = true;
  while (true) {
    const ssize_t copied = ::tee(fd, scratch[1], kPeekBytes, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0) {
      isPipe = false;
      break;
    }
    std::vector<char> bytes(static_cast<std::size_t>(copied));
    const ssize_t got = copied > 0 ? ::read(scratch[0], bytes.data(), bytes.size()) : 0;
    magic->assign(bytes.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (copied == 0 || static_cast<std::size_t>(copied) >= kWantedBytes) break;
    // Fewer bytes than a header: wait for more unless the writer is gone.
    pollfd state{fd, POLLIN, 0};
    if (::poll(&state, 1, 0) > 0 && (state.revents & POLLHUP) != 0) break;
    std::this_thread::sleep_for(kPeekRetry);
  }
  ::close(scratch[0]);
  ::close(scratch[1]);
  return isPipe;
}

bool StartsWith(const std::string& bytes, const char* mark, std::size_t at = 0) {
  const std::size_t length = std::strlen(mark);
  return bytes.size() >= at + length && bytes.compare(at, length, mark) == 0;
}

// Formats whose headers are read from a pipe without seeking. A WAV or AU
// header whose data size is 0 is kept in a file first: only there can the
// samples after it be counted and read past the size it gives.
bool ReadableAsItArrives(const std::string& magic) {
  const bool sized = (StartsWith(magic, "RIFF") && StartsWith(magic, "WAVE", 8)) || StartsWith(magic, ".snd");
  if (sized) return !FindDataChunk(magic).sizeZero;
  return StartsWith(magic, "dns.") || StartsWith(magic, "OggS");
}

std::string EmptyInput(const std::string& name) {
  return name + " is empty: no audio reached it (pipe a file in, or name the file)";
}

bool Spool(int source, const std::string& name, StandardInput* input, std::string* error) {
  const std::string directory = TemporaryDirectory();
  std::string pattern = directory + "/.tandrel-stdin-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot keep " + name + " in '" + directory + "' while it is read (" + ErrnoText() + ")";
    return false;
  }
  ::unlink(pattern.c_str());  // the open descriptor keeps the data; no name is left to clean up
  off_t size = -1;
  if (CopyAll(source, fd) != CopyResult::kDone || (size = ::lseek(fd, 0, SEEK_CUR)) < 0 ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    *error = "cannot keep " + name + " in '" + directory + "' while it is read (" + ErrnoText() +
             "; is the disk full?)";
    ::close(fd);
    return false;
  }
  if (size == 0) {
    *error = EmptyInput(name);
    ::close(fd);
    return false;
  }
  input->fd = fd;
  input->ownsFd = true;
  return true;
}

}  // namespace

bool OpenStandardInput(StandardInput* input, std::string* error) {
  *input = StandardInput{};
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0) {
    *error = "cannot read standard input (" + ErrnoText() + ")";
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    if (info.st_size == 0) {
      *error = EmptyInput("standard input");
      return false;
    }
    input->fd = STDIN_FILENO;
    return true;
  }
  if (::isatty(STDIN_FILENO) == 1) {
    *error =
        "standard input is a terminal; pipe the audio in (cat song.wav | tandrel-host encode - "
        "song.ogg) or name the file";
    return false;
  }
  return OpenPipeInput(STDIN_FILENO, "standard input", input, error);
}

bool OpenPipeInput(int fd, const std::string& name, StandardInput* input, std::string* error) {
  *input = StandardInput{};
  std::string magic;
  if (PeekPipe(fd, &magic)) {
    if (magic.empty()) {  // the writer went away without a byte
      *error = EmptyInput(name);
      return false;
    }
    if (ReadableAsItArrives(magic)) {
      input->fd = fd;
      input->fromPipe = true;
      input->head = magic;
      return true;
    }
  }
  return Spool(fd, name, input, error);
}

}  // namespace tandrel::host
