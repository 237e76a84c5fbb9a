// Every failure is one sentence naming the file and the cause, a non-zero
// exit status, no partial output, and an existing output left as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "host_process.h"

namespace tandrel::test {
namespace {

// Deliberately not Ogg data: if a run replaced the file, even with a complete encoding, the
// comparison of its bytes would fail.
constexpr const char kOldOutput[] = "an earlier output that must survive";

// What a case prepares in the test's directory, and the arguments it runs.
struct FailureCase {
  // Becomes the last part of the gtest name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* name;
  // Runs inside the test, once its directory exists, and not when the cases are listed. The second
  // argument turns a file name into a path in that directory.
  std::function<std::vector<std::string>(const CliTest&,
                                         const std::function<std::string(const std::string&)>&)>
      setUp;
  std::vector<std::string> messageParts;  // all must appear in the one error line
  // Handed unchanged to HostSetup. The write_fails cases set it to make writing stop at a chosen
  // point of the output; the others keep -1.
  long long fileSizeLimit = -1;
  int exitStatus = 1;  // 2 for a wrong use of the command line
};

// Test names carry the case; gtest need not print its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class HostFailure : public CliTest, public ::testing::WithParamInterface<FailureCase> {};

// Writes a readable in.wav and returns its path, so that a case using it can fail only for the
// cause it is about. More frames make a longer output for the size limits to cut.
std::string Stereo(const std::function<std::string(const std::string&)>& path, std::int64_t frames = 44100) {
  AudioSpec spec;
  spec.frames = frames;
  WriteAudio(path("in.wav"), spec);
  return path("in.wav");
}

// The order matters: the old output is in place first, then the case prepares its files, then the
// directory is listed, and only then does the host run. The checks afterwards compare against that
// state.
TEST_P(HostFailure, SaysWhatFailedLeavesNoPartialOutputAndKeepsTheOldOne) {
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  WriteFileBytes(Path("out/x.ogg"), kOldOutput);
  const auto path = [this](const std::string& name) { return Path(name); };
  const std::vector<std::string> args = GetParam().setUp(*this, path);
  // Taken after setUp, which creates inputs such as in.wav; an earlier listing would report those
  // as leftovers of the host.
  const std::vector<std::string> before = ListDirectory(Dir());

  HostSetup setup;
  setup.fileSizeLimit = GetParam().fileSizeLimit;
  const HostRun run = RunHost(args, setup);
  EXPECT_EQ(run.exitStatus, GetParam().exitStatus) << run.err;
  // Searching backwards from position 0 tests for the prefix only. This has to be an ASSERT: it
  // guarantees at least seven characters, without which the size() - 2 below could wrap around on
  // an empty message.
  ASSERT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
  // The first newline being the last character means that there is exactly one line.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - 2), ".\n") << run.err;
  for (const std::string& part : GetParam().messageParts) {
    EXPECT_TRUE(Contains(run.err, part)) << "missing '" << part << "' in: " << run.err;
  }
  // Catches files left beside the inputs; the next check does the same for the output directory.
  // Names with a leading dot are listed too, as EncodingUnderWay relies on, so a forgotten
  // temporary output would show.
  EXPECT_EQ(ListDirectory(Dir()), before);
  EXPECT_EQ(ListDirectory(Path("out")), std::vector<std::string>{"x.ogg"});
  EXPECT_EQ(ReadFileBytes(Path("out/x.ogg")), kOldOutput);
}

using Args = std::vector<std::string>;
using PathFn = std::function<std::string(const std::string&)>;

INSTANTIATE_TEST_SUITE_P(
    Causes, HostFailure,
    ::testing::Values(
        FailureCase{"input_missing",
                    [](const CliTest&, const PathFn& p) {
                      // none.wav is never written, which is the whole set-up of this case.
                      return Args{"encode", p("none.wav"), p("out/x.ogg")};
                    },
                    {"cannot read '", "none.wav': no such file"}},
        FailureCase{"input_not_audio",
                    [](const CliTest&, const PathFn& p) {
                      WriteFileBytes(p("text.wav"), "these are words, not samples\n");
                      return Args{"encode", p("text.wav"), p("out/x.ogg")};
                    },
                    {"text.wav': it is not an audio file that libsndfile can read"}},
        FailureCase{"three_channels",
                    [](const CliTest&, const PathFn& p) {
                      AudioSpec spec;
                      spec.channels = 3;
                      spec.frames = 1000;
                      WriteAudio(p("surround.wav"), spec);
                      return Args{"encode", p("surround.wav"), p("out/x.ogg")};
                    },
                    {"surround.wav': it has 3 channels", "only mono and stereo"}},
        FailureCase{"output_directory_missing",
                    [](const CliTest&, const PathFn& p) {
                      // The input is sound and the directory is never made, so the message has to
                      // name the missing directory and not just the output.
                      return Args{"encode", Stereo(p), p("absent/x.ogg")};
                    },
                    {"absent/x.ogg'", "absent' does not exist"}},
        FailureCase{"output_directory_is_a_file",
                    [](const CliTest&, const PathFn& p) {
                      // A regular file stands where the output's directory should be, which needs
                      // another message than a directory that does not exist.
                      WriteFileBytes(p("plain"), "a file");
                      return Args{"encode", Stereo(p), p("plain/x.ogg")};
                    },
                    {"plain' is not a directory"}},
        FailureCase{"batch_output_directory_missing",
                    [](const CliTest&, const PathFn& p) {
                      return Args{"batch", Stereo(p), "--out", p("absent")};
                    },
                    {"absent' does not exist"}},
        FailureCase{"plugin_missing",
                    [](const CliTest&, const PathFn& p) {
                      return Args{"encode", "--plugin", p("nowhere.so"), Stereo(p), p("out/x.ogg")};
                    },
                    {"cannot load the plug-in '", "nowhere.so': no such file"}},
        FailureCase{
            "plugin_without_an_entry_point",
            [](const CliTest&, const PathFn& p) {
              // This plug-in comes from the build, through a macro, and not from the test's
              // directory. Unlike nowhere.so it exists, so the failure is about its missing
              // function.
              return Args{"encode", "--plugin", TANDREL_INCOMPLETE_PLUGIN_PATH, Stereo(p), p("out/x.ogg")};
            },
            {"has no entry point BRW_GetPlugInInfo"}},
        FailureCase{"preset_out_of_range",
                    [](const CliTest&, const PathFn& p) {
                      // 5 is the first number past the presets 0 to 4. The case expects status 2,
                      // for a wrong use of the command line; the -1 is spelled out only because
                      // the fields are filled in order.
                      return Args{"encode", "--preset", "5", Stereo(p), p("out/x.ogg")};
                    },
                    {"no preset 5", "presets 0 to 4"},
                    -1,
                    2},
        FailureCase{"write_fails_in_the_header_pages",
                    [](const CliTest&, const PathFn& p) {
                      // The limit of 1000 bytes is reached while the plug-in still writes its
                      // header pages. That happens in StreamSession::Init, so the host reports a
                      // file that could not be created and not a failed write.
                      return Args{"encode", Stereo(p), p("out/x.ogg")};
                    },
                    {"out/x.ogg'", "could not create its file"},
                    1000},
        FailureCase{"write_fails_in_the_audio_pages",
                    [](const CliTest&, const PathFn& p) {
                      // 4 * 44100 = 176400 frames make an output well over the limit of 20000
                      // bytes, which lies past the header pages, so the loss occurs among the
                      // audio pages.
                      return Args{"encode", Stereo(p, 4 * 44100), p("out/x.ogg")};
                    },
                    {"writing '", "out/x.ogg' failed while encoding", "the incomplete output was removed"},
                    20000},
        FailureCase{"write_fails_near_the_end",
                    [](const CliTest&, const PathFn& p) {
                      // Same input as the case before, but the limit comes late in the output. The
                      // expected text leaves out "while encoding", so the case does not depend on
                      // which step reports the loss.
                      return Args{"encode", Stereo(p, 4 * 44100), p("out/x.ogg")};
                    },
                    {"writing '", "out/x.ogg' failed", "the incomplete output was removed"},
                    95000}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C while tracks are being encoded: streams closed, outputs removed.
struct InterruptCase {
  const char* name;
  bool batch;
};

// Test names carry the case; gtest need not print its bytes.
void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class HostInterrupt : public CliTest, public ::testing::WithParamInterface<InterruptCase> {};

// True once a temporary output beside out/x.ogg has grown past its headers.
bool EncodingUnderWay(const std::string& directory) {
  for (const std::string& name : ListDirectory(directory)) {
    // A temporary output can vanish between the listing and this call; a failed stat then just
    // skips the name, and the caller asks again.
    struct stat info {};
    if (name[0] == '.' && ::stat((directory + "/" + name).c_str(), &info) == 0 && info.st_size > 20000) {
      return true;
    }
  }
  return false;
}

TEST_P(HostInterrupt, CtrlCClosesTheStreamsAndRemovesTheIncompleteOutputs) {
  AudioSpec spec;
  // 5292000 frames, two minutes at 44.1 kHz, so that the encoding lasts long enough to be caught
  // in the middle.
  spec.frames = 120 * 44100;
  WriteAudio(Path("long1.wav"), spec);
  spec.seed = 2;
  WriteAudio(Path("long2.wav"), spec);
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  // In the batch case only long1 has an earlier output. The run thus covers both an output that
  // must survive and one, long2.ogg, that must not appear.
  const std::string outputName = GetParam().batch ? "long1.ogg" : "x.ogg";
  WriteFileBytes(Path("out/" + outputName), kOldOutput);

  const Args args = GetParam().batch
                        ? Args{"batch", "-j", "2", Path("long1.wav"), Path("long2.wav"), "--out", Path("out")}
                        : Args{"encode", Path("long1.wav"), Path("out/x.ogg")};
  RunningHost host(args);
  // Bounds the wait below, which polls every 5 ms and also ends when the host does, so a host that
  // never gets going cannot hang the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!EncodingUnderWay(Path("out")) && host.StillRunning() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A host that has already ended would make the signal pointless, so the test stops here with a
  // message of its own.
  ASSERT_TRUE(host.StillRunning()) << "the host finished before it could be interrupted";
  host.Signal(SIGINT);
  const HostRun run = host.Wait();
  // 128 plus 2, the number of SIGINT: the status shells use for a command ended by Ctrl-C.
  EXPECT_EQ(run.exitStatus, 130) << run.err;
  EXPECT_TRUE(Contains(run.err, "was interrupted; the incomplete output was removed")) << run.err;
  // Only the earlier output may remain: no temporary file with a leading dot and, in the batch
  // case, no long2.ogg.
  EXPECT_EQ(ListDirectory(Path("out")), std::vector<std::string>{outputName});
  EXPECT_EQ(ReadFileBytes(Path("out/" + outputName)), kOldOutput);
}

INSTANTIATE_TEST_SUITE_P(Commands, HostInterrupt,
                         ::testing::Values(InterruptCase{"encode", false}, InterruptCase{"batch", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel::test
