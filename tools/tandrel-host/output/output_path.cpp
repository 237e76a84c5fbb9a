// SPDX-License-Identifier: BSD-3-Clause
#include "output/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/descriptor_copy.h"
#include "common/path_names.h"

namespace tandrel::host {
namespace {

// Works out the names of output files and prepares the directories that hold them. The naming
// functions only edit strings, except that ChooseOutput asks the file system whether the request
// is a directory. CreateDirectories records what it made in a list, and RemoveCreatedDirectories
// undoes exactly that list, relying on its order.
constexpr const char kOggExtension[] = ".ogg";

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

MaybeFailure CheckOutputDirectory(const std::string& directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) {
    Failure missing = MakeFailure(FailureKind::kOutputDirectoryMissing, directory);
    missing.reason = "create it first";
    return missing;
  }
  if (!S_ISDIR(info.st_mode)) return MakeFailure(FailureKind::kOutputDirectoryNotADirectory, directory);
  // Making an entry in a directory takes both write and search permission.
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    const int cause = errno;
    return MakeFailure(FailureKind::kOutputDirectoryNotWritable, directory, cause);
  }
  return {};
}

MaybeFailure CreateDirectories(const std::string& directory, std::vector<std::string>* created) {
  struct stat info {};
  // The recursion climbs until it meets something that exists, whatever its type.
  if (directory.empty() || ::stat(directory.c_str(), &info) == 0) return {};
  const std::string parent = DirectoryOf(directory.back() == '/' ? directory.substr(0, directory.size() - 1)
                                                                  : directory);
  // A name that is its own parent would otherwise recurse without end.
  if (parent != directory) {
    MaybeFailure problem = CreateDirectories(parent, created);
    if (problem) return problem;
  }
  if (::mkdir(directory.c_str(), 0777) != 0) {
    const int cause = errno;
    // Left out of the list, so the cleanup never removes another program's directory.
    if (cause == EEXIST) return {};  // made by someone else meanwhile
    return MakeFailure(FailureKind::kCreateDirectory, directory, cause);
  }
  // Added after the recursion returns: for "a/b/c" with only "a" present, the list gets "a/b",
  // then "a/b/c".
  created->push_back(directory);
  return {};
}

bool NamesDirectory(const std::string& path) { return !path.empty() && path.back() == '/'; }

void RemoveCreatedDirectories(const std::vector<std::string>& created) {
  // Backwards, since a parent can only be removed once its child is gone.
  for (auto directory = created.rbegin(); directory != created.rend(); ++directory) {
    if (::rmdir(directory->c_str()) != 0) return;  // not empty: it holds something, so do its parents
  }
}

}  // namespace tandrel::host
