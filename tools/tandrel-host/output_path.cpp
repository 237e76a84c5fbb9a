/*
 * Derives output names from input names and does the small file system jobs around them: checking
 * a directory, comparing files, reserving a temporary name, removing and measuring. The name
 * functions share NameStart and work on the text alone, except that ChooseOutput asks whether the
 * request is a directory. ReserveTemporaryPath leaves a real file behind, which its caller has to
 * rename or remove.
 */
#include "output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tandrel::host {
namespace {

constexpr const char kOggExtension[] = ".ogg";
constexpr const char kTemporaryMark[] = ".tandrel-XXXXXX";

std::size_t NameStart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string ReplaceExtension(const std::string& path) {
  const std::size_t nameStart = NameStart(path);
  const auto dot = path.find_last_of('.');
  // The dot must lie past the name's first character: ".hidden" becomes ".hidden.ogg", and "a.b/c"
  // becomes "a.b/c.ogg".
  if (dot == std::string::npos || dot <= nameStart) return path + kOggExtension;
  return path.substr(0, dot) + kOggExtension;
}

}  // namespace

std::string DefaultOutputFor(const std::string& input) { return ReplaceExtension(input); }

std::string ChooseOutput(const std::string& input, const std::string& requested) {
  if (requested.empty()) return DefaultOutputFor(input);
  struct stat info {};
  // Standard input has no name to give a file inside a directory.
  if (input != kStandardStream && ::stat(requested.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    // OggNameFor drops the input's own directory: "in/b.wav" with the request "out" gives
    // "out/b.ogg".
    return requested + (requested.back() == '/' ? "" : "/") + OggNameFor(input);
  }
  return requested;
}

std::string OggNameFor(const std::string& input) { return ReplaceExtension(input.substr(NameStart(input))); }

std::string DirectoryOf(const std::string& path) {
  const std::size_t nameStart = NameStart(path);
  if (nameStart == 0) return ".";
  if (nameStart == 1) return "/";
  return path.substr(0, nameStart - 1);
}

std::string CheckOutputDirectory(const std::string& directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) {
    return "the output directory '" + directory + "' does not exist (create it first)";
  }
  if (!S_ISDIR(info.st_mode)) return "the output directory '" + directory + "' is not a directory";
  // Creating an entry takes both write and search permission on the directory.
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    return "the output directory '" + directory + "' is not writable (" + std::strerror(errno) + ")";
  }
  return {};
}

// stat follows links, so a symbolic or hard link to the same file counts as equal. If either path
// cannot be examined, the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string ReserveTemporaryPath(const std::string& output, std::string* error) {
  const std::size_t nameStart = NameStart(output);
  const std::string pattern = output.substr(0, nameStart) + "." + output.substr(nameStart) + kTemporaryMark;
  // mkstemp overwrites the X's in place, so it needs a writable buffer that ends in a null
  // character.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot create a file in '" + DirectoryOf(output) + "' (" + std::strerror(errno) + ")";
    return {};
  }
  ::close(fd);
  // The empty file stays on disk after the close and keeps the name taken.
  return std::string(name.data());
}

// errno is read only after unlink has failed; a name that was already gone counts as success.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// An empty file also gives 0, so the result alone does not tell it from a failure.
long long FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

}  // namespace tandrel::host
