// SPDX-License-Identifier: BSD-3-Clause
// Standard input and output, and outputs that are not plain files: FIFOs,
// character devices, symbolic links, and what must be refused. Every node a
// test needs is made inside its own temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "failure_line.h"
#include "host_process.h"

namespace tandrel::test {
namespace {

constexpr std::int64_t kFrames = 44100 / 2;
constexpr const char kOldOutput[] = "OggS: an earlier output that must survive";

// A private directory with an input, the bytes it encodes to when written to
// a plain file, and a directory the host uses for its temporary files.
class HostStreams : public CliTest {
 protected:
  void SetUp() override {
    AudioSpec spec;
    spec.frames = kFrames;
    WriteAudio(Path("in.wav"), spec);
    ASSERT_EQ(::mkdir(Path("tmp").c_str(), 0755), 0);
    const HostRun reference = RunHost({"encode", "--quiet", "--title", "T", Path("in.wav"), Path("ref.ogg")});
    ASSERT_EQ(reference.exitStatus, 0) << reference.err;
    expected_ = ReadFileBytes(Path("ref.ogg"));
    ASSERT_FALSE(expected_.empty());
  }

  HostSetup Setup() const {
    HostSetup setup;
    setup.temporaryDirectory = Path("tmp");
    return setup;
  }

  HostRun Encode(const std::string& input, const std::string& output, HostSetup setup) const {
    std::vector<std::string> args = {"encode", "--title", "T", input};
    if (!output.empty()) args.push_back(output);
    return RunHost(args, setup);
  }

  // The host's temporary directory is empty: nothing was left behind.
  void ExpectNothingLeftBehind() const { EXPECT_TRUE(ListDirectory(Path("tmp")).empty()); }

  std::string expected_;
};

mode_t TypeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

TEST_F(HostStreams, DashAsOutputWritesTheFileByteForByteToStandardOutputAndNothingElse) {
  const HostRun run = Encode(Path("in.wav"), "-", Setup());
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(run.out == expected_) << "standard output is not the file (" << run.out.size() << " bytes)";
  // The closing line goes to standard error, which carries nothing else.
  EXPECT_EQ(run.err.rfind("wrote standard output: 0:00.5, ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  ExpectNothingLeftBehind();
}

TEST_F(HostStreams, AFifoIsFedTheStreamAndStaysAFifo) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream fifo(Path("fifo"), std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(fifo), std::istreambuf_iterator<char>());
  });
  const HostRun run = Encode(Path("in.wav"), Path("fifo"), Setup());
  // Should the host never have opened the FIFO, this ends the reader's wait.
  const int release = ::open(Path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) ::close(release);
  reader.join();
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(received == expected_) << "the reader got " << received.size() << " bytes";
  EXPECT_EQ(TypeOf(Path("fifo")), S_IFIFO);
  ExpectNothingLeftBehind();
}

TEST_F(HostStreams, ACharacterDeviceIsWrittenToAndNeverReplaced) {
  // A null device of the test's own, made inside its directory.
  if (::mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno) << ")";
  }
  const HostRun run = Encode(Path("in.wav"), Path("null"), Setup());
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "wrote '" + Path("null") + "'")) << run.out;
  EXPECT_EQ(TypeOf(Path("null")), S_IFCHR);
  ExpectNothingLeftBehind();
}

struct ReplaceCase {
  const char* name;
  bool throughLink;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class HostReplaces : public HostStreams, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(HostReplaces, TheFileThatIsReplacedKeepsItsPermissionsAndALinkStaysALink) {
  ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0755), 0);
  const std::string file = Path("elsewhere/old.ogg");
  WriteFileBytes(file, kOldOutput);
  ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
  std::string output = file;
  if (GetParam().throughLink) {
    output = Path("link.ogg");
    ASSERT_EQ(::symlink("elsewhere/old.ogg", output.c_str()), 0);
  }
  const HostRun run = Encode(Path("in.wav"), output, Setup());
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(ReadFileBytes(file) == expected_);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  if (GetParam().throughLink) {
    EXPECT_EQ(TypeOf(output), S_IFLNK);
  }
  // The temporary file was made beside the file, and is gone.
  EXPECT_EQ(ListDirectory(Path("elsewhere")), std::vector<std::string>{"old.ogg"});
}

