// SPDX-License-Identifier: BSD-3-Clause
// The host on a machine that runs short: threads that cannot be started and
// an address space too small for the encode. It fails clearly, never with
// std::terminate or a crash, and leaves no file it was writing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "host_process.h"
#include "support/text_lines.h"

namespace tandrel::test {
namespace {

using Args = std::vector<std::string>;

constexpr const char kOldOutput[] = "OggS: an earlier output that must survive";
constexpr const char kOutOfMemory[] =
    "error: not enough memory (the system refused an allocation); every file this run was writing was removed: "
    "free some memory, or raise the limit (ulimit -v), and try again.";

void WriteTracks(const std::function<std::string(const std::string&)>& path, int count) {
  for (int i = 0; i < count; ++i) {
    AudioSpec spec;
    spec.frames = 44100;
    spec.seed = static_cast<std::uint32_t>(i + 1);
    WriteAudio(path("t" + std::to_string(i) + ".wav"), spec);
  }
}

struct ThreadCase {
  const char* name;
  int allowed;  // threads the system lets the host start
  const char* note;
};

void PrintTo(const ThreadCase& c, std::ostream* out) { *out << c.name; }

class HostThreadLimit : public CliTest, public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(HostThreadLimit, FewerWorkersWithANoteAndEveryTrackEncoded) {
  WriteTracks([this](const std::string& name) { return Path(name); }, 4);
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  HostSetup setup;
  setup.environment = {{"LD_PRELOAD", TANDREL_THREAD_LIMIT_SHIM_PATH},
                       {"TANDREL_THREADS_ALLOWED", std::to_string(GetParam().allowed)},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  const HostRun run = RunHost({"batch", "-j", "4", Path("t0.wav"), Path("t1.wav"), Path("t2.wav"), Path("t3.wav"),
                               "--out", Path("out")},
                              setup);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(LinesOf(run.err), std::vector<std::string>{GetParam().note});
  EXPECT_EQ(ListDirectory(Path("out")), (std::vector<std::string>{"t0.ogg", "t1.ogg", "t2.ogg", "t3.ogg"}));
  for (const char* name : {"t0.ogg", "t1.ogg", "t2.ogg", "t3.ogg"}) {
    EXPECT_EQ(DecodeWithVorbisfile(Path(std::string("out/") + name)).frames, 44100) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Threads, HostThreadLimit,
    ::testing::Values(ThreadCase{"none", 0,
                                 "note: the system let only 1 of 4 workers start (Resource temporarily "
                                 "unavailable); encoding 1 tracks at once."},
                      ThreadCase{"one", 1,
                                 "note: the system let only 2 of 4 workers start (Resource temporarily "
                                 "unavailable); encoding 2 tracks at once."}),
    [](const auto& info) { return std::string(info.param.name); });

// A batch under a limit that fifteen tracks at once exceed: every track is
// encoded all the same, those that ran short are encoded again with fewer
// at once, and each such retry is told in one note (the limit, how many ran,
// how many from then on).
struct ShortCase {
  const char* name;
  long long openFiles;     // RLIMIT_NOFILE, -1 for none
  long long addressSpace;  // RLIMIT_AS, -1 for none
  const char* shortOf;     // as the notes name it
};

void PrintTo(const ShortCase& c, std::ostream* out) { *out << c.name; }

class HostBatchShortOf : public CliTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(HostBatchShortOf, EncodesEveryTrackWithFewerAtOnce) {
  if (GetParam().addressSpace >= 0 && TANDREL_HOST_SANITIZED) {
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit";
  }
  // UndefinedBehaviorSanitizer's type checks read the process's maps, which
  // takes a descriptor: at the limit they fail and report a false type error.
  if (GetParam().openFiles >= 0 && TANDREL_HOST_SANITIZED) {
    GTEST_SKIP() << "a sanitizer's own checks need descriptors beyond the limit";
  }
  constexpr int kTracks = 15;
  WriteTracks([this](const std::string& name) { return Path(name); }, kTracks);
  Args args = {"batch", "-j", std::to_string(kTracks)};
  for (int i = 0; i < kTracks; ++i) args.push_back(Path("t" + std::to_string(i) + ".wav"));
  args.insert(args.end(), {"--out", Path("out")});
  HostSetup setup;
  setup.openFileLimit = GetParam().openFiles;
  setup.addressSpaceLimit = GetParam().addressSpace;
  const HostRun run = RunHost(args, setup);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::regex retry("note: '[^']*/t[0-9]+\\.wav' ran short of " + std::string(GetParam().shortOf) +
                         " with ([0-9]+) tracks at once; encoding it again, ([0-9]+) tracks? at once from here on\\.");
  const std::regex threads("note: the system let only [0-9]+ of 15 workers start \\(Resource temporarily "
                           "unavailable\\); encoding [0-9]+ tracks at once\\.");
  int retries = 0;
  for (const std::string& line : LinesOf(run.err)) {
    std::smatch numbers;
    if (line == "note: created the directory '" + Path("out") + "'." || std::regex_match(line, threads)) continue;
    ASSERT_TRUE(std::regex_match(line, numbers, retry)) << line;
    // Fewer than ran (at least one); the notes of threads may come in any order.
    const int now = std::stoi(numbers[2]);
    EXPECT_LE(now, std::max(1, std::stoi(numbers[1]) - 1)) << line;
    EXPECT_GE(now, 1) << line;
    ++retries;
  }
  std::printf("[ short    ] %s: %d tracks encoded again\n", GetParam().name, retries);
  for (int i = 0; i < kTracks; ++i) {
    const std::string name = "t" + std::to_string(i);
    EXPECT_EQ(OggdecFrames(Path("out/" + name + ".ogg"), Path(name + ".raw")), 44100) << name;
  }
  EXPECT_EQ(ListDirectory(Path("out")).size(), static_cast<std::size_t>(kTracks)) << "a hidden file stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HostBatchShortOf,
    ::testing::Values(ShortCase{"sixteen_open_files", 16, -1, "the open files a process may have \\(ulimit -n\\)"},
                      ShortCase{"address_space_of_256_MiB", -1, 256LL << 20,
                                "memory \\(the system refused an allocation; ulimit -v\\)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A batch of two at once whose first track is a FIFO the test holds open:
// that track runs until the test feeds it, so whatever the other track does
// happens beside it.
class HostBatchRetry : public CliTest {
 protected:
  void SetUp() override {
    AudioSpec spec;
    WriteAudio(Path("fed.wav"), spec);
    wav_ = ReadFileBytes(Path("fed.wav"));
    ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  }

  // A FIFO at name, held open for writing (without waiting for a reader).
  int HeldFifo(const std::string& name) {
    EXPECT_EQ(::mkfifo(Path(name).c_str(), 0600), 0);
    return ::open(Path(name).c_str(), O_RDWR | O_CLOEXEC);
  }

  // Writes bytes into the held FIFO at name, which the host reads by now,
  // then closes it: the end of its input. The hold is let go first, so that
  // a host that stops reading ends the writing (EPIPE) rather than leave it
  // waiting for room.
  void Feed(const std::string& name, int held, const std::string& bytes) {
    const int fd = ::open(Path(name).c_str(), O_WRONLY | O_CLOEXEC);
    ::close(held);
    feeders_.emplace_back([fd, &bytes] {
      std::size_t done = 0;
      while (fd >= 0 && done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
      }
      if (fd >= 0) ::close(fd);
    });
  }

  // The host's end: should it still run after a minute (a FIFO opened again
  // for a retry waits for a writer), a writer comes and goes to end it.
  HostRun EndOf(RunningHost* host, const std::string& fifo) {
    for (int i = 0; i < 600 && host->StillRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) ::close(release);
    return host->Wait();
  }

  // Joined once the test's host is gone, however the test ended.
  void TearDown() override {
    for (std::thread& feeder : feeders_) feeder.join();
  }

  std::string wav_;
  std::vector<std::thread> feeders_;
};

// A track that fails for another reason than a shortage (a file that holds
// no audio) fails once, with its error, and is not encoded again.
TEST_F(HostBatchRetry, OnlyATrackShortOfResourcesIsEncodedAgain) {
  const int fifo = HeldFifo("fed.fifo");
  ASSERT_GE(fifo, 0);
  WriteFileBytes(Path("text.wav"), "this is not audio at all, just some text");
  RunningHost host({"batch", "-j", "2", Path("fed.fifo"), Path("text.wav"), "--out", Path("out")});
  ASSERT_TRUE(host.WaitForErrorText("\n", 60.0)) << "the second track did not end";
  Feed("fed.fifo", fifo, wav_);
  const HostRun run = EndOf(&host, Path("fed.fifo"));
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(LinesOf(run.err), (std::vector<std::string>{"error: cannot read '" + Path("text.wav") +
                                                            "': no audio was found in it: it is not WAV, AIFF, AU, "
                                                            "FLAC or Ogg (Format not recognised), nor MP3 (no MPEG "
                                                            "audio frame was found in it).",
                                                        "error: 1 of 2 tracks failed."}));
  EXPECT_EQ(ListDirectory(Path("out")), std::vector<std::string>{"fed.ogg"});
  EXPECT_EQ(OggdecFrames(Path("out/fed.ogg"), Path("fed.raw")), 44100);
}

// A FIFO's track that runs short beside another (its plug-in's stream cannot
// be opened for want of descriptors, after its input's header was read) is
// not encoded again: the FIFO gave away what was read, and a second attempt
// would lose it. It fails with its error; the other track is encoded.
TEST_F(HostBatchRetry, AFifoTrackShortOfResourcesIsNotEncodedAgain) {
  const int first = HeldFifo("first.fifo");
  const int second = HeldFifo("second.fifo");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  HostSetup setup;
  setup.environment = {{"LD_PRELOAD", TANDREL_OUTPUT_FAULT_SHIM_PATH},
                       {"TANDREL_FAULTS", "pwrite@reg#1=EMFILE"},
                       {"TANDREL_FAULT_LOG", Path("faults.log")},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  RunningHost host({"batch", "-j", "2", Path("first.fifo"), Path("second.fifo"), "--out", Path("out")}, setup);
  // Both tracks taken: the second waits for its input from here on.
  for (int i = 0; i < 600 && !(host.HasOpenForReading(Path("first.fifo")) && host.HasOpenForReading(Path("second.fifo"))); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(host.HasOpenForReading(Path("first.fifo")) && host.HasOpenForReading(Path("second.fifo")));
  Feed("first.fifo", first, wav_);
  ASSERT_TRUE(host.WaitForErrorText("\n", 60.0)) << "the first track did not end:\n" << host.Wait().err;
  Feed("second.fifo", second, wav_);
  const HostRun run = EndOf(&host, Path("first.fifo"));
  EXPECT_EQ(ReadFileBytes(Path("faults.log")), "pwrite 1 EMFILE\n");
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(LinesOf(run.err),
            (std::vector<std::string>{"error: cannot write '" + Path("out/first.ogg") +
                                          "': the plug-in could not create its file in '" + Path("out") +
                                          "' (check that it is writable and that the disk has room); the "
                                          "incomplete output was removed.",
                                      "error: 1 of 2 tracks failed."}));
  EXPECT_EQ(ListDirectory(Path("out")), std::vector<std::string>{"second.ogg"});
  EXPECT_EQ(OggdecFrames(Path("out/second.ogg"), Path("second.raw")), 44100);
}

// A regular file's track that runs short beside another (the held FIFO's)
// is encoded again, whole, once the other has ended. On a terminal the
// total stops counting its failed attempt when it is put back.
TEST_F(HostBatchRetry, ATrackShortOfResourcesIsEncodedAgainAndCountedOnce) {
  const int fifo = HeldFifo("fed.fifo");
  ASSERT_GE(fifo, 0);
  AudioSpec spec;
  spec.seed = 2;
  WriteAudio(Path("file.wav"), spec);
  HostSetup setup;
  setup.stderrOnTerminal = true;
  setup.environment = {{"LD_PRELOAD", TANDREL_OUTPUT_FAULT_SHIM_PATH},
                       {"TANDREL_FAULTS", "pwrite@reg#1=EMFILE"},
                       {"TANDREL_FAULT_LOG", Path("faults.log")},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  RunningHost host({"batch", "-j", "2", Path("fed.fifo"), Path("file.wav"), "--out", Path("out")}, setup);
  const std::string note = "note: '" + Path("file.wav") +
                           "' ran short of the open files a process may have (ulimit -n) with 2 tracks at once; "
                           "encoding it again, 1 track at once from here on.";
  ASSERT_TRUE(host.WaitForErrorText(note, 60.0)) << "the file's track was not put back";
  Feed("fed.fifo", fifo, wav_);
  const HostRun run = EndOf(&host, Path("fed.fifo"));
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(Path("faults.log")), "pwrite 1 EMFILE\n");
  const std::size_t noted = run.err.find(note);
  ASSERT_NE(noted, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(note, noted + 1), std::string::npos) << "put back more than once:\n" << run.err;
  const std::size_t total = run.err.find("total ", noted);
  ASSERT_NE(total, std::string::npos) << "no total drawn after the note:\n" << run.err;
  EXPECT_EQ(run.err.substr(total, 10), "total 0/2 ") << "the failed attempt is still counted";
  EXPECT_EQ(run.err.find("total 3/2"), std::string::npos) << run.err;
  EXPECT_EQ(ListDirectory(Path("out")), (std::vector<std::string>{"fed.ogg", "file.ogg"}));
  EXPECT_EQ(OggdecFrames(Path("out/fed.ogg"), Path("fed.raw")), 44100);
  EXPECT_EQ(OggdecFrames(Path("out/file.ogg"), Path("file.raw")), 44100);
}

// The smallest address space, in steps of kStep, in which a short encode
// with the usual buffers succeeds; 0 when none up to kMost does.
constexpr long long kStep = 1 << 20;
constexpr long long kMost = 1024LL << 20;

long long SmallestAddressSpace(const std::string& input, const std::string& output) {
  long long low = kStep;  // fails
  long long high = kMost;
  const auto fits = [&](long long limit) {
    HostSetup setup;
    setup.addressSpaceLimit = limit;
    return RunHost({"encode", "--quiet", input, output}, setup).exitStatus == 0;
  };
  if (!fits(high)) return 0;
  while (high - low > kStep) {
    const long long middle = (low + high) / 2 / kStep * kStep;
    (fits(middle) ? high : low) = middle;
  }
  return high;
}

struct MemoryCase {
  const char* name;
  bool batch;
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

class HostAddressSpace : public CliTest, public ::testing::WithParamInterface<MemoryCase> {};

// Buffers of a million frames need some 12 MB more than the usual ones: just
// above the smallest address space the host fails on its own allocations,
// with its stream open and its temporary file made.
TEST_P(HostAddressSpace, TooSmallGivesOneErrorLineAndLeavesNoFile) {
  if (TANDREL_HOST_SANITIZED) GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit";
  WriteTracks([this](const std::string& name) { return Path(name); }, 2);
    // Below the smallest, the plug-in's own allocations fail: what it does
  // then is its own matter, so the probes go to a directory of their own.
  ASSERT_EQ(::mkdir(Path("probe").c_str(), 0755), 0);
  const long long smallest = SmallestAddressSpace(Path("t0.wav"), Path("probe/probe.ogg"));
  ASSERT_GT(smallest, 0) << "no address space up to 1 GiB lets the host encode";
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  WriteFileBytes(Path("out/t0.ogg"), kOldOutput);
  const Args args = GetParam().batch ? Args{"batch", "-j", "2", "--buffer-frames", "1048576", Path("t0.wav"),
                                            Path("t1.wav"), "--out", Path("out")}
                                     : Args{"encode", "--buffer-frames", "1048576", Path("t0.wav"), Path("out/t0.ogg")};
  for (long long extra = 0; extra <= 6 * kStep; extra += 2 * kStep) {
    SCOPED_TRACE("address space " + std::to_string((smallest + extra) >> 20) + " MiB");
    HostSetup setup;
    setup.addressSpaceLimit = smallest + extra;
    const HostRun run = RunHost(args, setup);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    int errors = 0;
    for (const std::string& line : LinesOf(run.err)) {
      if (line.rfind("note: ", 0) == 0) continue;
      ++errors;
      EXPECT_EQ(line, kOutOfMemory);
    }
    EXPECT_EQ(errors, 1) << run.err;
    EXPECT_EQ(ListDirectory(Path("out")), std::vector<std::string>{"t0.ogg"});
    EXPECT_EQ(ReadFileBytes(Path("out/t0.ogg")), kOldOutput);
  }
  EXPECT_EQ(ListDirectory(Dir()), (std::vector<std::string>{"out", "probe", "t0.wav", "t1.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Commands, HostAddressSpace,
                         ::testing::Values(MemoryCase{"encode", false}, MemoryCase{"batch", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An ID3v2 tag in a WAV's "id3 " chunk whose size field claims 256 MiB, with
// one title frame: the file itself is a few hundred kilobytes.
std::string WavWithAnOverclaimingTag() {
  std::string tag = "ID3\x03";
  tag += std::string(2, '\0');
  tag += "\x7F\x7F\x7F\x7F";  // syncsafe: 2^28 - 1 bytes
  const std::string title = std::string(1, '\0') + "Claimed";
  tag += "TIT2";
  tag += std::string(3, '\0') + static_cast<char>(title.size());
  tag += std::string(2, '\0') + title;
  return WithChunk(PcmWavBytes(44100), Chunk("id3 ", tag, false), true);
}

// A tag's size field is the file's word: reading the tag takes no more
// memory than the file holds, so the encode fits where a plain one does.
TEST_F(CliTest, ATagThatClaimsMoreThanTheFileHoldsNeedsNoMoreMemory) {
  if (TANDREL_HOST_SANITIZED) GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit";
  WriteTracks([this](const std::string& name) { return Path(name); }, 1);
  const long long smallest = SmallestAddressSpace(Path("t0.wav"), Path("plain.ogg"));
  ASSERT_GT(smallest, 0) << "no address space up to 1 GiB lets the host encode";
  WriteFileBytes(Path("tagged.wav"), WavWithAnOverclaimingTag());
  HostSetup setup;
  setup.addressSpaceLimit = smallest + 32 * kStep;
  const HostRun run = RunHost({"encode", "--quiet", Path("tagged.wav"), Path("tagged.ogg")}, setup);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const VorbisfileResult decoded = DecodeWithVorbisfile(Path("tagged.ogg"));
  EXPECT_EQ(decoded.frames, 44100);
  EXPECT_EQ(decoded.comments, std::vector<std::string>{"title=Claimed"}) << run.err;
}

}  // namespace
}  // namespace tandrel::test
