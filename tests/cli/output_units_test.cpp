// SPDX-License-Identifier: BSD-3-Clause
// The host's output side without a process in between: the hidden files of
// a run (their names, their lock, the removal of abandoned ones, a link put
// in their place), errno read before a message is built, the directories
// made for an output, and oggenc's rates in terms of the presets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "errno_changing_allocator.h"
#include "oggenc_rates.h"
#include "output_path.h"
#include "output_target.h"
#include "support/temp_dir.h"
#include "temporary_file.h"
#include "track_queue.h"
#include "worker_memory.h"

namespace tandrel::host {
namespace {

using test::TempDir;

// Switches the disturbance on for one scope only, so that the test framework's own allocations run
// undisturbed as soon as the block is left.
class AllocationsChangeErrno {
 public:
  AllocationsChangeErrno() { test::SetAllocationsChangeErrno(true); }
  ~AllocationsChangeErrno() { test::SetAllocationsChangeErrno(false); }
};

TEST(SystemErrors, AreTakenBeforeTheMessageIsBuilt) {
  const TempDir dir;
  // A regular file used as a directory in a path makes the system report ENOTDIR, a value that can
  // be told from whatever an allocation leaves behind.
  test::WriteFileBytes(dir.File("plain"), "a file");
  MaybeFailure missing;
  OutputTarget target;
  std::vector<std::string> made;
  MaybeFailure underFile;
  {
    const AllocationsChangeErrno pressure;
    // The long names make the strings allocate, so errno changes as soon as a message or path is
    // built; a value read after that would be wrong.
    missing = ResolveOutputTarget(dir.File("new-output-with-a-long-name.ogg"), &target);
    underFile = CreateDirectories(dir.File("plain/deeper-directory-name"), &made);
  }
  // The absence of the file is recognised by errno as well, so a late read would turn this normal
  // case into a failure.
  EXPECT_FALSE(missing) << "a missing output is the normal case: " << RenderFailure(*missing);
  EXPECT_FALSE(target.exists);
  ASSERT_TRUE(underFile);
  EXPECT_EQ(underFile->kind, FailureKind::kCreateDirectory);
  EXPECT_EQ(underFile->subject, dir.File("plain/deeper-directory-name"));
  EXPECT_EQ(underFile->cause, ENOTDIR);
  EXPECT_TRUE(made.empty());
}

TEST(CreatedDirectories, AreRemovedDeepestFirstWhileEmpty) {
  const TempDir dir;
  std::vector<std::string> made;
  ASSERT_FALSE(CreateDirectories(dir.File("a/b/c"), &made));
  // Parents come before their children, the order of creation. Removal has to run through the list
  // backwards, since a directory can go only after those inside it.
  EXPECT_EQ(made, (std::vector<std::string>{dir.File("a"), dir.File("a/b"), dir.File("a/b/c")}));
  // Makes "a" impossible to remove while "a/b/c" and "a/b" are still empty.
  test::WriteFileBytes(dir.File("a/kept.txt"), "x");
  RemoveCreatedDirectories(made);
  EXPECT_FALSE(test::FileExists(dir.File("a/b")));
  EXPECT_TRUE(test::FileExists(dir.File("a/kept.txt"))) << "a directory that holds anything stays";
}

TEST(TemporaryFileName, IsTheHiddenNameWithTheMarkAndSixCharacters) {
  struct Case {
    const char* name;
    bool matches;
  };
  // The form is a dot, the output's name, the mark and six letters or digits. "..tandrel-abcdef"
  // fits with an empty name; ".tandrel-stdin-a1B2c3" does not, because the mark is followed by
  // more than six characters.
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
  // Success also proves that the name was reserved with a real file and not merely chosen.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  // O_EXCL makes the call fail if anything stands at the name, a link included, so the file is
  // certain to be a new one and not the reserved one.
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
    // Lives in an inner block so that its destructor, which removes the file, runs before the last
    // check.
    const std::unique_ptr<TemporaryFile> file = TemporaryFile::Reserve(dir.File("song.ogg"), &error);
    ASSERT_TRUE(file) << RenderFailure(error);
    path = file->path();
    // Strips the directory and the slash after it, as the check takes a bare name.
    EXPECT_TRUE(IsTemporaryFileName(path.substr(dir.path().size() + 1))) << path;
    // Not locked yet, but reserved: no other run may take it for abandoned.
    EXPECT_EQ(RemoveAbandonedTemporaryFiles(dir.path()), 0);
    EXPECT_TRUE(test::FileExists(path));
    CreateAsThePlugInDoes(path);
    // Has to come after the plug-in created its file: the reserved one was unlinked, so a lock
    // taken on it would not protect the new one.
    ASSERT_FALSE(file->Adopt());
    EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_ACCMODE, O_RDWR) << "a hole can only be punched read-write";
    // flock belongs to the opening and not to the process, so a second open here conflicts with
    // the run's lock just as another process would.
    const int other = ::open(path.c_str(), O_RDONLY);
    // Without LOCK_NB this would wait for a lock that the same thread holds, and never return.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the run holds the file's lock";
    ::close(other);
    EXPECT_EQ(RemoveAbandonedTemporaryFiles(dir.path()), 0);
  }
  EXPECT_FALSE(test::FileExists(path));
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
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // From here on the name leads to the user's file, and opening it in the ordinary way would
    // reach that file.
    ASSERT_EQ(::symlink(dir.File("precious").c_str(), path.c_str()), 0);
    const MaybeFailure refused = file->Adopt();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, FailureKind::kTakeOver);
    EXPECT_EQ(refused->subject, path);
    EXPECT_EQ(refused->reason, "a symbolic link stands there now; nothing was written through it");
    // A refused file leaves no descriptor behind through which anything could be written.
    EXPECT_EQ(file->fd(), -1);
  }
  struct stat info {};
  // lstat looks at the link itself; stat would follow it and report on the user's file.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "what another put there is left alone";
  EXPECT_EQ(test::ReadFileBytes(dir.File("precious")), "the user's data");
}

