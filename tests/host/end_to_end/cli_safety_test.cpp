// SPDX-License-Identifier: BSD-3-Clause
// What the host may do to the user's files: an existing file that is no Ogg
// stream is kept, a refused encode leaves nothing it made, a stream to
// standard output holds little room on disk while it runs, and the hidden
// files of a killed run are removed by the next one (never those of a run
// that is still writing).
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "host_process.h"

namespace tandrel::test {
namespace {

using Args = std::vector<std::string>;
using PathFn = std::function<std::string(const std::string&)>;
using Clock = std::chrono::steady_clock;

// Searching backwards from position 0 can only match at index 0, so a long text is not scanned
// past its beginning. An empty start matches any text.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// The hidden temporary files in directory.
std::vector<std::string> TemporaryFiles(const std::string& directory) {
  std::vector<std::string> found;
  for (const std::string& name : ListDirectory(directory)) {
    // Both conditions are needed: the leading dot leaves out a visible file that merely has
    // ".tandrel-" in its name. The names keep ListDirectory's order, which the killed-run test
    // relies on when it compares whole lists.
    if (name[0] == '.' && Contains(name, ".tandrel-")) found.push_back(name);
  }
  return found;
}

// Waits until check holds or the host ends; false after a minute.
bool WaitFor(RunningHost* host, const std::function<bool()>& check) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  // The check comes first, so a condition that already holds costs no sleep. Asking whether the
  // host still runs ends the wait early when it exits before the condition comes true.
  while (!check() && host->StillRunning() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The check is asked once more because the loop may also have ended through the host's exit or
  // the deadline, and the condition may have come true just before that. Any check passed in must
  // therefore stand being called repeatedly.
  return check();
}

// True once a temporary file in directory has grown past its headers.
bool TemporaryFileGrew(const std::string& directory) {
  for (const std::string& name : TemporaryFiles(directory)) {
    struct stat info {};
    // A file can be renamed or removed between the listing and this stat; a failed stat just moves
    // on to the next name.
    if (::stat((directory + "/" + name).c_str(), &info) == 0 && info.st_size > 20000) return true;
  }
  return false;
}

// The frame count is seconds times 44100, cut to a whole number: 0.5 gives 22050 frames. Tests
// compare decoded lengths with the same product.
void WriteSeconds(const std::string& path, double seconds, std::uint32_t seed = 1) {
  AudioSpec spec;
  spec.frames = static_cast<std::int64_t>(seconds * 44100);
  spec.seed = seed;
  WriteAudio(path, spec);
}

// ---- An existing OUTPUT that is not an Ogg stream -------------------------

struct ReplaceCase {
  const char* name;
  // A function rather than a ready list, because the cases are built before any test has its
  // directory. The test calls it after writing a.wav, and the function it is given turns a bare
  // name into a path in that directory.
  std::function<Args(const PathFn&)> setUp;  // writes the files, returns the arguments
  const char* output;                          // the file the case is about, in the test's directory
  // When true, the test returns before it reads messageParts or absentParts, so those stay empty.
  bool replaced;
  std::vector<std::string> messageParts;  // all in the first error line (when refused)
  std::vector<std::string> absentParts;   // none in it
};

// GoogleTest finds this by its argument's type and shows the case's name; without it a failure
// would print the struct's raw bytes.
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one CliTest already has.
class HostReplaceRule : public CliTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(HostReplaceRule, OnlyAnEmptyFileOrAnOggStreamIsReplacedWithoutForce) {
  WriteSeconds(Path("a.wav"), 0.5);
  const Args args = GetParam().setUp([this](const std::string& name) { return Path(name); });
  // The contents and the listing are taken after setUp and before the run, so they include what
  // the case wrote and any later difference is the host's doing.
  const std::string before = ReadFileBytes(Path(GetParam().output));
  const std::vector<std::string> listing = ListDirectory(Dir());
  const HostRun run = RunHost(args);
  const std::string after = ReadFileBytes(Path(GetParam().output));
  if (GetParam().replaced) {
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(StartsWith(after, "OggS"));
    // The length proves that the file is new: in the earlier_ogg case the old contents began with
    // "OggS" too, so the check above cannot tell them apart. 22050 frames is the length of a.wav.
    EXPECT_EQ(DecodeWithVorbisfile(Path(GetParam().output)).frames, 44100 / 2);
    return;
  }
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(after, before) << "the file was changed";
  EXPECT_EQ(ListDirectory(Dir()), listing);
  ASSERT_TRUE(StartsWith(run.err, "error: ")) << run.err;
  // The first line keeps its newline, so the remainder starts exactly at the second line. Without
  // any newline, npos + 1 wraps to 0, the first line is empty and the comparison below fails on
  // the whole text.
  const std::string first = run.err.substr(0, run.err.find('\n') + 1);
  // A batch adds its count of failed tracks.
  EXPECT_EQ(run.err.substr(first.size()), args[0] == "batch" ? "error: 1 of 1 tracks failed.\n" : "") << run.err;
  // Only the first line is searched, so the batch's closing count can neither supply a missing
  // part nor trip an absent one.
  for (const std::string& part : GetParam().messageParts) EXPECT_TRUE(Contains(first, part)) << part << ": " << first;
  for (const std::string& part : GetParam().absentParts) EXPECT_FALSE(Contains(first, part)) << part << ": " << first;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, HostReplaceRule,
    ::testing::Values(
        // What an oggenc user types for two files.
        ReplaceCase{"second_input_as_output",
                    [](const PathFn& path) {
                      // b.wav is a real input here, but as the second name it is taken as OUTPUT.
                      // Its contents must survive, and the message has to offer both --force and
                      // batch.
                      WriteSeconds(path("b.wav"), 0.5, 2);
                      return Args{"encode", path("a.wav"), path("b.wav")};
                    },
                    "b.wav",
                    false,
                    {"b.wav' exists and is not an Ogg file, so it is not replaced (add --force to replace it",
                     "to encode both files, use 'tandrel-host batch '"},
                    {}},
        ReplaceCase{"text_file_named_with_dash_o",
                    [](const PathFn& path) {
                      // With -o the output was named on purpose, so the message must not suggest
                      // batch; absentParts holds that word.
                      WriteFileBytes(path("notes.txt"), "my notes");
                      return Args{"encode", path("a.wav"), "-o", path("notes.txt")};
                    },
                    "notes.txt",
                    false,
                    {"notes.txt' exists and is not an Ogg file", "--force"},
                    {"batch"}},
        ReplaceCase{"batch_output_that_is_no_ogg",
                    [](const PathFn& path) {
                      ::mkdir(path("out").c_str(), 0755);
                      // The batch derives out/a.ogg from a.wav and --out. The contents decide, not
                      // the extension: this file ends in .ogg but does not begin as an Ogg stream.
                      WriteFileBytes(path("out/a.ogg"), "RIFF, not Ogg");
                      return Args{"batch", "--quiet", path("a.wav"), "--out", path("out")};
                    },
                    "out/a.ogg",
                    false,
                    {"a.ogg' exists and is not an Ogg file"},
                    {}},
        ReplaceCase{"forced", [](const PathFn& path) {
                      // The same two files as in the first case; only --force differs, and it
                      // turns the refusal into a replacement.
                      WriteSeconds(path("b.wav"), 0.5, 2);
                      return Args{"encode", "--force", path("a.wav"), path("b.wav")};
                    },
                    "b.wav", true, {}, {}},
        ReplaceCase{"empty_file", [](const PathFn& path) {
                      // An empty file has no "OggS" at its start, yet it may be replaced because
                      // it holds nothing to lose.
                      WriteFileBytes(path("x.ogg"), "");
                      return Args{"encode", path("a.wav"), path("x.ogg")};
                    },
                    "x.ogg", true, {}, {}},
        ReplaceCase{"earlier_ogg", [](const PathFn& path) {
                      // Only the first four bytes are genuine Ogg; the rest is no valid page. The
                      // host must accept the start alone as the sign of an Ogg file.
                      WriteFileBytes(path("x.ogg"), "OggS and the rest of an earlier encode");
                      return Args{"encode", path("a.wav"), path("x.ogg")};
                    },
                    "x.ogg", true, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, EncodeWithMoreThanTwoNamesIsRefusedWithTheBatchCommand) {
  // All three files exist, so the refusal can only come from the number of names.
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) WriteSeconds(Path(name), 0.2);
  const std::vector<std::string> before = ListDirectory(Dir());
  const HostRun run = RunHost({"encode", Path("a.wav"), Path("b.wav"), Path("c.wav")});
  // Status 2 stands for a command line that cannot be carried out as given, where the refused or
  // failed encodes in these tests end with 1.
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.err, "error: encode takes one INPUT and an optional OUTPUT; to encode each of these files, use "
                     "'tandrel-host batch '" + Path("a.wav") + "' '" + Path("b.wav") + "' '" + Path("c.wav") +
                     "' --out DIR'.\n");
  EXPECT_EQ(ListDirectory(Dir()), before);
}

// ---- Directories made for an output ------------------------------------------

struct DirectoryCase {
  const char* name;
  bool goodInput;   // else a truncated WAV
  bool fromStdin;   // the input through standard input
  // The trailing slash names a directory, so the file's own name has to come from the input.
  // "made/deeper/" needs two levels to be created.
  const char* output;
  int exitStatus;
  bool kept;        // "made" exists afterwards, with the note
};

void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }

class HostMadeDirectory : public CliTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(HostMadeDirectory, StaysOnlyWhenTheEncodeSucceeded) {
  const DirectoryCase& c = GetParam();
  WriteSeconds(Path("in.wav"), 0.5);
  if (!c.goodInput) {
    // The header still announces 22050 frames, more than 20000 bytes can hold even at one byte a
    // frame, so the encode runs out of data.
    ASSERT_EQ(::truncate(Path("in.wav").c_str(), 20000), 0);
  }
  HostSetup setup;
  // Standard input carries no file name from which to derive one inside "made/", which is why that
  // case expects status 2 and no directory.
  if (c.fromStdin) setup.stdinFile = Path("in.wav");
  const HostRun run = RunHost({"encode", c.fromStdin ? "-" : Path("in.wav"), Path(c.output)}, setup);
  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
  // This looks at the top level, so after a failure in "made/deeper/" both levels must be gone.
  // The note is compared with the same flag: it must appear when the directory stays and be absent
  // otherwise.
  EXPECT_EQ(FileExists(Path("made")), c.kept) << run.err;
  EXPECT_EQ(Contains(run.err, "note: created the directory '" + Path(c.output) + "'."), c.kept) << run.err;
  if (!c.kept) {
    EXPECT_EQ(ListDirectory(Dir()), std::vector<std::string>{"in.wav"});
  }
}

INSTANTIATE_TEST_SUITE_P(Encodes, HostMadeDirectory,
                         ::testing::Values(DirectoryCase{"written", true, false, "made/deeper/", 0, true},
                                           DirectoryCase{"input_truncated", false, false, "made/deeper/", 1, false},
                                           DirectoryCase{"standard_input_has_no_name", true, true, "made/", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Notes whatever the audio's destination --------------------------------

TEST_F(CliTest, NotesReachStandardErrorWhenTheStreamGoesToStandardOutput) {
  // 8820 samples are 4410 stereo frames, a tenth of a second at 44100 Hz. The note's "of 8820" and
  // the closing line's "0:00.1" both follow from this.
  std::vector<float> samples(2 * 4410, 0.25f);
  // Full scale in floating point is 1.0, so exactly these 100 samples are clipped.
  for (std::size_t i = 0; i < 100; ++i) samples[i] = 1.5f;
  // The file must hold floats, because an integer format could not store a value past full scale.
  WriteSamples(Path("hot.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples);
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "standard error on a terminal" : "standard error through a pipe");
    HostSetup setup;
    setup.stderrOnTerminal = terminal;
    const HostRun run = RunHost({"encode", Path("hot.wav"), "-"}, setup);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(StartsWith(run.out, "OggS"));
    const std::string note = "note: '" + Path("hot.wav") +
                             "': 100 of 8820 samples were past full scale and were clipped to 16 bits (lower the "
                             "level of the input to avoid it).\n";
    const std::string closing = "wrote standard output: 0:00.1, ";
    if (terminal) {  // between the bar's redrawings, with the terminal's line ends
      // A terminal turns "\n" into "\r\n", so the note's own newline is cut off and the translated
      // one is put in its place.
      EXPECT_TRUE(Contains(run.err, note.substr(0, note.size() - 1) + "\r\n")) << run.err;
      EXPECT_TRUE(Contains(run.err, "\n" + closing)) << run.err;
      continue;
    }
    // Through a pipe: no bar, and nothing but the note and the closing line.
    EXPECT_EQ(run.err.substr(0, note.size()), note) << run.err;
    EXPECT_EQ(run.err.substr(note.size(), closing.size()), closing) << run.err;
    // The first newline after the note must be the last byte of the output, which proves that
    // exactly one line follows the note.
    EXPECT_EQ(run.err.find('\n', note.size()), run.err.size() - 1) << run.err;
  }
}

// The file behind a stream cannot grow: the message names standard output
// and gives the system's reason.
TEST_F(CliTest, AFailedWriteBehindStandardOutputNamesItAndTheSystemsReason) {
  WriteSeconds(Path("in.wav"), 4);
  ASSERT_EQ(::mkdir(Path("tmp").c_str(), 0755), 0);
  HostSetup setup;
  setup.temporaryDirectory = Path("tmp");
  // Four seconds of audio must encode to more than 20000 bytes, or the limit would never be met.
  // "File too large" below is the system's text for EFBIG.
  setup.fileSizeLimit = 20000;
  const HostRun run = RunHost({"encode", Path("in.wav"), "-"}, setup);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "error: writing standard output failed while encoding (File too large).\n");
  EXPECT_TRUE(ListDirectory(Path("tmp")).empty());
}

// ---- The room a stream holds ------------------------------------------------

// The space on disk of the file the host writes its stream through, found
// by its (removed) name among the host's descriptors; -1 when it has none.
long long HeldBytes(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = ::opendir(fds.c_str());
  // The directory cannot be opened once the process is gone; -1 then means "not seen", which
  // callers keep apart from a file holding 0 bytes.
  if (listing == nullptr) return -1;
  long long held = -1;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string link = fds + "/" + entry->d_name;
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    // readlink adds no terminator, so the length bounds the string, and it fails when the
    // descriptor was closed since the listing. Linux appends " (deleted)" to the target of a
    // removed file, hence a search within the text and not a test of its end.
    if (length <= 0 || !Contains(std::string(target, static_cast<std::size_t>(length)), ".tandrel-")) continue;
    struct stat info {};
    // stat through the descriptor's link reaches the open file although its name is gone.
    // st_blocks counts 512-byte units actually allocated, while st_size would still include room
    // that was given back.
    if (::stat(link.c_str(), &info) == 0) held = std::max(held, static_cast<long long>(info.st_blocks) * 512);
  }
  ::closedir(listing);
  return held;
}

TEST_F(CliTest, AStreamedOutputGivesBackTheRoomOfWhatWasSent) {
  WriteSeconds(Path("long.wav"), 60);
  ASSERT_EQ(::mkdir(Path("tmp").c_str(), 0755), 0);
  HostSetup setup;
  setup.temporaryDirectory = Path("tmp");
  RunningHost host({"encode", "--preset", "0", Path("long.wav"), "-"}, setup);
  std::string received;
  long long mostHeld = -1;
  int looks = 0;
  while (host.StillRunning()) {
    // The output has to be drained while the host runs: a full pipe would block it and the loop
    // would never end.
    received += host.ReadWaitingOutput();
    const long long held = HeldBytes(host.pid());
    // Only looks that found the file count, so that the limit below is not met merely because
    // nothing was ever measured.
    if (held >= 0) ++looks;
    mostHeld = std::max(mostHeld, held);
  }
  const HostRun run = host.Wait();
  received += run.out;
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The stream must be far larger than the limit of 262144 bytes; otherwise a host that kept
  // everything on disk could pass too.
  ASSERT_GT(received.size(), 2000000u);
  ASSERT_GT(looks, 10) << "the file was seen too seldom to tell";
  EXPECT_LT(mostHeld, 256 * 1024) << "of " << received.size() << " bytes sent";
  EXPECT_TRUE(ListDirectory(Path("tmp")).empty());
}

// ---- What a killed run leaves --------------------------------------------------

struct KillCase {
  const char* name;
  bool batch;
  // One for each track being written at the moment of the kill: 1 for encode, 3 for a batch with
  // three jobs.
  std::size_t leftovers;  // temporary files the killed run leaves
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class HostKilledRun : public CliTest, public ::testing::WithParamInterface<KillCase> {};

// A run killed with SIGKILL leaves its hidden files; the next run into that
// directory removes them, but not the file of a run still writing there.
TEST_P(HostKilledRun, LeavesFilesTheNextRunRemovesWhileARunningOneKeepsItsOwn) {
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  // Long inputs keep every track still encoding when the signal arrives.
  WriteSeconds(Path("k1.wav"), 120, 1);
  WriteSeconds(Path("k2.wav"), 120, 2);
  WriteSeconds(Path("k3.wav"), 120, 3);
  WriteSeconds(Path("live.wav"), 30, 4);
  WriteSeconds(Path("short.wav"), 0.5, 5);
  {
    const Args args = GetParam().batch ? Args{"batch", "-j", "3", Path("k1.wav"), Path("k2.wav"), Path("k3.wav"),
                                              "--out", Path("out")}
                                       : Args{"encode", Path("k1.wav"), Path("out/k1.ogg")};
    RunningHost killed(args);
    ASSERT_TRUE(WaitFor(&killed, [&] {
      std::size_t grown = 0;
      for (const std::string& name : TemporaryFiles(Path("out"))) {
        struct stat info {};
        // The condition adds 0 or 1, and the size is read only if stat succeeded. Waiting for the
        // full count makes sure that the kill hits all the tracks in mid-write.
        grown += ::stat(Path("out/" + name).c_str(), &info) == 0 && info.st_size > 20000;
      }
      return grown == GetParam().leftovers;
    }));
    killed.Signal(SIGKILL);
    // SIGKILL cannot be caught, so the host gets no chance to clean up. Wait reports death by a
    // signal as its negative number, here -9.
    EXPECT_EQ(killed.Wait().exitStatus, -SIGKILL);
  }
  const std::vector<std::string> leftovers = TemporaryFiles(Path("out"));
  ASSERT_EQ(leftovers.size(), GetParam().leftovers);

  // Once the live run's file has grown, it holds the file's lock.
  RunningHost live({"encode", "--preset", "0", Path("live.wav"), Path("out/live.ogg")});
  std::vector<std::string> liveFiles;
  ASSERT_TRUE(WaitFor(&live, [&] {
    // WaitFor calls this many times, so names from an earlier look must be dropped first.
    liveFiles.clear();
    for (const std::string& name : TemporaryFiles(Path("out"))) {
      // The killed run's files may or may not still be there at this point, so they are left out
      // by name and only the live run's file is counted.
      if (std::find(leftovers.begin(), leftovers.end(), name) == leftovers.end()) liveFiles.push_back(name);
    }
    struct stat info {};
    return liveFiles.size() == 1 && ::stat(Path("out/" + liveFiles[0]).c_str(), &info) == 0 && info.st_size > 20000;
  }));

  const HostRun next = RunHost({"encode", "--quiet", Path("short.wav"), Path("out/short.ogg")});
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  // Had the live run finished, its temporary file would be gone anyway and the next comparison
  // would say nothing about the clean-up.
  ASSERT_TRUE(live.StillRunning()) << "the live run ended before the other one could look at its file";
  EXPECT_EQ(TemporaryFiles(Path("out")), liveFiles) << "the killed run's files must go, the live run's stay";
  const HostRun liveRun = live.Wait();
  EXPECT_EQ(liveRun.exitStatus, 0) << liveRun.err;
  EXPECT_EQ(ListDirectory(Path("out")), (std::vector<std::string>{"live.ogg", "short.ogg"}));
  // All 1323000 frames must decode, which shows that the other run's clean-up did not harm the
  // stream being written.
  EXPECT_EQ(DecodeWithVorbisfile(Path("out/live.ogg")).frames, 30 * 44100);
}

INSTANTIATE_TEST_SUITE_P(Runs, HostKilledRun,
                         ::testing::Values(KillCase{"encode", false, 1}, KillCase{"batch_three_jobs", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- An interrupted batch ----------------------------------------------------

TEST_F(CliTest, AnInterruptedBatchTellsTheTracksThatNeverStarted) {
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  for (const char* name : {"one.wav", "two.wav", "three.wav"}) WriteSeconds(Path(name), 120);
  // With a single job, two.wav and three.wav have to wait behind one.wav, so the signal finds them
  // not started.
  RunningHost host({"batch", "-j", "1", Path("one.wav"), Path("two.wav"), Path("three.wav"), "--out", Path("out")});
  // Signalling only after the file has grown makes sure that one.wav is really under way and is
  // reported as interrupted.
  ASSERT_TRUE(WaitFor(&host, [&] { return TemporaryFileGrew(Path("out")); }));
  host.Signal(SIGINT);
  const HostRun run = host.Wait();
  // The host must catch the signal and exit by itself with 130, the shell's convention. Dying from
  // it would show as -2.
  EXPECT_EQ(run.exitStatus, 128 + SIGINT) << run.err;
  const auto rowEnd = [&](const std::string& input) {
    // A row is taken from the input's path to the end of its line, wherever it stands in the
    // output. A missing row gives an empty string, so the check fails with the output shown and
    // substr does not throw.
    const std::size_t at = run.out.find(Path(input) + " ");
    return at == std::string::npos ? std::string() : run.out.substr(at, run.out.find('\n', at) - at);
  };
  EXPECT_TRUE(Contains(rowEnd("one.wav"), "  interrupted")) << run.out;
  EXPECT_TRUE(Contains(rowEnd("two.wav"), "  not started")) << run.out;
  EXPECT_TRUE(Contains(rowEnd("three.wav"), "  not started")) << run.out;
  // Neither a partial one.ogg nor a hidden temporary file may remain, unlike after SIGKILL.
  EXPECT_TRUE(ListDirectory(Path("out")).empty());
}

}  // namespace
}  // namespace tandrel::test
