// SPDX-License-Identifier: BSD-3-Clause
// Where the encoded stream goes and what that may cost the user: streams fed
// while they are encoded, targets that refuse writes, files that may or may
// not be replaced, long names, output directories made on the spot, and a
// plug-in whose close reports a lost page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "failure_line.h"
#include "host_process.h"

namespace tandrel::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char kOldOutput[] = "OggS: an earlier output that must survive";

class HostOutput : public CliTest {
 protected:
  void SetUp() override {
    AudioSpec spec;
    spec.frames = 44100 / 2;
    WriteAudio(Path("in.wav"), spec);
    ASSERT_EQ(::mkdir(Path("tmp").c_str(), 0755), 0);
    const HostRun reference = RunHost({"encode", "--quiet", Path("in.wav"), Path("ref.ogg")});
    ASSERT_EQ(reference.exitStatus, 0) << reference.err;
    expected_ = ReadFileBytes(Path("ref.ogg"));
  }

  HostSetup Setup() const {
    HostSetup setup;
    setup.temporaryDirectory = Path("tmp");
    return setup;
  }

  void ExpectNoTemporaryFile() const { EXPECT_TRUE(ListDirectory(Path("tmp")).empty()); }

  std::string expected_;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A pipe reader gets the stream while it is encoded, not all at once at the
// end, and nothing of it is kept under a name on disk meanwhile.
// The input comes through a FIFO the test feeds: half of it, then nothing
// until a quarter of a megabyte of the stream has arrived. A host that kept
// the stream back until the end would never send it, whatever its speed.
TEST_F(HostOutput, StandardOutputGetsTheStreamWhileItIsEncoded) {
  AudioSpec spec;
  spec.frames = 30 * 44100;
  WriteAudio(Path("long.wav"), spec);
  const std::string wav = ReadFileBytes(Path("long.wav"));
  ASSERT_EQ(::mkfifo(Path("long.fifo").c_str(), 0600), 0);
  const auto start = Clock::now();
  RunningHost host({"encode", "--preset", "0", Path("long.fifo"), "-"}, Setup());
  int writer = -1;
  while (writer < 0 && host.StillRunning() && SecondsSince(start) < 60.0) {
    writer = ::open(Path("long.fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(writer, 0) << "the host never opened its input";
  // Feeds the input up to end while reading what the host sends: a host
  // whose output pipe is full stops reading its input.
  std::string received;
  std::size_t fed = 0;
  const auto feedUpTo = [&](std::size_t end, const std::function<bool()>& done) {
    while (!done() && host.StillRunning() && SecondsSince(start) < 60.0) {
      if (fed < end) {
        const ssize_t wrote = ::write(writer, wav.data() + fed, end - fed);
        if (wrote > 0) fed += static_cast<std::size_t>(wrote);
      }
      received += host.ReadWaitingOutput();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  feedUpTo(wav.size() / 2, [&] { return received.size() > 250000; });
  const bool stagedUnderAName = !ListDirectory(Path("tmp")).empty();
  const bool waiting = host.StillRunning();
  feedUpTo(wav.size(), [&] { return fed == wav.size(); });
  ::close(writer);
  const HostRun run = host.Wait();
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(waiting) << "the host ended before the rest of its input came";
  EXPECT_GT(received.size(), 250000u) << "a quarter of a megabyte did not arrive from half the input";
  EXPECT_FALSE(stagedUnderAName) << "a temporary file has a name while the stream is fed";
  received += run.out;
  EXPECT_GT(received.size(), 1000000u);
  ExpectNoTemporaryFile();
}

// A reader that comes late, and one slower than the encoder (its pipe
// buffer fills up again and again), both get every byte.
TEST_F(HostOutput, LateAndSlowFifoReadersGetEveryByte) {
  AudioSpec spec;
  spec.frames = 5 * 44100;
  WriteAudio(Path("five.wav"), spec);
  ASSERT_EQ(RunHost({"encode", "--quiet", "--preset", "0", Path("five.wav"), Path("five.ogg")}).exitStatus, 0);
  const std::string expected = ReadFileBytes(Path("five.ogg"));
  ASSERT_GT(expected.size(), 150000u) << "the stream must be longer than a pipe holds";
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "slow reader" : "late reader");
    const std::string fifo = Path(slow ? "slow.fifo" : "late.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
      if (!slow) std::this_thread::sleep_for(std::chrono::milliseconds(700));
      const int fd = ::open(fifo.c_str(), O_RDONLY);
      char buffer[2048];
      ssize_t got = 0;
      while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(got));
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (fd >= 0) ::close(fd);
    });
    const HostRun run = RunHost({"encode", "--quiet", "--preset", "0", Path("five.wav"), fifo}, Setup());
    reader.join();
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
    ExpectNoTemporaryFile();
  }
}

TEST_F(HostOutput, ASignalWhileWaitingForAFifoReaderEndsWithItsStatusAndNoTemporaryFile) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  RunningHost host({"encode", Path("in.wav"), Path("fifo")}, Setup());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(host.StillRunning()) << "the host should wait for a reader";
  host.Signal(SIGTERM);
  const HostRun run = host.Wait();
  EXPECT_EQ(run.exitStatus, 128 + SIGTERM) << run.err;
  EXPECT_TRUE(Contains(run.err, "stopped while waiting for a reader of '")) << run.err;
  ExpectNoTemporaryFile();
}

// Targets that refuse what is written: a full device (1:7, made here) and a
// standard output whose reader is gone. Exit 1, the system's reason, and no
// temporary file.
struct RefusingCase {
  const char* name;
  bool device;
  std::string reason;
};

void PrintTo(const RefusingCase& c, std::ostream* out) { *out << c.name; }

class HostRefusingTarget : public HostOutput, public ::testing::WithParamInterface<RefusingCase> {};

TEST_P(HostRefusingTarget, FailsWithTheSystemsReasonAndLeavesNoTemporaryFile) {
  HostSetup setup = Setup();
  std::string output = "-";
  if (GetParam().device) {
    output = Path("full");
    if (::mknod(output.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
      GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno) << ")";
    }
  } else {
    setup.closedStandardOutput = true;
  }
  const HostRun run = RunHost({"encode", Path("in.wav"), output}, setup);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_TRUE(HasFailureLine(run.err, host::FailureKind::kForward, output));
  EXPECT_TRUE(Contains(run.err, "failed (" + GetParam().reason + ")")) << run.err;
  ExpectNoTemporaryFile();
}

INSTANTIATE_TEST_SUITE_P(Targets, HostRefusingTarget,
                         ::testing::Values(RefusingCase{"full_device", true, "No space left on device"},
                                           RefusingCase{"closed_pipe", false, "Broken pipe"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file-size limit as a shell sets it (SIGXFSZ left at its default, which
// would end the program): a failed write like any other.
TEST_F(HostOutput, AFileSizeLimitIsAFailedWriteAndLeavesNoTemporaryFile) {
  AudioSpec spec;
  spec.frames = 4 * 44100;
  WriteAudio(Path("four.wav"), spec);
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  HostSetup setup = Setup();
  setup.fileSizeLimit = 20000;
  setup.ignoreFileSizeSignal = false;
  const HostRun run = RunHost({"encode", Path("four.wav"), Path("out/x.ogg")}, setup);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "failed while encoding")) << run.err;
  EXPECT_TRUE(ListDirectory(Path("out")).empty());
}

TEST_F(HostOutput, ACloseThatReportsALostPageFailsAndKeepsTheOldOutput) {
  WriteFileBytes(Path("x.ogg"), kOldOutput);
  const HostRun run =
      RunHost({"encode", "--plugin", TANDREL_FAILING_CLOSE_PLUGIN_PATH, Path("in.wav"), Path("x.ogg")}, Setup());
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "failed while finishing the file")) << run.err;
  EXPECT_EQ(ReadFileBytes(Path("x.ogg")), kOldOutput);
  EXPECT_EQ(ListDirectory(Dir()), (std::vector<std::string>{"in.wav", "ref.ogg", "tmp", "x.ogg"}));
}

TEST_F(HostOutput, EncodingAFileOntoItselfIsRefusedAndTheInputKept) {
  const std::string before = ReadFileBytes(Path("in.wav"));
  ASSERT_EQ(::symlink("in.wav", Path("link.wav").c_str()), 0);
  for (const std::string& output : {Path("in.wav"), Path("link.wav")}) {
    const HostRun run = RunHost({"encode", Path("in.wav"), output}, Setup());
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "onto itself")) << run.err;
    EXPECT_TRUE(ReadFileBytes(Path("in.wav")) == before);
  }
}

