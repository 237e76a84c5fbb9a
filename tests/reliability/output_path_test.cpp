// SPDX-License-Identifier: BSD-3-Clause
// Output paths that cannot be created (the one table of them), and paths
// where something stands that no file may replace (a FIFO, a device node, a
// socket, a directory): the stream is refused with 1, the host's handle
// variable keeps its value, what stood at the path (or below the test's
// directory) is left as it was and nothing is held afterwards
// (no descriptor here; no memory, which LeakSanitizer checks when the child
// exits). Each case runs in a forked child, which gives up root for the
// cases about permissions.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "open_descriptors.h"
#include "support/child_process.h"
#include "support/host.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr std::size_t kLongPathBytes = 4200;  // past PATH_MAX (4096)
constexpr std::size_t kLongNameBytes = 256;   // past NAME_MAX (255)
constexpr mode_t kReadOnlyDirectory = 0555;
constexpr mode_t kTraversable = 0711;
constexpr mode_t kReadOnlyFile = 0444;
constexpr int kCannotDropPrivileges = 77;

struct PathCase {
  const char* name;
  // Prepares the directory and returns the path to give the plug-in.
  std::function<std::string(const TempDir&)> prepare;
  bool needsUnprivilegedUser;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

struct Outcome {
  std::int32_t result;
  std::int32_t handleKept;
  std::int32_t descriptorsLeft;
};

void MakeDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot create " + path);
  }
}

// Gives the owner back the right to delete what the read-only cases made.
void MakeRemovable(const TempDir& dir) {
  std::error_code ignored;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all, ignored);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path(), ignored)) {
    if (entry.is_directory(ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
  }
}

// Every name below dir, with its type and permission bits, in one sorted
// list: what a refused stream must leave as it found it.
std::vector<std::string> DirectoryContents(const TempDir& dir) {
  std::vector<std::string> entries;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path(), ignored)) {
    const std::filesystem::file_status status = entry.symlink_status(ignored);
    entries.push_back(entry.path().string() + " type " + std::to_string(static_cast<int>(status.type())) +
                      " mode " + std::to_string(static_cast<unsigned>(status.permissions())));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Root passes every permission check: become nobody, for good.
bool DropToUnprivilegedUser() {
  if (::geteuid() != 0) return true;
  const passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr && ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0 &&
         ::geteuid() != 0;
}

void InitAtPath(const std::string& path, bool unprivileged, int fd) {
  if (unprivileged && !DropToUnprivilegedUser()) std::_Exit(kCannotDropPrivileges);
  const PluginModule& plugin = Plugin();
  const TrackInfo track = MakeTrack("Nowhere", "Tandrel", "Paths", 0);
  const int descriptorsBefore = OpenDescriptorCount();
  auto* const untouched = reinterpret_cast<BRW_StreamHandle>(&fd);
  BRW_StreamHandle handle = untouched;
  Outcome outcome{};
  outcome.result = plugin.InitStream(path.c_str(), 0, 2, 0, &track, &handle);
  outcome.handleKept = handle == untouched;
  outcome.descriptorsLeft = OpenDescriptorCount() - descriptorsBefore;
  if (outcome.result == BRW_STREAM_OK) plugin.CloseStream(&handle);
  SendAll(fd, &outcome, sizeof outcome);
}

class UncreatableOutput : public ::testing::TestWithParam<PathCase> {};

// The child's report of a refused stream: result 1, the handle variable as
// it was, and no descriptor left open.
void ExpectRefusedHoldingNothing(const ChildOutcome& ended) {
  ASSERT_TRUE(ended.Clean()) << ended.Describe();
  ASSERT_EQ(ended.report.size(), sizeof(Outcome));
  Outcome outcome;
  std::memcpy(&outcome, ended.report.data(), sizeof outcome);
  EXPECT_EQ(outcome.result, BRW_STREAM_REFUSED);
  EXPECT_TRUE(outcome.handleKept) << "a refused stream changed the handle variable";
  EXPECT_EQ(outcome.descriptorsLeft, 0) << "a refused stream left a descriptor open";
}

TEST_P(UncreatableOutput, IsRefusedWithHandleUnchangedAndNothingHeld) {
  ASSERT_TRUE(Plugin().error().empty()) << Plugin().error();
  TempDir dir;
  const PathCase& c = GetParam();
  const std::string path = c.prepare(dir);
  const std::vector<std::string> before = DirectoryContents(dir);
  Child child([&](int fd) { InitAtPath(path, c.needsUnprivilegedUser, fd); });
  const ChildOutcome ended = child.Wait();
  EXPECT_EQ(before, DirectoryContents(dir)) << "a refused stream created, removed or changed something";
  MakeRemovable(dir);
  if (ended.exitedNormally && ended.exitCode == kCannotDropPrivileges) {
    GTEST_SKIP() << "cannot become an unprivileged user to test permissions";
  }
  ExpectRefusedHoldingNothing(ended);
}

std::string MissingDirectory(const TempDir& dir) { return dir.File("no-such-directory/out.ogg"); }

std::string DirectoryAtPath(const TempDir& dir) {
  MakeDirectory(dir.File("out.ogg"), 0755);
  return dir.File("out.ogg");
}

std::string FileAsDirectory(const TempDir& dir) {
  WriteFileBytes(dir.File("plain-file"), "not a directory");
  return dir.File("plain-file/out.ogg");
}

std::string PathPastPathMax(const TempDir& dir) {
  std::string path = dir.path();
  while (path.size() < kLongPathBytes) path += "/d";
  return path + "/out.ogg";
}

std::string NamePastNameMax(const TempDir& dir) { return dir.File(std::string(kLongNameBytes, 'n')); }

std::string EmptyPath(const TempDir&) { return ""; }

// A directory the unprivileged user may enter but not write to.
std::string ReadOnlyDirectory(const TempDir& dir) {
  ::chmod(dir.path().c_str(), kTraversable);
  MakeDirectory(dir.File("read-only"), kReadOnlyDirectory);
  return dir.File("read-only/out.ogg");
}

// A file that the unprivileged user may neither delete nor overwrite.
std::string UnreplaceableFile(const TempDir& dir) {
  ::chmod(dir.path().c_str(), kTraversable);
  MakeDirectory(dir.File("kept"), 0755);
  const std::string path = dir.File("kept/out.ogg");
  WriteFileBytes(path, "someone else's file");
  ::chmod(path.c_str(), kReadOnlyFile);
  ::chmod(dir.File("kept").c_str(), kReadOnlyDirectory);
  return path;
}

INSTANTIATE_TEST_SUITE_P(Paths, UncreatableOutput,
                         ::testing::Values(PathCase{"MissingDirectory", MissingDirectory, false},
                                           PathCase{"DirectoryAtPath", DirectoryAtPath, false},
                                           PathCase{"FileAsDirectory", FileAsDirectory, false},
                                           PathCase{"PathPastPathMax", PathPastPathMax, false},
                                           PathCase{"NamePastNameMax", NamePastNameMax, false},
                                           PathCase{"EmptyPath", EmptyPath, false},
                                           PathCase{"ReadOnlyDirectory", ReadOnlyDirectory, true},
                                           PathCase{"UnreplaceableFile", UnreplaceableFile, true}),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// Things at the path that are no file: a file must not take their place.
struct NodeCase {
  const char* name;
  std::function<bool(const std::string& path)> make;  // makes the node at path
  bool needsRoot;
};

void PrintTo(const NodeCase& c, std::ostream* out) { *out << c.name; }

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// A null device of the test's own: character device 1:3.
bool MakeNullDevice(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
}

bool MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);  // the socket's name stays in the directory
  return bound;
}