// What may stand at the hidden name when the plug-in's file is to be taken
// over, put there in its place: only this user's regular file is taken.
struct PlantedCase {
  const char* name;
  void (*plant)(const std::string& path);
  const char* reason;
};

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
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);
  const MaybeFailure refused = file->Adopt();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, FailureKind::kTakeOver);
  EXPECT_EQ(refused->reason, GetParam().reason);
  EXPECT_EQ(file->fd(), -1);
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
    ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("out").c_str()), 0);
    EXPECT_EQ(file->path(), dir.File("out/" + file->name()));
    EXPECT_EQ(file->WhereNow(), dir.File("moved/" + file->name()));
    CreateAsThePlugInDoes(file->pathThroughDirectory());
    ASSERT_FALSE(file->Adopt());
    EXPECT_EQ(test::ReadFileBytes(dir.File("moved/" + file->name())), "OggS");
    EXPECT_FALSE(file->directory().StillAtItsPath());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("moved")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("elsewhere")));
}

// Tracks as workers take them: at most the number at once; one short of
// resources beside others is put back, the number lowered to the others
// still running (and at least by one); alone, its failure is final.
TEST(TrackQueue, LowersTheNumberAtOnceAndPutsBackATrackThatRanShortBesideOthers) {
  TrackQueue queue(5, 3);
  const auto never = [] { return false; };
  EXPECT_EQ(queue.Take(never), 0);
  EXPECT_EQ(queue.Take(never), 1);
  EXPECT_EQ(queue.Take(never), 2);
  TrackQueue::Ending ending = queue.Finish(1, true);
  EXPECT_TRUE(ending.again);
  EXPECT_EQ(ending.ranWith, 3);
  EXPECT_EQ(ending.atOnce, 2);
  ending = queue.Finish(0, false);
  EXPECT_FALSE(ending.again);
  EXPECT_EQ(ending.ranWith, 2);
  EXPECT_EQ(queue.Take(never), 1) << "the track put back comes first";
  ending = queue.Finish(1, true);  // beside track 2
  EXPECT_TRUE(ending.again);
  EXPECT_EQ(ending.atOnce, 1);
  ending = queue.Finish(2, false);
  EXPECT_EQ(queue.Take(never), 1);
  ending = queue.Finish(1, true);  // alone now
  EXPECT_FALSE(ending.again) << "a track short of resources alone has failed";
  EXPECT_EQ(ending.atOnce, 1);
  EXPECT_EQ(queue.Take(never), 3);
  EXPECT_EQ(queue.Finish(3, false).atOnce, 1);
  EXPECT_EQ(queue.Take([] { return true; }), -1) << "a stop ends the taking";
  EXPECT_EQ(queue.Take(never), 4);
  queue.Finish(4, false);
  EXPECT_EQ(queue.Take(never), -1);
}

// Tracks put back are taken again in the order they were put back.
TEST(TrackQueue, TakesTheTracksPutBackInTheirOrder) {
  TrackQueue queue(3, 3);
  const auto never = [] { return false; };
  EXPECT_EQ(queue.Take(never), 0);
  EXPECT_EQ(queue.Take(never), 1);
  EXPECT_EQ(queue.Take(never), 2);
  EXPECT_TRUE(queue.Finish(1, true).again);
  EXPECT_TRUE(queue.Finish(0, true).again);
  queue.Finish(2, false);
  EXPECT_EQ(queue.Take(never), 1);
  queue.Finish(1, false);
  EXPECT_EQ(queue.Take(never), 0);
  queue.Finish(0, false);
  EXPECT_EQ(queue.Take(never), -1);
}

