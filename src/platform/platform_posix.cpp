// SPDX-License-Identifier: BSD-3-Clause
// POSIX side of the platform layer. A message "box" is one line on standard
// error, caption then text; line feeds in the text are written as "\n" so that
// the line stays one line and the text can still be read back exactly. Host
// text is read as Windows-1252, converted by the table below.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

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

// Windows-1252's bytes 0x80 to 0x9F; the five it leaves undefined map to the
// code point of the same value, as the Windows converter does. Every other
// byte is the code point of its value.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::uint16_t Windows1252CodePoint(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
}

// The UTF-8 bytes of a code point below U+10000; returns their count.
std::size_t EncodeUtf8(std::uint16_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 3;
}

}  // namespace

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

bool ClearPathForNewFile(const char* path) {
  struct stat standing {};
  // Nothing there, or nothing that can be looked at: the creation decides.
  if (::lstat(path, &standing) != 0) return true;
  if (!S_ISREG(standing.st_mode) && !S_ISLNK(standing.st_mode)) return false;
  (void)::unlink(path);
  return true;
}

FileHandle CreateNewFile(const char* path) {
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

void DeleteFileAtPath(const char* path) { (void)::unlink(path); }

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
    const std::size_t count = EncodeUtf8(Windows1252CodePoint(static_cast<unsigned char>(text[i])), bytes);
    if (capacity - used < count) return false;
    std::memcpy(utf8 + used, bytes, count);
    used += count;
  }
  *written = used;
  return true;
}

}  // namespace tandrel::platform