bool MakeDirectoryNode(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

class NodeAtPath : public ::testing::TestWithParam<NodeCase> {};

TEST_P(NodeAtPath, IsRefusedAndLeftAsItWas) {
  ASSERT_TRUE(Plugin().error().empty()) << Plugin().error();
  const NodeCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  TempDir dir;
  const std::string path = dir.File("out.ogg");
  ASSERT_TRUE(c.make(path)) << std::strerror(errno);
  struct stat before {};
  ASSERT_EQ(0, ::lstat(path.c_str(), &before));

  Child child([&](int fd) { InitAtPath(path, false, fd); });
  const ChildOutcome ended = child.Wait();
  ExpectRefusedHoldingNothing(ended);
  if (HasFatalFailure()) return;

  struct stat after {};
  ASSERT_EQ(0, ::lstat(path.c_str(), &after)) << "the node at the path was removed";
  EXPECT_EQ(before.st_mode, after.st_mode) << "the node at the path was replaced";
  EXPECT_EQ(before.st_ino, after.st_ino) << "the node at the path was replaced";
  EXPECT_EQ(before.st_rdev, after.st_rdev);
}

INSTANTIATE_TEST_SUITE_P(Nodes, NodeAtPath,
                         ::testing::Values(NodeCase{"Fifo", MakeFifo, false},
                                           NodeCase{"CharacterDevice", MakeNullDevice, true},
                                           NodeCase{"Socket", MakeSocket, false},
                                           NodeCase{"Directory", MakeDirectoryNode, false}),
                         [](const ::testing::TestParamInfo<NodeCase>& info) { return info.param.name; });

// The descriptor of an open stream's file, found by what it leads to; -1
// when none does.
int DescriptorOf(const std::string& path) {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = ::readdir(listing)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == path) found = std::atoi(entry->d_name);
  }
  ::closedir(listing);
  return found;
}

// A program the host starts while a stream is open does not inherit the
// stream's file.
TEST(OpenStream, ItsFileIsClosedInProgramsTheHostStarts) {
  ASSERT_TRUE(Plugin().error().empty()) << Plugin().error();
  TempDir dir;
  const std::string path = dir.File("open.ogg");
  Child child([&](int fd) {
    const TrackInfo track = MakeTrack("Open", "Tandrel", "Paths", 0);
    BRW_StreamHandle handle = nullptr;
    std::int32_t flags = -2;
    if (Plugin().InitStream(path.c_str(), 0, 2, 0, &track, &handle) == BRW_STREAM_OK) {
      const int descriptor = DescriptorOf(path);
      flags = descriptor < 0 ? -1 : ::fcntl(descriptor, F_GETFD);
      (void)Plugin().CloseStream(&handle);
    }
    SendAll(fd, &flags, sizeof flags);
  });
  const ChildOutcome ended = child.Wait();
  ASSERT_TRUE(ended.Clean()) << ended.Describe();
  ASSERT_EQ(ended.report.size(), sizeof(std::int32_t));
  std::int32_t flags = 0;
  std::memcpy(&flags, ended.report.data(), sizeof flags);
  ASSERT_GE(flags, 0) << (flags == -2 ? "the stream did not open" : "no descriptor leads to the file");
  EXPECT_NE(flags & FD_CLOEXEC, 0) << "the stream's descriptor would be inherited";
}

}  // namespace
}  // namespace tandrel::test