// The new file is on disk before it takes the output's name, and the
// directory after it (the rename's own durability).
TEST_F(HostOutput, TheNewFileIsSyncedBeforeItIsRenamedOverTheOutput) {
  WriteFileBytes(Path("x.ogg"), kOldOutput);
  HostSetup setup = Setup();
  setup.environment = {{"LD_PRELOAD", TANDREL_CALL_LOG_SHIM_PATH},
                       {"TANDREL_CALL_LOG", Path("calls.log")},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  const HostRun run = RunHost({"encode", Path("in.wav"), Path("x.ogg")}, setup);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::istringstream calls(ReadFileBytes(Path("calls.log")));
  std::string line;
  std::string synced;
  std::string renamed;
  std::string syncedAfter;
  while (std::getline(calls, line)) {
    if (line.rfind("fsync ", 0) == 0 && renamed.empty() && synced.empty()) synced = line.substr(6);
    if (line.rfind("fsync ", 0) == 0 && !renamed.empty()) syncedAfter = line.substr(6);
    if (line.rfind("rename ", 0) == 0) renamed = line.substr(7);
  }
  EXPECT_EQ(syncedAfter, Dir()) << "the directory was not synced after the rename";
  ASSERT_FALSE(renamed.empty()) << "no rename recorded";
  const std::string from = renamed.substr(0, renamed.find(' '));
  EXPECT_EQ(renamed.substr(renamed.find(' ') + 1), Path("x.ogg"));
  EXPECT_EQ(synced, from) << "the file renamed into place was not synced first";
}

// 255 bytes is the longest name most file systems take; the hidden name the
// track is written under must fit too.
TEST_F(HostOutput, AnOutputNameOfTheLongestLengthWorks) {
  const std::string name = std::string(251, 'n') + ".ogg";
  const HostRun run = RunHost({"encode", "--quiet", Path("in.wav"), Path(name)}, Setup());
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(ReadFileBytes(Path(name)) == expected_);
  EXPECT_EQ(ListDirectory(Dir()), (std::vector<std::string>{"in.wav", name, "ref.ogg", "tmp"}));
}

TEST_F(HostOutput, MissingOutputDirectoriesAreMadeAndNamed) {
  const HostRun encode = RunHost({"encode", Path("in.wav"), Path("new/deeper/")}, Setup());
  ASSERT_EQ(encode.exitStatus, 0) << encode.err;
  EXPECT_TRUE(Contains(encode.err, "note: created the directory '" + Path("new/deeper/") + "'.")) << encode.err;
  EXPECT_TRUE(ReadFileBytes(Path("new/deeper/in.ogg")) == expected_);

  const HostRun batch = RunHost({"batch", Path("in.wav"), "--out", Path("ogg/cd1")}, Setup());
  ASSERT_EQ(batch.exitStatus, 0) << batch.err;
  EXPECT_TRUE(Contains(batch.err, "note: created the directory '" + Path("ogg/cd1") + "'.")) << batch.err;
  EXPECT_TRUE(ReadFileBytes(Path("ogg/cd1/in.ogg")) == expected_);
}

// The output directory moved away and a link to another directory put at
// its name while the track is encoded: right after the hidden file was
// reserved (the plug-in's file may or may not be made yet), or with a third
// of the audio encoded. The input is a pipe the test feeds, so the host
// waits at that point until the swap is done. Nothing may be written
// through the link, no hidden file may stay in the moved directory, and the
// failure says where the directory went.
struct SwapCase {
  const char* name;
  std::size_t bytesBefore;  // of the WAV file, fed before the swap
  bool unremovable;         // the hidden file cannot be removed (unlinkat fails): the error says where it stays
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

class HostSwappedDirectory : public HostOutput, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(HostSwappedDirectory, LeavesNoHiddenFileAndSaysWhereTheDirectoryWent) {
  AudioSpec spec;
  spec.frames = 6 * 44100;
  WriteAudio(Path("six.wav"), spec);
  const std::string wav = ReadFileBytes(Path("six.wav"));
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0755), 0);
  HostSetup setup = Setup();
  setup.feedStandardInput = true;
  if (GetParam().unremovable) {
    setup.environment = {{"LD_PRELOAD", TANDREL_OUTPUT_FAULT_SHIM_PATH},
                         {"TANDREL_FAULTS", "unlinkat@reg#1+=EBUSY"},
                         {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  }
  RunningHost host({"encode", "-", Path("out/x.ogg")}, setup);
  const std::size_t before = GetParam().bytesBefore;
  ASSERT_TRUE(host.WriteInput(wav.substr(0, before)));
  // The hidden file is there once the track has begun (it is reserved
  // before the plug-in makes its file); with the pipe drained this far, the
  // host waits for the rest.
  const auto start = Clock::now();
  while (ListDirectory(Path("out")).empty() && host.StillRunning() && SecondsSince(start) < 60.0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(ListDirectory(Path("out")).size(), 1u) << "the track did not begin";
  ASSERT_EQ(::rename(Path("out").c_str(), Path("moved").c_str()), 0);
  ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("out").c_str()), 0);
  ASSERT_TRUE(host.WriteInput(wav.substr(before)));
  const HostRun run = host.Wait();
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  const std::string failure = "error: cannot write '" + Path("out/x.ogg") +
                              "': its directory was moved away while the track was encoded (it is now '" +
                              Path("moved") + "'); nothing was written to what stands at '" + Path("out") + "' now";
  const std::vector<std::string> left = ListDirectory(Path("moved"));
  if (GetParam().unremovable) {
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(run.err, failure + "; the incomplete output '" + Path("moved/" + left[0]) + "' could not be removed.\n");
  } else {
    EXPECT_EQ(run.err, failure + "; the incomplete output was removed.\n");
    EXPECT_TRUE(left.empty()) << "a hidden file stayed in the moved directory";
  }
  EXPECT_TRUE(ListDirectory(Path("elsewhere")).empty()) << "something was written through the link";
  ExpectNoTemporaryFile();
}

INSTANTIATE_TEST_SUITE_P(Moments, HostSwappedDirectory,
                         ::testing::Values(SwapCase{"at_the_start", 64 * 1024, false},
                                           SwapCase{"after_a_third", 2 * 44100 * 4, false},
                                           SwapCase{"after_a_third_where_it_cannot_be_removed", 2 * 44100 * 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

uid_t NobodyUser() { return ::getpwnam("nobody")->pw_uid; }
gid_t NobodyGroup() { return ::getpwnam("nobody")->pw_gid; }

struct stat StatOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

// Root replaces a user's file: the new file is still the user's, with its
// group and every mode bit, set-group-id included.
TEST_F(HostOutput, AFileReplacedByRootKeepsItsOwnerGroupAndMode) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root and the user nobody";
  WriteFileBytes(Path("x.ogg"), kOldOutput);
  ASSERT_EQ(::chown(Path("x.ogg").c_str(), NobodyUser(), NobodyGroup()), 0);
  ASSERT_EQ(::chmod(Path("x.ogg").c_str(), 02644), 0);
  const HostRun run = RunHost({"encode", Path("in.wav"), Path("x.ogg")}, Setup());
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const struct stat info = StatOf(Path("x.ogg"));
  EXPECT_TRUE(ReadFileBytes(Path("x.ogg")) == expected_);
  EXPECT_EQ(info.st_uid, NobodyUser());
  EXPECT_EQ(info.st_gid, NobodyGroup());
  EXPECT_EQ(info.st_mode & 07777, 02644u);
}

// As another user (nobody): what the final rename could not do, or what the
// user may not write, is refused before anything is encoded.
struct ForbiddenCase {
  const char* name;
  mode_t directoryMode;
  mode_t fileMode;
  std::string reason;
};

void PrintTo(const ForbiddenCase& c, std::ostream* out) { *out << c.name; }

class HostForbiddenReplace : public HostOutput, public ::testing::WithParamInterface<ForbiddenCase> {};

TEST_P(HostForbiddenReplace, IsRefusedAsAPermissionProblemAndTheFileKept) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Path("in.wav").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(Path("shared").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Path("shared").c_str(), GetParam().directoryMode), 0);
  WriteFileBytes(Path("shared/x.ogg"), kOldOutput);  // root's
  ASSERT_EQ(::chmod(Path("shared/x.ogg").c_str(), GetParam().fileMode), 0);
  HostSetup setup;
  setup.asNobody = true;
  const HostRun run = RunHost({"encode", Path("in.wav"), Path("shared/x.ogg")}, setup);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_TRUE(HasFailureLine(run.err, host::FailureKind::kReplace, Path("shared/x.ogg")));
  EXPECT_TRUE(Contains(run.err, "permission denied")) << run.err;
  EXPECT_TRUE(Contains(run.err, GetParam().reason)) << run.err;
  EXPECT_EQ(ReadFileBytes(Path("shared/x.ogg")), kOldOutput);
  EXPECT_EQ(ListDirectory(Path("shared")), std::vector<std::string>{"x.ogg"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostForbiddenReplace,
    ::testing::Values(ForbiddenCase{"read_only_file_of_another_user", 0777, 0444, "you may not write to it"},
                      ForbiddenCase{"another_users_file_in_a_sticky_directory", 01777, 0666,
                                    "it belongs to another user"}),
    [](const auto& info) { return std::string(info.param.name); });

// As nobody, an existing output it may write but not read: whether it may
// be replaced cannot be told, so it is not, and the error says why; --force
// replaces it without reading it.
TEST_F(HostOutput, AnExistingOutputThatCannotBeReadIsKeptUnlessForced) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Path("in.wav").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(Path("shared").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(Path("shared").c_str(), 0777), 0);
  WriteFileBytes(Path("shared/x.ogg"), kOldOutput);  // root's
  ASSERT_EQ(::chmod(Path("shared/x.ogg").c_str(), 0222), 0);
  HostSetup setup;
  setup.asNobody = true;
  const HostRun kept = RunHost({"encode", Path("in.wav"), Path("shared/x.ogg")}, setup);
  EXPECT_EQ(kept.exitStatus, 1) << kept.err;
  EXPECT_EQ(kept.err, "error: cannot replace '" + Path("shared/x.ogg") +
                          "': it could not be read to tell whether it is an Ogg file (Permission denied).\n");
  EXPECT_EQ(ReadFileBytes(Path("shared/x.ogg")), kOldOutput);
  EXPECT_EQ(ListDirectory(Path("shared")), std::vector<std::string>{"x.ogg"});
  const HostRun forced = RunHost({"encode", "--quiet", "--force", Path("in.wav"), Path("shared/x.ogg")}, setup);
  EXPECT_EQ(forced.exitStatus, 0) << forced.err;
  EXPECT_TRUE(ReadFileBytes(Path("shared/x.ogg")) == expected_);
  EXPECT_EQ(ListDirectory(Path("shared")), std::vector<std::string>{"x.ogg"});
}

// As nobody, what the rules let through: another user's file it may write
// in a directory without the sticky bit, its own file or any in a sticky
// directory of its own, a directory it may write and enter but not list;
// and a directory it may write but not enter, refused for that before
// anything is made.
struct PermittedCase {
  const char* name;
  mode_t directoryMode;
  bool directoryOfNobody;
  mode_t fileMode;  // 0: no file there
  bool fileOfNobody;
  const char* refusal;  // the whole error line after the output's directory; null: it succeeds
};

void PrintTo(const PermittedCase& c, std::ostream* out) { *out << c.name; }

class HostPermission : public HostOutput, public ::testing::WithParamInterface<PermittedCase> {};

TEST_P(HostPermission, AsAnotherUserFollowsTheRulesOfTheDirectoryAndTheFile) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root and the user nobody";
  const PermittedCase& c = GetParam();
  ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Path("in.wav").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(Path("shared").c_str(), 0755), 0);
  if (c.directoryOfNobody) {
    ASSERT_EQ(::chown(Path("shared").c_str(), NobodyUser(), NobodyGroup()), 0);
  }
  ASSERT_EQ(::chmod(Path("shared").c_str(), c.directoryMode), 0);
  if (c.fileMode != 0) {
    WriteFileBytes(Path("shared/x.ogg"), kOldOutput);
    if (c.fileOfNobody) {
      ASSERT_EQ(::chown(Path("shared/x.ogg").c_str(), NobodyUser(), NobodyGroup()), 0);
    }
    ASSERT_EQ(::chmod(Path("shared/x.ogg").c_str(), c.fileMode), 0);
  }
  HostSetup setup;
  setup.asNobody = true;
  const HostRun run = RunHost({"encode", "--quiet", Path("in.wav"), Path("shared/x.ogg")}, setup);
  if (c.refusal != nullptr) {
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.err, "error: cannot write '" + Path("shared/x.ogg") + "': the output directory '" +
                           Path("shared") + "' " + c.refusal + "\n");
    EXPECT_EQ(ListDirectory(Path("shared")).size(), c.fileMode != 0 ? 1u : 0u);
    return;
  }
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(ReadFileBytes(Path("shared/x.ogg")) == expected_);
  EXPECT_EQ(ListDirectory(Path("shared")), std::vector<std::string>{"x.ogg"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostPermission,
    ::testing::Values(
        PermittedCase{"another_users_writable_file_in_a_plain_directory", 0777, false, 0666, false, nullptr},
        PermittedCase{"its_own_file_in_a_sticky_directory", 01777, false, 0644, true, nullptr},
        PermittedCase{"another_users_file_in_its_own_sticky_directory", 01777, true, 0666, false, nullptr},
        PermittedCase{"a_directory_it_may_write_and_enter_but_not_read", 0773, false, 0, false, nullptr},
        PermittedCase{"a_directory_it_may_write_but_not_enter", 0776, false, 0, false,
                      "is not writable (Permission denied)."},
        PermittedCase{"a_directory_it_may_enter_but_not_write", 0775, false, 0, false,
                      "is not writable (Permission denied)."}),
    [](const auto& info) { return std::string(info.param.name); });

// An input the user may not read is named as a permission problem, not as a
// file libsndfile cannot make sense of.
TEST_F(HostOutput, AnUnreadableInputIsAPermissionProblem) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(::chmod(Dir().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(Path("in.wav").c_str(), 0600), 0);  // root's
  HostSetup setup;
  setup.asNobody = true;
  const HostRun run = RunHost({"encode", Path("in.wav"), Path("x.ogg")}, setup);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_TRUE(HasFailureLine(run.err, host::FailureKind::kRead, Path("in.wav")));
  EXPECT_TRUE(Contains(run.err, "': permission denied (you may not read it; check its permissions).\n")) << run.err;
}

}  // namespace
}  // namespace tandrel::test
