// SPDX-License-Identifier: BSD-3-Clause
#include "output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "path_names.h"
#include "stream/utf8.h"

namespace tandrel::host {
namespace {

constexpr const char kOggExtension[] = ".ogg";
constexpr const char kTemporaryMark[] = ".tandrel-XXXXXX";
constexpr std::size_t kTemporaryExtra = 1 + sizeof kTemporaryMark - 1;  // the leading dot and the mark
constexpr std::size_t kFallbackNameMax = 255;


}  // namespace

std::string DefaultOutputFor(const std::string& input) { return WithExtension(input, kOggExtension); }

std::string ChooseOutput(const std::string& input, const std::string& requested) {
  if (requested.empty()) return DefaultOutputFor(input);
  struct stat info {};
  // Standard input has no name to give a file inside a directory.
  if (input != kStandardStream && ::stat(requested.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return JoinPath(requested, OggNameFor(input));
  }
  return requested;
}

std::string OggNameFor(const std::string& input) { return WithExtension(BaseName(input), kOggExtension); }

std::string CheckOutputDirectory(const std::string& directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) {
    return "the output directory '" + directory + "' does not exist (create it first)";
  }
  if (!S_ISDIR(info.st_mode)) return "the output directory '" + directory + "' is not a directory";
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    return "the output directory '" + directory + "' is not writable (" + std::strerror(errno) + ")";
  }
  return {};
}

std::string CreateDirectories(const std::string& directory, bool* created) {
  *created = false;
  struct stat info {};
  if (directory.empty() || ::stat(directory.c_str(), &info) == 0) return {};
  const std::string parent = DirectoryOf(directory.back() == '/' ? directory.substr(0, directory.size() - 1)
                                                                  : directory);
  bool parentCreated = false;
  if (parent != directory) {
    const std::string problem = CreateDirectories(parent, &parentCreated);
    if (!problem.empty()) return problem;
  }
  if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
    return "cannot create the directory '" + directory + "' (" + std::strerror(errno) + ")";
  }
  *created = true;
  return {};
}

bool NamesDirectory(const std::string& path) { return !path.empty() && path.back() == '/'; }

std::string ReserveTemporaryPath(const std::string& output, std::string* error) {
  const std::size_t nameStart = NameStart(output);
  const std::string directory = output.substr(0, nameStart);
  const long nameMax = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  const std::size_t limit = nameMax > 0 ? static_cast<std::size_t>(nameMax) : kFallbackNameMax;
  const std::size_t room = limit > kTemporaryExtra ? limit - kTemporaryExtra : 0;
  std::string name = output.substr(nameStart);
  name.resize(utf8::CutAtCharacter(name, room));
  const std::string pattern = directory + "." + name + kTemporaryMark;
  std::vector<char> chars(pattern.begin(), pattern.end());
  chars.push_back(0);
  const int fd = ::mkstemp(chars.data());
  if (fd < 0) {
    *error = "cannot create a file in '" + DirectoryOf(output) + "' (" + std::strerror(errno) + ")";
    return {};
  }
  ::close(fd);
  return std::string(chars.data());
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

long long FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

}  // namespace tandrel::host
