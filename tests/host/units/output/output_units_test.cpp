// SPDX-License-Identifier: BSD-3-Clause
// The host's output side without a process in between: the hidden files of
// a run (their names, their lock, the removal of abandoned ones, a link put
// in their place), errno read before a message is built, the directories
// made for an output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "errno_changing_allocator.h"
#include "output/output_path.h"
#include "output/output_target.h"
#include "output/temporary_file.h"
#include "support/temp_dir.h"

namespace tandrel::host {
namespace {

using test::TempDir;

// Runs the output side against real files in temporary directories. The TemporaryFile tests share
// one order: Reserve picks the hidden name, the test stands in for the plug-in by replacing the
// file there, Adopt takes it over or refuses, and destruction removes an adopted file. Locks are
// probed from the same process through separate opens, which flock treats as rival holders. The
// class here disturbs errno for the length of a scope, exposing code that allocates before it has
// read the error.
class AllocationsChangeErrno {
 public:
  AllocationsChangeErrno() { test::SetAllocationsChangeErrno(true); }
  ~AllocationsChangeErrno() { test::SetAllocationsChangeErrno(false); }
};

TEST(SystemErrors, AreTakenBeforeTheMessageIsBuilt) {
  const TempDir dir;
  test::WriteFileBytes(dir.File("plain"), "a file");
  MaybeFailure missing;
  OutputTarget target;
  std::vector<std::string> made;
  MaybeFailure underFile;
  {
    // Covers just the two calls under test. Their results are declared outside the block so that
    // the checks run with allocations back to normal.
    const AllocationsChangeErrno pressure;
    // The long names outgrow the inline buffer of common string implementations, so building the
    // paths really allocates.
    missing = ResolveOutputTarget(dir.File("new-output-with-a-long-name.ogg"), &target);
    underFile = CreateDirectories(dir.File("plain/deeper-directory-name"), &made);
  }
  // A MaybeFailure tests true when it holds a failure, so EXPECT_FALSE means success here and in
  // the tests below.
  EXPECT_FALSE(missing) << "a missing output is the normal case: " << RenderFailure(*missing);
  EXPECT_FALSE(target.exists);
  ASSERT_TRUE(underFile);
  EXPECT_EQ(underFile->kind, FailureKind::kCreateDirectory);
  EXPECT_EQ(underFile->subject, dir.File("plain/deeper-directory-name"));
  // A regular file in the middle of a path gives ENOTDIR; ENOMEM here would mean that errno was
  // read only after an allocation.
  EXPECT_EQ(underFile->cause, ENOTDIR);
  EXPECT_TRUE(made.empty());
}

// What is wrong with an output directory, in the sentence the user reads.
TEST(OutputDirectory, NamesWhatIsWrongWithIt) {
  const TempDir dir;
  test::WriteFileBytes(dir.File("plain"), "a file");
  EXPECT_FALSE(CheckOutputDirectory(dir.path()));
  const MaybeFailure missing = CheckOutputDirectory(dir.File("missing"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(RenderFailure(*missing),
            "the output directory '" + dir.File("missing") + "' does not exist (create it first)");
  const MaybeFailure notDirectory = CheckOutputDirectory(dir.File("plain"));
  ASSERT_TRUE(notDirectory);
  EXPECT_EQ(RenderFailure(*notDirectory), "the output directory '" + dir.File("plain") + "' is not a directory");
}

TEST(CreatedDirectories, AreRemovedDeepestFirstWhileEmpty) {
  const TempDir dir;
  std::vector<std::string> made;
  ASSERT_FALSE(CreateDirectories(dir.File("a/b/c"), &made));
  // Parents come before children, and the temporary directory itself is absent because it already
  // existed.
  EXPECT_EQ(made, (std::vector<std::string>{dir.File("a"), dir.File("a/b"), dir.File("a/b/c")}));
  test::WriteFileBytes(dir.File("a/kept.txt"), "x");
  // Works through the list from its end: a/b/c goes first, which empties a/b, and a stays because
  // of kept.txt.
  RemoveCreatedDirectories(made);
  EXPECT_FALSE(test::FileExists(dir.File("a/b")));
  EXPECT_TRUE(test::FileExists(dir.File("a/kept.txt"))) << "a directory that holds anything stays";
}

TEST(TemporaryFileName, IsTheHiddenNameWithTheMarkAndSixCharacters) {
  struct Case {
    const char* name;
    bool matches;
  };
  // The second name has nothing between its leading dot and the mark and still matches. The
  // refused ones lack the leading dot, have five or seven characters after the mark, have a dash
  // among the six, put "stdin-" after the mark, or have no mark.
  const Case cases[] = {
      {".song.ogg.tandrel-a1B2c3", true},  {"..tandrel-abcdef", true},
      {"song.ogg.tandrel-a1B2c3", false},  {".song.ogg.tandrel-a1B2c", false},
      {".song.ogg.tandrel-a1B2c3d", false}, {".song.ogg.tandrel-a1B2-3", false},
      {".tandrel-stdin-a1B2c3", false},    {".song.ogg", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTemporaryFileName(c.name), c.matches) << c.name;
}

// What the plug-in does with the reserved name: clears it and creates its
// own file there.
void CreateAsThePlugInDoes(const std::string& path) {
  // O_EXCL below fails if the name is taken, so the reserved file must go first. What follows is a
  // new inode, which a lock on the reserved file would not cover.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "OggS", 4), 4);
  ::close(fd);
}

TEST(TemporaryFile, AdoptsThePlugInsFileLockedAndRemovesItAtTheEnd) {
  const TempDir dir;
  Failure error;
  std::string path;
  {
    // Lives in an inner block so that its destructor has run before the final check that the file
    // is gone.
    const std::unique_ptr<TemporaryFile> file = TemporaryFile::Reserve(dir.File("song.ogg"), &error);
    ASSERT_TRUE(file) << RenderFailure(error);
    path = file->path();
    // Skips the directory and the slash after it, since IsTemporaryFileName judges a bare name.
    EXPECT_TRUE(IsTemporaryFileName(path.substr(dir.path().size() + 1))) << path;
    // Not locked yet, but reserved: no other run may take it for abandoned.
    EXPECT_EQ(RemoveAbandonedTemporaryFiles(dir.path()), 0);
    EXPECT_TRUE(test::FileExists(path));
    CreateAsThePlugInDoes(path);
    ASSERT_FALSE(file->Adopt());
    EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_ACCMODE, O_RDWR) << "a hole can only be punched read-write";
    // A second open has its own lock ownership, so flock conflicts even within one process.
    // LOCK_NB makes the attempt fail at once instead of hanging the test.
    const int other = ::open(path.c_str(), O_RDONLY);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the run holds the file's lock";
    ::close(other);
    EXPECT_EQ(RemoveAbandonedTemporaryFiles(dir.path()), 0);
  }
  EXPECT_FALSE(test::FileExists(path));
}

// Once the plug-in's file is adopted its own lock guards it: the
// directory's shared lock is let go, and another run may clean up there.
TEST(TemporaryFile, LetsGoOfItsDirectoryOnceAdopted) {
  const TempDir dir;
  Failure error;
  const std::unique_ptr<TemporaryFile> file = TemporaryFile::Reserve(dir.File("song.ogg"), &error);
  ASSERT_TRUE(file) << RenderFailure(error);
  CreateAsThePlugInDoes(file->path());
  ASSERT_FALSE(file->Adopt());
  // The name fits the pattern and nobody holds a lock on it, so only a lock still held on the
  // directory could keep it from being removed.
  test::WriteFileBytes(dir.File(".old.ogg.tandrel-000001"), "abandoned by a run that was killed");
  EXPECT_EQ(RemoveAbandonedTemporaryFiles(dir.path()), 1);
  // Survives the same clean-up because of the lock on the file itself.
  EXPECT_TRUE(test::FileExists(file->path()));
}

TEST(TemporaryFile, NeverTakesOverALinkPutAtItsNameAndLeavesItAlone) {
  const TempDir dir;
  test::WriteFileBytes(dir.File("precious"), "the user's data");
  Failure error;
  std::string path;
  {
    const std::unique_ptr<TemporaryFile> file = TemporaryFile::Reserve(dir.File("song.ogg"), &error);
    ASSERT_TRUE(file) << RenderFailure(error);
    path = file->path();
    CreateAsThePlugInDoes(path);
    // symlink does not replace an existing name, so the plug-in's file has to go before the link
    // can take its place.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("precious").c_str(), path.c_str()), 0);
    const MaybeFailure refused = file->Adopt();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, FailureKind::kTakeOver);
    EXPECT_EQ(refused->subject, path);
    EXPECT_EQ(refused->reason, "a symbolic link stands there now; nothing was written through it");
    // A refused Adopt leaves no descriptor behind through which the link's target could be
    // written.
    EXPECT_EQ(file->fd(), -1);
  }
  struct stat info {};
  // Checked after the destructor has run. lstat looks at the link itself, where stat would report
  // on the file it points to.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "what another put there is left alone";
  EXPECT_EQ(test::ReadFileBytes(dir.File("precious")), "the user's data");
}

// What may stand at the hidden name when the plug-in's file is to be taken
// over, put there in its place: only this user's regular file is taken.
struct PlantedCase {
  // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, and must differ from case to case.
  const char* name;
  // A plain function pointer, which the lambdas below can convert to because they capture nothing.
  void (*plant)(const std::string& path);
  const char* reason;
};

// GoogleTest finds this by its name and signature, and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

class TemporaryFilePlanted : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(TemporaryFilePlanted, IsLeftAloneAndNotTakenOver) {
  const TempDir dir;
  Failure error;
  const std::unique_ptr<TemporaryFile> file = TemporaryFile::Reserve(dir.File("song.ogg"), &error);
  ASSERT_TRUE(file) << RenderFailure(error);
  const std::string path = file->path();
  CreateAsThePlugInDoes(path);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  GetParam().plant(path);
  // Remembers the inode so that the last check can tell the planted thing from a new one made
  // under the same name.
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);
  const MaybeFailure refused = file->Adopt();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, FailureKind::kTakeOver);
  EXPECT_EQ(refused->reason, GetParam().reason);
  EXPECT_EQ(file->fd(), -1);
  // Leaving a foreign file in place counts as success: Unlink reports no failure although the name
  // still exists.
  EXPECT_FALSE(file->Unlink()) << "what another put there is not removed";
  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

INSTANTIATE_TEST_SUITE_P(
    Things, TemporaryFilePlanted,
    ::testing::Values(
        PlantedCase{"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                    "something other than the plug-in's file stands there now; it was left alone"},
        PlantedCase{"another_users_file",
                    [](const std::string& path) {
                      // A regular file with the plug-in's opening bytes, so that ownership is what
                      // sets it apart.
                      test::WriteFileBytes(path, "OggS of another user");
                      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << "the tests run as root";
                    },
                    "the file there belongs to another user; it was left alone"}),
    [](const auto& info) { return std::string(info.param.name); });

// The hidden file's directory moved away after the reservation: the
// plug-in's file is made, taken over and removed in it all the same, and
// nothing appears at the directory's old name.
TEST(TemporaryFile, FollowsItsDirectoryWhenItIsMovedAway) {
  const TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("out").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("elsewhere").c_str(), 0755), 0);
  Failure error;
  {
    const std::unique_ptr<TemporaryFile> file = TemporaryFile::Reserve(dir.File("out/song.ogg"), &error);
    ASSERT_TRUE(file) << RenderFailure(error);
    ASSERT_EQ(::rename(dir.File("out").c_str(), dir.File("moved").c_str()), 0);
    // The old name now leads to another directory. Any step that went by the stored path would
    // leave its file in elsewhere, which must be empty at the end.
    ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("out").c_str()), 0);
    // path() keeps the name as it was reserved, while WhereNow() follows the directory to its new
    // place.
    EXPECT_EQ(file->path(), dir.File("out/" + file->name()));
    EXPECT_EQ(file->WhereNow(), dir.File("moved/" + file->name()));
    // Reaches the directory that was reserved in, whatever its name is now; file->path() would go
    // through the link into elsewhere.
    CreateAsThePlugInDoes(file->pathThroughDirectory());
    ASSERT_FALSE(file->Adopt());
    EXPECT_EQ(test::ReadFileBytes(dir.File("moved/" + file->name())), "OggS");
    EXPECT_FALSE(file->directory().StillAtItsPath());
  }
  // Empty only if the destructor, too, removed the file from the moved directory and not by its
  // old path.
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("moved")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("elsewhere")));
}

