// SPDX-License-Identifier: BSD-3-Clause
// A host in a process of its own, for the tests that end or fault the
// process that calls the plug-in: it encodes one stream of MakeFrames(total,
// seed) at a preset in buffers of a fixed size.
//
//   tandrel_stream_host MODULE OUTPUT PRESET BUFFER_FRAMES TOTAL_FRAMES SEED [KILL_AT before|after]
//
// Prints one line per call, "init R SIZE", "write R SIZE" (SIZE: the
// output's size right after the call) and "close R", then "left-open N" (descriptors
// the stream left open). With KILL_AT the host ends itself with SIGKILL
// inside BRW_WriteBuffer, at the module's first write whose bytes cover the
// file offset KILL_AT: right before that write is made, or right after it
// returned. The kill lands there by construction: this program defines the
// C library's write functions, so the module's writes come here first (an
// executable's definitions come before a library's), and only writes made
// during a BRW_WriteBuffer call are watched. A run with KILL_AT that ends
// without the kill exits with 3.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reliability/open_descriptors.h"
#include "support/host.h"
#include "support/plugin_module.h"

namespace {

enum class KillWhen { kNever, kBefore, kAfter };

bool g_insideWriteBuffer = false;
KillWhen g_killWhen = KillWhen::kNever;
long long g_killAt = -1;

// Called for each write the process makes, with the file range it covers.
void BeforeWrite(long long start, std::size_t length) {
  if (!g_insideWriteBuffer || g_killWhen != KillWhen::kBefore) return;
  if (start <= g_killAt && g_killAt < start + static_cast<long long>(length)) ::raise(SIGKILL);
}

void AfterWrite(long long start, std::size_t length) {
  if (!g_insideWriteBuffer || g_killWhen != KillWhen::kAfter) return;
  if (start <= g_killAt && g_killAt < start + static_cast<long long>(length)) ::raise(SIGKILL);
}

long long Position(int fd) { return static_cast<long long>(::lseek(fd, 0, SEEK_CUR)); }

template <typename Function>
Function Real(const char* name) {
  void* symbol = ::dlsym(RTLD_NEXT, name);
  Function function;
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

std::size_t Total(const iovec* pieces, int count) {
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  return total;
}

long long FileSize(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* bytes, size_t length) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  const long long start = g_insideWriteBuffer ? Position(fd) : 0;
  BeforeWrite(start, length);
  const ssize_t written = real(fd, bytes, length);
  AfterWrite(start, length);
  return written;
}

ssize_t pwrite(int fd, const void* bytes, size_t length, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  BeforeWrite(offset, length);
  const ssize_t written = real(fd, bytes, length, offset);
  AfterWrite(offset, length);
  return written;
}

ssize_t pwrite64(int fd, const void* bytes, size_t length, off64_t offset) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  BeforeWrite(offset, length);
  const ssize_t written = real(fd, bytes, length, offset);
  AfterWrite(offset, length);
  return written;
}

ssize_t writev(int fd, const iovec* pieces, int count) {
  static const auto real = Real<ssize_t (*)(int, const iovec*, int)>("writev");
  const long long start = g_insideWriteBuffer ? Position(fd) : 0;
  BeforeWrite(start, Total(pieces, count));
  const ssize_t written = real(fd, pieces, count);
  AfterWrite(start, Total(pieces, count));
  return written;
}

ssize_t pwritev(int fd, const iovec* pieces, int count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev");
  BeforeWrite(offset, Total(pieces, count));
  const ssize_t written = real(fd, pieces, count, offset);
  AfterWrite(offset, Total(pieces, count));
  return written;
}

}  // extern "C"

int main(int argc, char** argv) {
  if (argc != 7 && argc != 9) {
    std::fprintf(stderr, "usage: %s MODULE OUTPUT PRESET BUFFER_FRAMES TOTAL_FRAMES SEED [KILL_AT before|after]\n",
                 argv[0]);
    return 2;
  }
  const char* output = argv[2];
  const auto preset = static_cast<std::int32_t>(std::atoi(argv[3]));
  const auto bufferFrames = static_cast<std::int32_t>(std::atoi(argv[4]));
  const auto totalFrames = static_cast<std::int32_t>(std::atoi(argv[5]));
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10));
  if (argc == 9) {
    g_killAt = std::atoll(argv[7]);
    g_killWhen = std::strcmp(argv[8], "before") == 0 ? KillWhen::kBefore : KillWhen::kAfter;
  }
  tandrel::test::PluginModule plugin(argv[1]);
  if (!plugin.error().empty()) {
    std::fprintf(stderr, "%s\n", plugin.error().c_str());
    return 2;
  }
  const std::vector<unsigned char> frames = tandrel::test::MakeFrames(totalFrames, seed);
  const TrackInfo track = tandrel::test::MakeTrack("Kill", "Tandrel", "Faults", 7);
  const int descriptorsBefore = tandrel::test::OpenDescriptorCount();

  BRW_StreamHandle handle = nullptr;
  const std::int32_t init = plugin.InitStream(output, 0, preset, 0, &track, &handle);
  std::printf("init %d %lld\n", init, FileSize(output));
  if (init == BRW_STREAM_OK) {
    for (std::int32_t done = 0; done < totalFrames; done += bufferFrames) {
      const std::int32_t count = std::min(bufferFrames, totalFrames - done);
      g_insideWriteBuffer = true;
      const std::int32_t result =
          plugin.WriteBuffer(&handle, count, frames.data() + static_cast<std::size_t>(done) * BRW_BYTES_PER_FRAME);
      g_insideWriteBuffer = false;
      std::printf("write %d %lld\n", result, FileSize(output));
    }
    std::printf("close %d\n", plugin.CloseStream(&handle));
  }
  std::printf("left-open %d\n", tandrel::test::OpenDescriptorCount() - descriptorsBefore);
  return g_killWhen == KillWhen::kNever ? 0 : 3;
}
