// SPDX-License-Identifier: BSD-3-Clause
#include "commands/batch_plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/descriptor_copy.h"
#include "common/owned_descriptor.h"
#include "common/path_names.h"
#include "common/standard_stream.h"
#include "input/audio_signature.h"
#include "output/output_path.h"

namespace tandrel::host {
namespace {

// Turns command-line arguments into the tracks of a batch, reads lists of names, and words what
// was passed over. PlanBatch hands each argument to a Planner, which either adds it as a track or
// walks it depth first, judging regular files by their content. The Planner writes tracks, folders
// and counts straight into the caller's BatchPlan, so they add up over the arguments. The first
// folder or entry that cannot be read ends the planning, and its failure is passed up through the
// recursion.
bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// The names in directory, in byte order; false with errno set when it cannot be read.
bool NamesIn(const std::string& directory, std::vector<std::string>* names) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
  if (!listing) return false;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared before each call so that a value left by other work is not taken for a read error.
  errno = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
    errno = 0;
  }
  if (errno != 0) return false;
  std::sort(names->begin(), names->end());
  return true;
}

bool IsAudioFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer should a FIFO stand at path by now; Walk
  // asks only about what it saw as a regular file.
  const OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return true;  // taken, so that opening it tells why it cannot be read
  return LooksLikeAudio(file.Get());
}