// A track short beside others that have ended meanwhile, and one that ran
// alone while more were allowed: the number at once never goes below one,
// and a track that had company at any time in its run is tried again.
TEST(TrackQueue, CountsCompanyOverTheWholeRunOfATrack) {
  TrackQueue queue(3, 4);
  const auto never = [] { return false; };
  EXPECT_EQ(queue.Take(never), 0);
  EXPECT_EQ(queue.Take(never), 1);
  queue.Finish(1, false);
  TrackQueue::Ending ending = queue.Finish(0, true);  // track 1 ran beside it, and ended first
  EXPECT_TRUE(ending.again);
  EXPECT_EQ(ending.ranWith, 1);
  EXPECT_EQ(ending.atOnce, 1);
  EXPECT_EQ(queue.Take(never), 0);
  EXPECT_FALSE(queue.Finish(0, true).again);
  EXPECT_EQ(queue.Take(never), 2);
  EXPECT_FALSE(queue.Finish(2, true).again) << "alone from its start to its end";
}

// What a worker started after FitWorkersToAddressSpace() gets: its default
// stack size, and the memory pools of eight threads allocating at once.
struct WorkerMemory {
  std::size_t stack = 0;
  std::size_t stackBefore = 0;
  int pools = 0;
};

// Measured in a child process under an address-space limit (0: none), so
// that neither the limit nor the settings outlive it. Eight threads are all
// alive while each allocates, so the C library gives each a pool of its own
// as long as it may.
WorkerMemory MeasureWorkers(rlim_t addressSpace) {
  int results[2];
  if (::pipe(results) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(results[0]);
    WorkerMemory measured;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) == 0) {
      ::pthread_attr_getstacksize(&attributes, &measured.stackBefore);
      ::pthread_attr_destroy(&attributes);
    }
    if (addressSpace != 0) {
      const rlimit limit{addressSpace, addressSpace};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    }
    FitWorkersToAddressSpace();
    if (::pthread_getattr_default_np(&attributes) == 0) {
      ::pthread_attr_getstacksize(&attributes, &measured.stack);
      ::pthread_attr_destroy(&attributes);
    }
    constexpr int kThreads = 8;
    pthread_barrier_t allAllocated;
    ::pthread_barrier_init(&allAllocated, nullptr, kThreads + 1);
    std::vector<pthread_t> threads(kThreads);
    const auto allocate = [](void* barrier) -> void* {
      // Written to and given back, so that the compiler keeps the allocation.
      char* volatile block = static_cast<char*>(std::malloc(1000));
      block[0] = 1;
      ::pthread_barrier_wait(static_cast<pthread_barrier_t*>(barrier));  // all alive, each with its block
      ::pthread_barrier_wait(static_cast<pthread_barrier_t*>(barrier));  // counted
      return block;
    };
    for (pthread_t& thread : threads) {
      if (::pthread_create(&thread, nullptr, +allocate, &allAllocated) != 0) ::_exit(3);
    }
    ::pthread_barrier_wait(&allAllocated);
    char* report = nullptr;
    std::size_t reportSize = 0;
    std::FILE* out = ::open_memstream(&report, &reportSize);
    ::malloc_info(0, out);
    std::fclose(out);
    for (const char* at = std::strstr(report, "<heap nr="); at != nullptr; at = std::strstr(at + 1, "<heap nr=")) {
      ++measured.pools;
    }
    std::free(report);
    ::pthread_barrier_wait(&allAllocated);
    for (pthread_t& thread : threads) {
      void* block = nullptr;
      ::pthread_join(thread, &block);
      std::free(block);
    }
    const ssize_t wrote = ::write(results[1], &measured, sizeof measured);
    ::_exit(wrote == sizeof measured ? 0 : 4);
  }
  ::close(results[1]);
  WorkerMemory measured;
  const ssize_t got = ::read(results[0], &measured, sizeof measured);
  ::close(results[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the measuring child failed: " << status;
  EXPECT_EQ(got, static_cast<ssize_t>(sizeof measured));
  return measured;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

// Under 512 MiB of address space: 2 MiB stacks and two pools for eight
// threads; without a limit, the stacks as they were and a pool per thread.
TEST(FitWorkersToAddressSpace, GivesSmallerStacksAndFewerPoolsOnlyUnderALimit) {
  if (kOwnAllocator) GTEST_SKIP() << "a sanitizer's allocator keeps no pools of the C library";
  const WorkerMemory limited = MeasureWorkers(rlim_t{512} << 20);
  EXPECT_EQ(limited.stack, kLimitedWorkerStack);
  EXPECT_GE(limited.pools, 1);
  EXPECT_LE(limited.pools, 2);
  const WorkerMemory unlimited = MeasureWorkers(0);
  EXPECT_EQ(unlimited.stack, unlimited.stackBefore);
  EXPECT_NE(unlimited.stack, kLimitedWorkerStack);
  EXPECT_EQ(unlimited.pools, 9) << "the main thread's pool and one for each of the eight";
}

TEST(AbandonedTemporaryFiles, OnlyUnlockedRegularFilesOfTheNameAreRemoved) {
  const TempDir dir;
  // The only entry that meets all conditions: the right name, a regular file, the same owner and
  // no lock.
  test::WriteFileBytes(dir.File(".a.ogg.tandrel-000001"), "abandoned");
  test::WriteFileBytes(dir.File(".b.ogg.tandrel-000002"), "held by a run");
  test::WriteFileBytes(dir.File("c.ogg"), "an output");
  test::WriteFileBytes(dir.File("target"), "x");
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File(".d.ogg.tandrel-000003").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File(".e.ogg.tandrel-000004").c_str(), 0755), 0);
  test::WriteFileBytes(dir.File(".f.ogg.tandrel-000005"), "another user's");
  // Giving a file to another user needs root, hence the assertion's message.
  ASSERT_EQ(::chown(dir.File(".f.ogg.tandrel-000005").c_str(), 65534, 65534), 0) << "the tests run as root";
  // The lock lasts as long as this descriptor, so it stays open until all checks are done.
  const int held = ::open(dir.File(".b.ogg.tandrel-000002").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // While a run is between reserving a name and locking its file, nothing goes.
  const int reserving = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  // A shared lock on the directory marks a reservation under way. Several runs can hold one at
  // once, but together they keep the removal out, even from the file that is plainly abandoned.
  ASSERT_EQ(::flock(reserving, LOCK_SH), 0);
  EXPECT_EQ(RemoveAbandonedTemporaryFiles(dir.path()), 0);
  EXPECT_TRUE(test::FileExists(dir.File(".a.ogg.tandrel-000001")));
  ::close(reserving);

  // Closing the descriptor released the directory, so the same call now removes one file.
  EXPECT_EQ(RemoveAbandonedTemporaryFiles(dir.path()), 1);
  EXPECT_EQ(test::FileExists(dir.File(".a.ogg.tandrel-000001")), false);
  // In order: locked, not of the name, a directory, another user's, and the file that the link
  // points to.
  for (const char* kept : {".b.ogg.tandrel-000002", "c.ogg", ".e.ogg.tandrel-000004", ".f.ogg.tandrel-000005", "target"}) {
    EXPECT_TRUE(test::FileExists(dir.File(kept))) << kept;
  }
  struct stat info {};
  EXPECT_EQ(::lstat(dir.File(".d.ogg.tandrel-000003").c_str(), &info), 0) << "a link is never removed";
  ::close(held);
}

TEST(OggencRates, NominalRatesAndTheNearestPreset) {
  struct Case {
    double quality;
    double kbps;
  };
  // Fractions lie on the line between their neighbours: 9.5 gives 410, halfway between 320 and
  // 500.
  const Case rates[] = {{-1, 45}, {0, 64}, {2.5, 104}, {4.5, 144}, {6, 192}, {9, 320}, {9.5, 410}, {10, 500}};
  for (const Case& c : rates) EXPECT_DOUBLE_EQ(OggencNominalKbps(c.quality), c.kbps) << c.quality;

  std::vector<FormatInfo> presets(5);
  const int kbps[] = {350, 256, 192, 160, 128};
  // The presets run from the highest rate to the lowest and store it shifted left, so a comparison
  // in kbit/s has to undo the shift first.
  for (int i = 0; i < 5; ++i) presets[static_cast<std::size_t>(i)].scaledRate = kbps[i] << BRW_SCALED_RATE_SHIFT;
  struct Nearest {
    double kbps;
    int preset;
  };
  // The pairs sit on both sides of the midpoints. Between 160 and 192 that is 176, and the tie
  // goes to the higher rate, preset 2, while 175 stays with preset 3. Values beyond either end,
  // such as 45 and 900, take the outermost preset.
  const Nearest nearest[] = {{45, 4}, {144, 3}, {175, 3}, {176, 2}, {223, 2}, {224, 1}, {302, 1}, {303, 0}, {900, 0}};
  for (const Nearest& n : nearest) EXPECT_EQ(NearestPreset(presets, n.kbps), n.preset) << n.kbps;
}

}  // namespace
}  // namespace tandrel::host
