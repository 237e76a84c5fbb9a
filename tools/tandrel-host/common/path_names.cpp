// SPDX-License-Identifier: BSD-3-Clause
#include "common/path_names.h"

namespace tandrel::host {

// A path that ends in '/' gives its own length, so BaseName of "a/b/" is empty and DirectoryOf
// gives "a/b".
std::size_t NameStart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string BaseName(const std::string& path) { return path.substr(NameStart(path)); }

std::string Stem(const std::string& path) {
  std::string name = BaseName(path);
  const auto dot = name.find_last_of('.');
  // Only the last extension goes: "a.tar.gz" becomes "a.tar".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t nameStart = NameStart(path);
  if (nameStart == 0) return ".";
  // The sole '/' is at index 0 here; the general case below would give an empty text for "/a".
  if (nameStart == 1) return "/";
  return path.substr(0, nameStart - 1);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory + (directory.back() == '/' ? "" : "/") + name;
}

std::string WithExtension(const std::string& path, const std::string& extension) {
  const std::size_t nameStart = NameStart(path);
  const auto dot = path.find_last_of('.');
  // Also catches a dot in a directory's name: in "a.b/c" the dot is at 1 and the name starts at 4,
  // so the extension is added.
  if (dot == std::string::npos || dot <= nameStart) return path + extension;
  return path.substr(0, dot) + extension;
}

}  // namespace tandrel::host