// Modification time in nanoseconds, or -1 when nothing stands at path.
long long ModifiedAt(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// Lives for one PlanBatch call and does not own the plan, which must outlive it.
class Planner {
 public:
  Planner(std::string outputDirectory, bool update, BatchPlan* plan)
      : outputDirectory_(std::move(outputDirectory)), update_(update), plan_(plan) {}

  // below: the folder below the output directory the track goes to ("" for none).
  void AddFile(const std::string& input, const std::string& below) {
    const std::string name = below.empty() ? OggNameFor(input) : JoinPath(below, OggNameFor(input));
    BatchTrack track{input, JoinPath(outputDirectory_, name), name};
    // Without update this stays -1, so the test below never passes and the track is planned.
    const long long output = update_ ? ModifiedAt(track.output) : -1;
    const long long source = ModifiedAt(input);
    // Equal times count as up to date: an output at 2000 ns passes over a source at 2000, but not
    // one at 2001. An input that cannot be looked up (-1) is still planned.
    if (output >= 0 && source >= 0 && output >= source) {
      ++plan_->upToDate;
      return;
    }
    plan_->tracks.push_back(std::move(track));
  }

  // Walks directory, whose files go to below (a folder below the output
  // directory, "" for the output directory itself).
  MaybeFailure Walk(const std::string& directory, const std::string& below) {
    std::vector<std::string> names;
    if (!NamesIn(directory, &names)) {
      const int cause = errno;
      return MakeFailure(FailureKind::kRead, directory, cause);
    }
    bool folderNeeded = false;
    for (const std::string& name : names) {
      const std::string path = JoinPath(directory, name);
      if (IsHidden(name)) {
        ++plan_->hidden;
        continue;
      }
      struct stat standing {};
      // lstat looks at the entry itself, so that a link can be told from what it leads to; target
      // then describes the far end of a link.
      if (::lstat(path.c_str(), &standing) != 0) {
        const int cause = errno;
        return MakeFailure(FailureKind::kRead, path, cause);
      }
      struct stat target = standing;
      if (S_ISLNK(standing.st_mode) && ::stat(path.c_str(), &target) != 0) {
        ++plan_->notAudio;  // a link that leads nowhere
        continue;
      }
      if (S_ISDIR(target.st_mode)) {
        // Links to folders are not followed, so a link back to a parent cannot make the walk
        // endless.
        if (S_ISLNK(standing.st_mode)) {
          ++plan_->links;
          continue;
        }
        MaybeFailure unread = Walk(path, below.empty() ? name : JoinPath(below, name));
        if (unread) return unread;
        continue;
      }
      // The type is tested first, so devices, sockets and FIFOs are never opened.
      if (!S_ISREG(target.st_mode) || !IsAudioFile(path)) {
        ++plan_->notAudio;
        continue;
      }
      // The folder is listed once, at its first audio file, even if that track proves up to date.
      // One without audio files of its own is not listed: with audio only in A/B, A/B is listed
      // and A is not.
      if (!folderNeeded && !below.empty()) plan_->directories.push_back(JoinPath(outputDirectory_, below));
      folderNeeded = true;
      AddFile(path, below);
    }
    return {};
  }

 private:
  std::string outputDirectory_;
  bool update_;
  BatchPlan* plan_;
};

// "3 files that are not audio"
std::string Counted(int count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// On failure the plan keeps what was gathered so far, so the caller must not use it.
MaybeFailure PlanBatch(const std::vector<std::string>& arguments, const std::string& outputDirectory, bool update,
                       BatchPlan* plan) {
  Planner planner(outputDirectory, update, plan);
  for (const std::string& argument : arguments) {
    struct stat standing {};
    // stat follows links, so a link to a folder named as an argument is walked, unlike one met
    // inside a walk.
    if (argument != kStandardStream && ::stat(argument.c_str(), &standing) == 0 && S_ISDIR(standing.st_mode)) {
      MaybeFailure unread = planner.Walk(argument, "");
      if (unread) return unread;
      continue;
    }
    // Anything else is a track, and fails when it is opened if it is none.
    planner.AddFile(argument, "");
  }
  // Parents before the folders in them, each once.
  std::sort(plan->directories.begin(), plan->directories.end());
  // std::unique drops only equal neighbours, so it relies on the sort. Duplicates arise when two
  // arguments each hold a folder of the same name.
  plan->directories.erase(std::unique(plan->directories.begin(), plan->directories.end()), plan->directories.end());
  return {};
}

// Names are appended after those already there, with no trimming of blanks.
MaybeFailure ReadNameList(const std::string& list, bool nulSeparated, std::vector<std::string>* names) {
  // Standard input stays open; a named list is closed when it is read.
  const OwnedDescriptor named(list == kStandardStream ? -1 : ::open(list.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = list == kStandardStream ? STDIN_FILENO : named.Get();
  if (fd < 0) {
    const int cause = errno;
    return MakeFailure(FailureKind::kRead, list, cause);
  }
  // The whole list is gathered before it is split, so a name that spans two reads stays in one
  // piece.
  std::string text;
  char chunk[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int cause = errno;
      return MakeFailure(FailureKind::kRead, list, cause);
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  const char separator = nulSeparated ? '\0' : '\n';
  std::size_t start = 0;
  // For "a\n\nb" (size 4), start runs 0, 2, 3 and gives "a", an empty name that is dropped, and
  // "b"; end is then 4 and start 5, which ends the loop. A last name needs no separator after it.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    if (!name.empty()) names->push_back(std::move(name));
    start = end + 1;
  }
  return {};
}

// Tracks that are up to date are left out here; NotePlan tells them in a note of their own.
std::string PassedOverLine(const BatchPlan& plan) {
  std::vector<std::string> parts;
  if (plan.notAudio > 0) parts.push_back(Counted(plan.notAudio, "file that is not audio", "files that are not audio"));
  if (plan.hidden > 0) parts.push_back(Counted(plan.hidden, "hidden file or folder", "hidden files or folders"));
  if (plan.links > 0) parts.push_back(Counted(plan.links, "link to a folder", "links to folders"));
  if (parts.empty()) return {};
  std::string line = "passed over ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Only the last part is joined with "and": three parts read "A, B and C", two read "A and B".
    if (i > 0) line += i + 1 == parts.size() ? " and " : ", ";
    line += parts[i];
  }
  return line;
}

}  // namespace tandrel::host
