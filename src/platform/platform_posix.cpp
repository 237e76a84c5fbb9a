// SPDX-License-Identifier: BSD-3-Clause
// POSIX side of the platform layer. A message "box" is one line on standard
// error, caption then text; line feeds in the text are written as "\n" so that
// the line stays one line and the text can still be read back exactly.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"

namespace tandrel::platform {
namespace {

std::string OneLine(const char* caption, const char* text) {
  std::string line = caption;
  line += ": ";
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      line += "\\n";
    } else {
      line += *p;
    }
  }
  line += '\n';
  return line;
}

// Appends one code point below U+0100 as UTF-8.
void AppendLatin1(unsigned char byte, std::string* out) {
  if (byte < 0x80) {
    out->push_back(static_cast<char>(byte));
  } else {
    out->push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out->push_back(static_cast<char>(0x80 | (byte & 0x3F)));
  }
}

// Owns one iconv descriptor for the length of a conversion.
class Converter {
 public:
  Converter() : cd_(::iconv_open("UTF-8", "WINDOWS-1252")) {}
  ~Converter() {
    if (valid()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

int ShowMessage(void* /*owner*/, const char* text, const char* caption, MessageStyle /*style*/) {
  try {
    const std::string line = OneLine(caption, text);
    if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size()) return 0;
    return std::fflush(stderr) == 0 ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool ClearPathForNewFile(const char* path) {
  struct stat standing {};
  // Nothing there, or nothing that can be looked at: the creation decides.
  if (::lstat(path, &standing) != 0) return true;
  if (!S_ISREG(standing.st_mode) && !S_ISLNK(standing.st_mode)) return false;
  (void)::unlink(path);
  return true;
}

std::FILE* CreateNewFile(const char* path) {
  // O_EXCL fails on anything at the path, a link too (even one that leads
  // nowhere); O_NOFOLLOW says the same for the last component on its own.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  constexpr mode_t kMode = 0666;  // less the umask, as fopen creates files
  int fd = -1;
  do {
    fd = ::open(path, kFlags, kMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) (void)::close(fd);
  return file;
}

bool FileLength(std::FILE* file, std::uint64_t* length) {
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || info.st_size < 0) return false;
  *length = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool CutFileTo(std::FILE* file, std::uint64_t length) {
  const auto offset = static_cast<off_t>(length);
  if (offset < 0 || static_cast<std::uint64_t>(offset) != length) return false;
  // The seek first: should the stream still hold bytes, it writes them
  // (or, failing, drops them), and the cut then removes what they added.
  if (::fseeko(file, offset, SEEK_SET) != 0 && ::fseeko(file, offset, SEEK_SET) != 0) return false;
  std::clearerr(file);
  int rc = 0;
  do {
    rc = ::ftruncate(::fileno(file), offset);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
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

bool AnsiToUtf8(const char* text, std::size_t length, std::string* utf8) {
  try {
    utf8->clear();
    utf8->reserve(length * 3);
    Converter converter;
    if (!converter.valid()) {
      // No converter: the Latin-1 range is still a sound reading.
      for (std::size_t i = 0; i < length; ++i) AppendLatin1(static_cast<unsigned char>(text[i]), utf8);
      return true;
    }
    char* in = const_cast<char*>(text);
    std::size_t inLeft = length;
    char chunk[256];
    while (inLeft > 0) {
      char* out = chunk;
      std::size_t outLeft = sizeof chunk;
      const std::size_t rc = ::iconv(converter.get(), &in, &inLeft, &out, &outLeft);
      utf8->append(chunk, static_cast<std::size_t>(out - chunk));
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
        // The five bytes that Windows-1252 leaves undefined map to the code
        // point of the same value, as the Windows converter does.
        AppendLatin1(static_cast<unsigned char>(*in), utf8);
        ++in;
        --inLeft;
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace tandrel::platform