TEST(AbandonedTemporaryFiles, OnlyUnlockedRegularFilesOfTheNameAreRemoved) {
  const TempDir dir;
  test::WriteFileBytes(dir.File(".a.ogg.tandrel-000001"), "abandoned");
  test::WriteFileBytes(dir.File(".b.ogg.tandrel-000002"), "held by a run");
  test::WriteFileBytes(dir.File("c.ogg"), "an output");
  test::WriteFileBytes(dir.File("target"), "x");
  // The link's own name fits the pattern, so only its being a link protects it.
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File(".d.ogg.tandrel-000003").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File(".e.ogg.tandrel-000004").c_str(), 0755), 0);
  test::WriteFileBytes(dir.File(".f.ogg.tandrel-000005"), "another user's");
  ASSERT_EQ(::chown(dir.File(".f.ogg.tandrel-000005").c_str(), 65534, 65534), 0) << "the tests run as root";
  // The lock belongs to this open, so the descriptor must stay open until the checks are done.
  const int held = ::open(dir.File(".b.ogg.tandrel-000002").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // While a run is between reserving a name and locking its file, nothing goes.
  const int reserving = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  // A shared lock on the directory is enough to hold off the whole clean-up, even for the .a file
  // that nobody holds.
  ASSERT_EQ(::flock(reserving, LOCK_SH), 0);
  EXPECT_EQ(RemoveAbandonedTemporaryFiles(dir.path()), 0);
  EXPECT_TRUE(test::FileExists(dir.File(".a.ogg.tandrel-000001")));
  ::close(reserving);

  // Closing the descriptor released the directory, and the one file removed is .a: unlocked,
  // regular, this user's and fitting the pattern.
  EXPECT_EQ(RemoveAbandonedTemporaryFiles(dir.path()), 1);
  EXPECT_EQ(test::FileExists(dir.File(".a.ogg.tandrel-000001")), false);
  // Each survivor fails one condition: .b is locked, c.ogg and target do not fit the pattern, .e
  // is a directory and .f has another owner.
  for (const char* kept : {".b.ogg.tandrel-000002", "c.ogg", ".e.ogg.tandrel-000004", ".f.ogg.tandrel-000005", "target"}) {
    EXPECT_TRUE(test::FileExists(dir.File(kept))) << kept;
  }
  struct stat info {};
  EXPECT_EQ(::lstat(dir.File(".d.ogg.tandrel-000003").c_str(), &info), 0) << "a link is never removed";
  ::close(held);
}

}  // namespace
}  // namespace tandrel::host