INSTANTIATE_TEST_SUITE_P(Targets, HostReplaces,
                         ::testing::Values(ReplaceCase{"plain_file", false},
                                           ReplaceCase{"symbolic_link", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a refused output is made of, and the words of the refusal.
struct RefusalCase {
  const char* name;
  std::function<bool(const std::string& path)> make;  // false: cannot be made here
  std::string words;
  bool fromStandardInput = false;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class HostRefuses : public HostStreams, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HostRefuses, WithOneLineAndTouchesNothing) {
  const std::string target = Path("target");
  if (!GetParam().make(target)) GTEST_SKIP() << "cannot make a " << GetParam().name << " here";
  const mode_t type = TypeOf(target);
  const std::vector<std::string> before = ListDirectory(Dir());
  HostSetup setup = Setup();
  if (GetParam().fromStandardInput) setup.stdinFile = Path("in.wav");
  const HostRun run = Encode(GetParam().fromStandardInput ? "-" : Path("in.wav"), target, setup);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_TRUE(HasFailureLine(run.err, host::FailureKind::kWrite, target));
  EXPECT_TRUE(Contains(run.err, ": it is " + GetParam().words + "; name a file, a FIFO")) << run.err;
  EXPECT_EQ(TypeOf(target), type);
  EXPECT_EQ(ListDirectory(Dir()), before);
  ExpectNothingLeftBehind();
}

bool MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, HostRefuses,
    ::testing::Values(RefusalCase{"socket", MakeSocket, "a socket"},
                      // A loop device's numbers; the node is only a name in the test's directory.
                      RefusalCase{"block_device",
                                  [](const std::string& p) {
                                    return ::mknod(p.c_str(), S_IFBLK | 0600, makedev(7, 250)) == 0;
                                  },
                                  "a block device (a disk or a partition)"},
                      RefusalCase{"directory_for_standard_input",
                                  [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; },
                                  "a directory, and no name was given for the file inside it", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard input: as it arrives for WAV, AU and Ogg, through a spool file for
// FLAC, read in place when a file is redirected to it. A named pipe given as
// INPUT is read the same way.
enum class Feed { kPipe, kRedirectedFile, kNamedPipe };

struct InputCase {
  const char* name;
  int format;
  Feed feed;
};

// Writes bytes into the FIFO at path once a reader opens it; gives up when
// none comes within a minute.
std::thread FeedFifo(const std::string& path, std::string bytes) {
  signal(SIGPIPE, SIG_IGN);  // a host that stops reading must not end the test
  return std::thread([path, bytes = std::move(bytes)] {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 6000; ++tries) {
      fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);  // blocking writes from here on
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t wrote = ::write(fd, bytes.data() + sent, bytes.size() - sent);
      if (wrote <= 0) break;  // the reader went away
      sent += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
  });
}

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class HostStandardInput : public HostStreams, public ::testing::WithParamInterface<InputCase> {};

TEST_P(HostStandardInput, DashAsInputGivesTheSameFileAsTheNamedInput) {
  AudioSpec spec;
  spec.frames = kFrames;
  spec.format = GetParam().format;
  WriteAudio(Path("source"), spec);
  const HostRun named = Encode(Path("source"), Path("named.ogg"), Setup());
  ASSERT_EQ(named.exitStatus, 0) << named.err;

  HostSetup setup = Setup();
  HostRun piped;
  if (GetParam().feed == Feed::kNamedPipe) {
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    std::thread writer = FeedFifo(Path("fifo"), ReadFileBytes(Path("source")));
    piped = Encode(Path("fifo"), Path("piped.ogg"), setup);
    writer.join();
  } else {
    setup.stdinFile = Path("source");
    setup.stdinThroughPipe = GetParam().feed == Feed::kPipe;
    piped = Encode("-", Path("piped.ogg"), setup);
  }
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_TRUE(ReadFileBytes(Path("piped.ogg")) == ReadFileBytes(Path("named.ogg")));
  EXPECT_EQ(DecodeWithVorbisfile(Path("piped.ogg")).frames, kFrames);
  ExpectNothingLeftBehind();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, HostStandardInput,
    ::testing::Values(InputCase{"wav_pipe", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Feed::kPipe},
                      InputCase{"au_pipe", SF_FORMAT_AU | SF_FORMAT_PCM_16, Feed::kPipe},
                      InputCase{"ogg_pipe", SF_FORMAT_OGG | SF_FORMAT_VORBIS, Feed::kPipe},
                      InputCase{"flac_pipe_spooled", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Feed::kPipe},
                      InputCase{"aiff_pipe_spooled", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, Feed::kPipe},
                      InputCase{"flac_redirected_file", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Feed::kRedirectedFile},
                      InputCase{"wav_named_pipe", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Feed::kNamedPipe},
                      InputCase{"ogg_named_pipe", SF_FORMAT_OGG | SF_FORMAT_VORBIS, Feed::kNamedPipe},
                      InputCase{"flac_named_pipe_spooled", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Feed::kNamedPipe},
                      InputCase{"aiff_named_pipe_spooled", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, Feed::kNamedPipe}),
    [](const auto& info) { return std::string(info.param.name); });

// The shell's <(cat song.flac): a path under /dev/fd/ to a pipe.
TEST_F(HostStreams, AProcessSubstitutionAsInputIsReadAsStandardInputIs) {
  AudioSpec spec;
  spec.frames = kFrames;
  spec.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  WriteAudio(Path("source.flac"), spec);
  const HostRun named = Encode(Path("source.flac"), Path("named.ogg"), Setup());
  ASSERT_EQ(named.exitStatus, 0) << named.err;
  const std::string command = "bash -c \"TMPDIR='" + Path("tmp") + "' '" TANDREL_HOST_PATH
                              "' encode --quiet --title T <(cat '" + Path("source.flac") + "') '" +
                              Path("substituted.ogg") + "'\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(ReadFileBytes(Path("substituted.ogg")) == ReadFileBytes(Path("named.ogg")));
  ExpectNothingLeftBehind();
}

TEST_F(HostStreams, PipedInputWithoutOutputGoesToStandardOutputUnlessItIsATerminal) {
  HostSetup setup = Setup();
  setup.stdinFile = Path("in.wav");
  const HostRun toPipe = Encode("-", "", setup);
  ASSERT_EQ(toPipe.exitStatus, 0) << toPipe.err;
  EXPECT_TRUE(toPipe.out == expected_) << toPipe.out.size() << " bytes";

  setup.stdoutOnTerminal = true;
  const HostRun toTerminal = Encode("-", "", setup);
  EXPECT_EQ(toTerminal.exitStatus, 2);
  EXPECT_TRUE(Contains(toTerminal.err, "error: reading standard input needs an OUTPUT")) << toTerminal.err;
  EXPECT_EQ(toTerminal.out, "");
  ExpectNothingLeftBehind();
}

}  // namespace
}  // namespace tandrel::test
