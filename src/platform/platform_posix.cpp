// SPDX-License-Identifier: BSD-3-Clause
// POSIX side of the platform layer. A message "box" is one line on standard
// error, caption then text; line feeds in the text are written as "\n" so that
// the line stays one line and the text can still be read back exactly. Host
// text is read as Windows-1252 (text/utf8.h has the table).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "text/utf8.h"

namespace tandrel::platform {
namespace {

// The line is gathered here and written in one piece when it fits (every
// message of the plug-in does), else piece by piece under the stream's lock.
constexpr std::size_t kMessageChunk = 1024;

class MessageLine {
 public:
  explicit MessageLine(std::FILE* stream) : stream_(stream) { ::flockfile(stream_); }
  ~MessageLine() { ::funlockfile(stream_); }
  MessageLine(const MessageLine&) = delete;
  MessageLine& operator=(const MessageLine&) = delete;

  void Add(char byte) {
    if (used_ == sizeof chunk_) WriteChunk();
    chunk_[used_++] = byte;
  }
  void Add(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) Add(*p);
  }
  // Writes what is gathered; true when every byte of the line got out.
  bool Finish() {
    WriteChunk();
    return ok_ && std::fflush(stream_) == 0;
  }

 private:
  void WriteChunk() {
    if (std::fwrite(chunk_, 1, used_, stream_) != used_) ok_ = false;
    used_ = 0;
  }

  std::FILE* stream_;
  char chunk_[kMessageChunk];
  std::size_t used_ = 0;
  bool ok_ = true;
};

// The module's value per thread. In the static thread-local area, which the
// C library keeps room in for modules loaded later: reaching it needs no
// call into the dynamic loader, and the module needs no library but the C
// library.
#if defined(__ELF__)
#define TANDREL_STATIC_TLS __attribute__((tls_model("initial-exec")))
#else
#define TANDREL_STATIC_TLS
#endif
thread_local void* tThreadValue TANDREL_STATIC_TLS = nullptr;

}  // namespace

void* ThreadValue() { return tThreadValue; }

bool SetThreadValue(void* value) {
  tThreadValue = value;
  return true;
}

int ShowMessage(void* /*owner*/, const char* text, const char* caption, MessageStyle /*style*/) {
  MessageLine line(stderr);
  line.Add(caption);
  line.Add(": ");
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      line.Add("\\n");
    } else {
      line.Add(*p);
    }
  }
  line.Add('\n');
  return line.Finish() ? 1 : 0;
}

SystemPath::SystemPath(const char* hostPath) : path_(hostPath) {}

SystemPath::~SystemPath() = default;

bool ClearPathForNewFile(const SystemPath& systemPath) {
  const auto* path = static_cast<const char*>(systemPath.path());
  struct stat standing {};
  // Nothing there, or nothing that can be looked at: the creation decides.
  if (::lstat(path, &standing) != 0) return true;
  if (!S_ISREG(standing.st_mode) && !S_ISLNK(standing.st_mode)) return false;
  (void)::unlink(path);
  return true;
}

FileHandle CreateNewFile(const SystemPath& systemPath) {
  const auto* path = static_cast<const char*>(systemPath.path());
  // O_EXCL fails on anything at the path, a link too (even one that leads
  // nowhere); O_NOFOLLOW says the same for the last component on its own.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  constexpr mode_t kMode = 0666;  // less the umask, as fopen creates files
  int fd = -1;
  do {
    fd = ::open(path, kFlags, kMode);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kNoFile : fd;
}

bool WriteAt(FileHandle file, std::uint64_t offset, const void* bytes, std::size_t length) {
  auto position = static_cast<off_t>(offset);
  if (position < 0 || static_cast<std::uint64_t>(position) != offset) return false;
  // The system takes the whole range in one write unless it runs out of
  // room (a full disk, a file-size limit) part way. Then the rest is
  // written after it, as the C library does: that write fails and leaves
  // in errno why, which the host may report.
  const auto* next = static_cast<const unsigned char*>(bytes);
  std::size_t left = length;
  while (left > 0) {
    const ssize_t written = ::pwrite(static_cast<int>(file), next, left, position);
    // A signal that comes before any byte is written leaves nothing to join.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    left -= static_cast<std::size_t>(written);
    position += written;
  }
  return true;
}

bool CutFileTo(FileHandle file, std::uint64_t length) {
  const auto offset = static_cast<off_t>(length);
  if (offset < 0 || static_cast<std::uint64_t>(offset) != length) return false;
  int rc = 0;
  do {
    rc = ::ftruncate(static_cast<int>(file), offset);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool CloseFile(FileHandle file) {
  // The descriptor is gone whatever close answers; an interrupted close is
  // not repeated (the number may already belong to another file).
  return ::close(static_cast<int>(file)) == 0;
}

void DeleteFileAtPath(const SystemPath& path) { (void)::unlink(static_cast<const char*>(path.path())); }

void PrintText(char* dest, std::size_t capacity, const char* text) {
  (void)std::snprintf(dest, capacity, "%s", text);
}

void CopyText(char* dest, std::size_t capacity, const char* text) {
  const std::size_t length = ::strnlen(text, capacity - 1);
  std::memcpy(dest, text, length);
  dest[length] = '\0';
}

bool AnsiToUtf8(const char* text, std::size_t length, char* utf8, std::size_t capacity, std::size_t* written) {
  if (length > kMaxAnsiText) return false;
  std::size_t used = 0;
  for (std::size_t i = 0; i < length; ++i) {
    char bytes[3];
    const std::size_t count = utf8::EncodeUtf8(utf8::Windows1252CodePoint(static_cast<unsigned char>(text[i])), bytes);
    if (capacity - used < count) return false;
    std::memcpy(utf8 + used, bytes, count);
    used += count;
  }
  *written = used;
  return true;
}

}  // namespace tandrel::platform
