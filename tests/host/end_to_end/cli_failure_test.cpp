// SPDX-License-Identifier: BSD-3-Clause
// Every failure is one sentence naming the file and the cause, a non-zero
// exit status, no partial output, and an existing output left as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "failure_line.h"
#include "host_process.h"

namespace tandrel::test {
namespace {

// Planted where the host is to write its output, then compared byte for byte after a failed or
// interrupted run. Starting with OggS makes it look like Ogg, yet it holds no encoded track, so a
// run that replaced it would show up in the comparison.
constexpr const char kOldOutput[] = "OggS: an earlier output that must survive";

// What a case prepares in the test's directory, and the arguments it runs.
struct FailureCase {
  // Used as the suffix of the gtest name, so it must be unique in the suite and made of letters,
  // digits and underscores.
  const char* name;
  // Writes the case's inputs and returns the host's arguments. It is called after out/x.ogg exists
  // and before the directory is listed, so whatever it creates counts as expected content. The
  // second argument turns a plain name into a path in the test's directory.
  std::function<std::vector<std::string>(const CliTest&,
                                         const std::function<std::string(const std::string&)>&)>
      setUp;
  // Each part is searched for on its own, so a message can be split around text that varies. For
  // example, "cut.flac' ended at 0:0" and " of 0:02.0" leave the exact end time open.
  std::vector<std::string> messageParts;  // all must appear in the one error line
  // Handed unchanged to HostSetup. The cases that set no limit leave it at -1.
  long long fileSizeLimit = -1;
  int exitStatus = 1;  // 2 for a wrong use of the command line
  // The kind of failure, and its subject in the test's directory, when the
  // case pins it.
  std::optional<host::FailureKind> kind = std::nullopt;
  // A name relative to the test's directory, looked at only when kind is set. Left empty, it
  // reaches HasFailureLine as an empty string and not as the directory's own path.
  const char* subject = "";
};

// Test names carry the case; gtest need not print its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class HostFailure : public CliTest, public ::testing::WithParamInterface<FailureCase> {};

// Writes in.wav and returns its path, so a case can use the call directly as an argument. The
// default of 44100 frames is one second; the cases that limit the output size ask for four.
std::string Stereo(const std::function<std::string(const std::string&)>& path, std::int64_t frames = 44100) {
  AudioSpec spec;
  spec.frames = frames;
  WriteAudio(path("in.wav"), spec);
  return path("in.wav");
}

// Two seconds in the format, cut to the given share of the file's bytes.
std::string Truncated(const std::function<std::string(const std::string&)>& path, const std::string& name,
                      int format, double share) {
  AudioSpec spec;
  spec.format = format;
  spec.frames = 2 * 44100;
  WriteAudio(path(name), spec);
  // The cut is taken from the size on disk, header included, and rounded down to whole bytes. For
  // uncompressed samples the share of bytes is close to the share of time; for compressed formats
  // it is not.
  struct stat info {};
  if (::stat(path(name).c_str(), &info) != 0 ||
      ::truncate(path(name).c_str(), static_cast<off_t>(static_cast<double>(info.st_size) * share)) != 0) {
    // gtest's ASSERT macros need a function returning void, so this helper throws. The exception
    // then fails the test before the host is started.
    throw std::runtime_error("cannot cut " + name);
  }
  return path(name);
}

TEST_P(HostFailure, SaysWhatFailedLeavesNoPartialOutputAndKeepsTheOldOne) {
  // Must exist before setUp runs, because the old output goes into it and most cases name
  // out/x.ogg as their target.
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  WriteFileBytes(Path("out/x.ogg"), kOldOutput);
  const auto path = [this](const std::string& name) { return Path(name); };
  const std::vector<std::string> args = GetParam().setUp(*this, path);
  // Taken after setUp, so the inputs are part of it. The same list after the run shows that the
  // host left nothing beside them and did not create a directory such as "absent".
  const std::vector<std::string> before = ListDirectory(Dir());

  HostSetup setup;
  setup.fileSizeLimit = GetParam().fileSizeLimit;
  const HostRun run = RunHost(args, setup);
  EXPECT_EQ(run.exitStatus, GetParam().exitStatus) << run.err;
  // Searching with rfind from position 0 matches only at the very start. This is an ASSERT because
  // the checks below subtract from the length: once the seven characters of "error: " are known to
  // be there, size() - 2 cannot wrap around.
  ASSERT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
  // The first newline has to be the last character, which requires exactly one line and a newline
  // at its end.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - 2), ".\n") << run.err;
  if (GetParam().kind) {
    // Path is applied only to a non-empty subject; kWriteBatch, for instance, is expected with no
    // subject at all.
    const std::string subject = *GetParam().subject == '\0' ? std::string() : Path(GetParam().subject);
    EXPECT_TRUE(HasFailureLine(run.err, *GetParam().kind, subject));
  }
  for (const std::string& part : GetParam().messageParts) {
    EXPECT_TRUE(Contains(run.err, part)) << "missing '" << part << "' in: " << run.err;
  }
  EXPECT_EQ(ListDirectory(Dir()), before);
  // ListDirectory also reports names that begin with a dot, as EncodingUnderWay relies on, so a
  // temporary file left beside the output fails this check.
  EXPECT_EQ(ListDirectory(Path("out")), std::vector<std::string>{"x.ogg"});
  EXPECT_EQ(ReadFileBytes(Path("out/x.ogg")), kOldOutput);
}

using Args = std::vector<std::string>;

// Runs a reference tool that writes an input; throws when it fails.
void Run(const std::string& command) {
  // A tool that is not installed also gives a non-zero status, from the shell, so the case fails
  // in setUp with the command in its message instead of failing later on an absent input.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

using PathFn = std::function<std::string(const std::string&)>;

// The fields are positional: a case that pins kind and subject must first spell out the size limit
// and exit status, usually -1 and 1. Cases that stop after messageParts keep the defaults and are
// checked by text, status 1 and directory contents.
INSTANTIATE_TEST_SUITE_P(
    Causes, HostFailure,
    ::testing::Values(
        FailureCase{"input_missing",
                    [](const CliTest&, const PathFn& p) {
                      return Args{"encode", p("none.wav"), p("out/x.ogg")};
                    },
                    {": no such file."},
                    -1,
                    1,
                    host::FailureKind::kRead,
                    "none.wav"},
        FailureCase{"input_not_audio",
                    [](const CliTest&, const PathFn& p) {
                      WriteFileBytes(p("text.wav"), "these are words, not samples\n");
                      return Args{"encode", p("text.wav"), p("out/x.ogg")};
                    },
                    {"': no audio was found in it: it is not WAV, AIFF, AU, FLAC or Ogg"},
                    -1,
                    1,
                    host::FailureKind::kRead,
                    "text.wav"},
        // Named for what was tried, whatever reads the format.
        FailureCase{"input_not_audio_named_mp3",
                    [](const CliTest&, const PathFn& p) {
                      // The same bytes as in input_not_audio. Only the .mp3 name differs, and it
                      // is what adds the MP3 attempt to the expected message.
                      WriteFileBytes(p("text.mp3"), "these are words, not samples\n");
                      return Args{"encode", p("text.mp3"), p("out/x.ogg")};
                    },
                    {"': no audio was found in it: it is not WAV, AIFF, AU, FLAC or "
                     "Ogg (Format not recognised), nor MP3 (no MPEG audio frame was found in it).\n"},
                    -1,
                    1,
                    host::FailureKind::kRead,
                    "text.mp3"},
        FailureCase{"ogg_flac",
                    [](const CliTest&, const PathFn& p) {
                      AudioSpec spec;
                      spec.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
                      WriteAudio(p("in.wav"), spec);
                      // The --ogg option wraps the FLAC frames in an Ogg stream. The host must
                      // tell this from Ogg Vorbis by content and name the way out in its message.
                      Run("flac -s --ogg -o '" + p("in.oga") + "' '" + p("in.wav") + "'");
                      return Args{"encode", p("in.oga"), p("out/x.ogg")};
                    },
                    {"': it is FLAC in an Ogg stream (Ogg FLAC), which is not read "
                     "here; decode it to WAV first (flac -d FILE) and encode that.\n"},
                    -1,
                    1,
                    host::FailureKind::kRead,
                    "in.oga"},
        // More damage than libmpg123 searches past for the next frame: an
        // error, not the end of the track.
        FailureCase{"mp3_damaged_past_resync",
                    [](const CliTest&, const PathFn& p) {
                      AudioSpec spec;
                      spec.frames = 2 * 44100;
                      WriteAudio(p("in.wav"), spec);
                      // A constant bit rate makes half of the bytes half of the time, which is why
                      // the damage is expected at 0:01.0 of a two-second track.
                      Run("lame --quiet -b 128 '" + p("in.wav") + "' '" + p("in.mp3") + "'");
                      std::string bytes = ReadFileBytes(p("in.mp3"));
                      // Overwrites in place, so the length and the later frames stay as they were.
                      // At 128 kbit/s and 44100 Hz a frame is about 418 bytes, so 1500 zero bytes
                      // wipe out roughly three and a half frames in a row.
                      bytes.replace(bytes.size() / 2, 1500, std::string(1500, '\0'));
                      WriteFileBytes(p("in.mp3"), bytes);
                      return Args{"encode", p("in.mp3"), p("out/x.ogg")};
                    },
                    {": the MP3 stream is damaged at 0:01.0, and no MP3 frame "
                     "follows within the bytes libmpg123 searches for one; the incomplete output was removed.\n"},
                    -1,
                    1,
                    host::FailureKind::kReadingFailed,
                    "in.mp3"},
        // The last page of an Ogg Vorbis stream, and of a chain, damaged:
        // libvorbisfile takes the length from the intact pages before it.
        FailureCase{"ogg_vorbis_last_page_damaged",
                    [](const CliTest&, const PathFn& p) {
                      AudioSpec spec;
                      spec.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
                      spec.frames = 3 * 44100;
                      WriteAudio(p("whole.ogg"), spec);
                      // The index -1 selects the last page. The time of the last intact page
                      // depends on how the encoder laid out its pages, so the expected text stops
                      // at "0:0".
                      WriteFileBytes(p("in.ogg"), WithDamagedOggPage(ReadFileBytes(p("whole.ogg")), -1));
                      return Args{"encode", p("in.ogg"), p("out/x.ogg")};
                    },
                    {"in.ogg' ended at 0:0", " without the last page of its stream: the file looks truncated; the "
                     "incomplete output was removed.\n"},
                    -1,
                    1,
                    host::FailureKind::kEndedEarly,
                    "in.ogg"},
        FailureCase{"ogg_vorbis_chain_last_page_damaged",
                    [](const CliTest&, const PathFn& p) {
                      AudioSpec spec;
                      spec.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
                      spec.frames = 3 * 44100;
                      WriteAudio(p("one.ogg"), spec);
                      const std::string one = ReadFileBytes(p("one.ogg"));
                      // Two Ogg streams laid end to end form a chain. The damage falls on the last
                      // page of the second copy, so the first is intact and ends properly; the
                      // host must still report the chain as cut short.
                      WriteFileBytes(p("in.ogg"), WithDamagedOggPage(one + one, -1));
                      return Args{"encode", p("in.ogg"), p("out/x.ogg")};
                    },
                    {"in.ogg' ended at 0:0", " without the last page of its stream: the file looks truncated"},
                    -1,
                    1,
                    host::FailureKind::kEndedEarly,
                    "in.ogg"},
        // A coded format (IMA ADPCM), cut where its samples would begin.
        FailureCase{"adpcm_wav_cut_after_its_header",
                    [](const CliTest&, const PathFn& p) {
                      AudioSpec spec;
                      spec.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
                      WriteAudio(p("whole.wav"), spec);
                      const std::string bytes = ReadFileBytes(p("whole.wav"));
                      // A WAV chunk starts with a four-byte name and a four-byte size, so keeping
                      // 8 bytes from "data" ends the file exactly where the samples would begin.
                      // The header still announces the full length.
                      WriteFileBytes(p("in.wav"), bytes.substr(0, bytes.find("data") + 8));
                      return Args{"encode", p("in.wav"), p("out/x.ogg")};
                    },
                    {" 0:00.0 right after its header, before any of its audio: the file looks truncated"},
                    -1,
                    1,
                    host::FailureKind::kEndedEarly,
                    "in.wav"},
        FailureCase{"three_channels",
                    [](const CliTest&, const PathFn& p) {
                      AudioSpec spec;
                      // The input is well-formed and can be read, so the expected kind is kEncode
                      // and not kRead, still with the input as its subject.
                      spec.channels = 3;
                      spec.frames = 1000;
                      WriteAudio(p("surround.wav"), spec);
                      return Args{"encode", p("surround.wav"), p("out/x.ogg")};
                    },
                    {"': it has 3 channels", "only mono and stereo"},
                    -1,
                    1,
                    host::FailureKind::kEncode,
                    "surround.wav"},
        FailureCase{"output_directory_missing",
                    [](const CliTest&, const PathFn& p) {
                      // The input is valid, which leaves the absent directory as the one cause.
                      // The directory listing afterwards also shows that encode did not create it.
                      return Args{"encode", Stereo(p), p("absent/x.ogg")};
                    },
                    {"absent' does not exist"},
                    -1,
                    1,
                    host::FailureKind::kWrite,
                    "absent/x.ogg"},
        FailureCase{"output_directory_is_a_file",
                    [](const CliTest&, const PathFn& p) {
                      WriteFileBytes(p("plain"), "a file");
                      return Args{"encode", Stereo(p), p("plain/x.ogg")};
                    },
                    {"plain' is not a directory"},
                    -1,
                    1,
                    host::FailureKind::kWrite,
                    "plain/x.ogg"},
        FailureCase{"batch_output_directory_under_a_file",
                    [](const CliTest&, const PathFn& p) {
                      WriteFileBytes(p("plain"), "a file");
                      // The batch command creates its --out directory, and here the parent is a
                      // regular file, so creation fails with the system's "Not a directory". The
                      // failure concerns the whole batch, hence no subject.
                      return Args{"batch", Stereo(p), "--out", p("plain/ogg")};
                    },
                    {"cannot create the directory '", "plain/ogg' (Not a directory)"},
                    -1,
                    1,
                    host::FailureKind::kWriteBatch},
        FailureCase{"plugin_missing",
                    [](const CliTest&, const PathFn& p) {
                      return Args{"encode", "--plugin", p("nowhere.so"), Stereo(p), p("out/x.ogg")};
                    },
                    {"nowhere.so': no such file"},
                    -1,
                    1,
                    host::FailureKind::kLoadPlugin,
                    "nowhere.so"},
        FailureCase{
            "plugin_without_an_entry_point",
            [](const CliTest&, const PathFn& p) {
              // The plug-in's path comes from a macro and not from the test's directory, while
              // subject is resolved inside that directory. The case therefore pins the message
              // text and leaves kind unset.
              return Args{"encode", "--plugin", TANDREL_INCOMPLETE_PLUGIN_PATH, Stereo(p), p("out/x.ogg")};
            },
            {"has no entry point BRW_GetPlugInInfo"}},
        FailureCase{"preset_out_of_range",
                    [](const CliTest&, const PathFn& p) {
                      // One past the highest preset, 4. This is a wrong use of the command line,
                      // so the status is 2 where the other cases expect 1.
                      return Args{"encode", "--preset", "5", Stereo(p), p("out/x.ogg")};
                    },
                    {"no preset 5", "presets 0 to 4"},
                    -1,
                    2},
        FailureCase{"truncated_wav",
                    [](const CliTest&, const PathFn& p) {
                      // A tenth of a two-second file of plain samples holds about 0.2 seconds,
                      // which gives "0:00.2 of 0:02.0". The total comes from the header, which
                      // survives the cut.
                      return Args{"encode", Truncated(p, "cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.1),
                                  p("out/x.ogg")};
                    },
                    {"'", "cut.wav' ended at 0:00.2 of 0:02.0: the file looks truncated",
                     "the incomplete output was removed"}},
        FailureCase{"truncated_aiff",
                    [](const CliTest&, const PathFn& p) {
                      return Args{"encode", Truncated(p, "cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0.5),
                                  p("out/x.ogg")};
                    },
                    {"cut.aiff' ended at 0:01.0 of 0:02.0: the file looks truncated"}},
        FailureCase{"truncated_flac",
                    [](const CliTest&, const PathFn& p) {
                      // FLAC is compressed, so half of the bytes need not be half of the time. The
                      // end time is left open and only the total, kept in the header at the start,
                      // is pinned.
                      return Args{"encode", Truncated(p, "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5),
                                  p("out/x.ogg")};
                    },
                    {"cut.flac' ended at 0:0", " of 0:02.0: the file looks truncated"}},
        FailureCase{
            "truncated_ogg",
            [](const CliTest&, const PathFn& p) {
              // An Ogg stream carries its length in its last page, which the cut removed. The
              // expected message therefore has no "of 0:02.0", unlike the other truncated formats.
              return Args{"encode", Truncated(p, "cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.5),
                          p("out/x.ogg")};
            },
            {"cut.ogg' ended at 0:0", "without the last page of its stream: the file looks truncated"}},
        FailureCase{"write_fails_in_the_header_pages",
                    [](const CliTest&, const PathFn& p) {
                      // The Vorbis headers alone need more than the 1000 bytes allowed, so writing
                      // fails before any audio page. That is reported as a file that could not be
                      // created, kWrite, and not as a failure during encoding.
                      return Args{"encode", Stereo(p), p("out/x.ogg")};
                    },
                    {"could not create its file"},
                    1000,
                    1,
                    host::FailureKind::kWrite,
                    "out/x.ogg"},
        FailureCase{"write_fails_in_the_audio_pages",
                    [](const CliTest&, const PathFn& p) {
                      // 20000 bytes leave room for the headers, so the limit is hit among the
                      // audio pages. Here the message must carry the system's reason and say that
                      // the partial output was removed.
                      return Args{"encode", Stereo(p, 4 * 44100), p("out/x.ogg")};
                    },
                    {"(File too large)", "the incomplete output was removed"},
                    20000,
                    1,
                    host::FailureKind::kWriteWhileEncoding,
                    "out/x.ogg"},
        FailureCase{"write_fails_near_the_end",
                    [](const CliTest&, const PathFn& p) {
                      // Four seconds must encode to more than 95000 bytes, about 190 kbit/s, or
                      // the limit is not reached and the run succeeds. A change to the default
                      // preset or to the generated audio can therefore break this case.
                      return Args{"encode", Stereo(p, 4 * 44100), p("out/x.ogg")};
                    },
                    {"writing '", "out/x.ogg' failed", "the incomplete output was removed"},
                    95000}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C (or SIGTERM, SIGHUP) while tracks are being encoded: streams
// closed, outputs removed, exit status 128 + the signal.
struct InterruptCase {
  const char* name;
  // Chooses between one encode and a batch of two tracks with two jobs, where both temporary
  // outputs have to be removed.
  bool batch;
  // Also fixes the expected status: SIGINT is 2, giving 130, and SIGTERM is 15, giving 143.
  int signal = SIGINT;
};

// Test names carry the case; gtest need not print its bytes.
void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class HostInterrupt : public CliTest, public ::testing::WithParamInterface<InterruptCase> {};

// True once a temporary output beside out/x.ogg has grown past its headers.
bool EncodingUnderWay(const std::string& directory) {
  for (const std::string& name : ListDirectory(directory)) {
    struct stat info {};
    // Temporary outputs are recognised by their leading dot, so the planted old output does not
    // count. A file that disappears between the listing and stat merely counts as not under way,
    // and the caller polls again.
    if (name[0] == '.' && ::stat((directory + "/" + name).c_str(), &info) == 0 && info.st_size > 20000) {
      return true;
    }
  }
  return false;
}

TEST_P(HostInterrupt, CtrlCClosesTheStreamsAndRemovesTheIncompleteOutputs) {
  AudioSpec spec;
  // Two minutes of audio keep the host busy long enough for the signal to arrive while it is still
  // encoding.
  spec.frames = 120 * 44100;
  WriteAudio(Path("long1.wav"), spec);
  spec.seed = 2;
  WriteAudio(Path("long2.wav"), spec);
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  // Batch names each output after its input, so the old output is planted under the first track's
  // name. The second track has none, and long2.ogg must not exist afterwards.
  const std::string outputName = GetParam().batch ? "long1.ogg" : "x.ogg";
  WriteFileBytes(Path("out/" + outputName), kOldOutput);

  const Args args = GetParam().batch
                        ? Args{"batch", "-j", "2", Path("long1.wav"), Path("long2.wav"), "--out", Path("out")}
                        : Args{"encode", Path("long1.wav"), Path("out/x.ogg")};
  RunningHost host(args);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls until a temporary file has grown, the host has ended or the minute is over. Signalling
  // earlier could catch the host before there was any incomplete output to remove.
  while (!EncodingUnderWay(Path("out")) && host.StillRunning() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(host.StillRunning()) << "the host finished before it could be interrupted";
  host.Signal(GetParam().signal);
  const HostRun run = host.Wait();
  // A first signal is handled by the host, which cleans up and exits by itself with 128 plus the
  // number. Compare HostSecondSignal, where the expected status is the negative signal number.
  EXPECT_EQ(run.exitStatus, 128 + GetParam().signal) << run.err;
  EXPECT_TRUE(Contains(run.err, "was interrupted; the incomplete output was removed")) << run.err;
  EXPECT_EQ(ListDirectory(Path("out")), std::vector<std::string>{outputName});
  EXPECT_EQ(ReadFileBytes(Path("out/" + outputName)), kOldOutput);
}

// The two cases without a signal use SIGINT. SIGQUIT would by default end a process at once, so
// its case shows that the host cleans up for it as well, with status 131.
INSTANTIATE_TEST_SUITE_P(Commands, HostInterrupt,
                         ::testing::Values(InterruptCase{"encode", false}, InterruptCase{"batch", true},
                                           InterruptCase{"encode_sigterm", false, SIGTERM},
                                           InterruptCase{"batch_sighup", true, SIGHUP},
                                           InterruptCase{"encode_sigquit", false, SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Waits until check holds or the host ends; false after a minute.
bool WaitFor(RunningHost* host, const std::function<bool()>& check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!check() && host->StillRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Asks once more after the loop, so a condition that came true just as the host ended still
  // counts. A check can thus run again after it has succeeded and must tolerate that.
  return check();
}

class HostSecondSignal : public CliTest, public ::testing::WithParamInterface<int> {};

// The writing end of a FIFO, once the host has opened it for reading; -1
// after a minute without a reader.
int OpenFifoWriter(RunningHost* host, const std::string& fifo) {
  int fd = -1;
  // A non-blocking open for writing fails until some process has the FIFO open for reading, so it
  // can be polled; a blocking one would hang if the host never got that far. The fd >= 0 test
  // stops WaitFor's last call from opening a second descriptor, which would keep the FIFO from
  // reaching its end after close.
  WaitFor(host, [&] { return fd >= 0 || (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
  // Back to blocking mode, since the test writes its data in one call. Even at one byte a frame,
  // half of six seconds is 132300 bytes, more than the usual 64 KiB of a Linux pipe, and a
  // non-blocking write would stop short.
  if (fd >= 0) ::fcntl(fd, F_SETFL, 0);
  return fd;
}

// Half of a WAV arrives through a FIFO and the rest never does: the host
// sits in its read, past every point where it looks at the first signal's
// flag, with its temporary file beside the output. Only the second signal's
// handler can remove it.
TEST_P(HostSecondSignal, EndsTheProgramAndRemovesItsTemporaryFile) {
  AudioSpec spec;
  spec.frames = 6 * 44100;
  WriteAudio(Path("in.wav"), spec);
  const std::string wav = ReadFileBytes(Path("in.wav"));
  ASSERT_EQ(::mkfifo(Path("in.fifo").c_str(), 0600), 0);
  // The FIFO has to exist before the host starts. The output goes straight into the test's
  // directory, so the temporary file is looked for there and not in out.
  RunningHost host({"encode", "--preset", "0", Path("in.fifo"), Path("out.ogg")});
  const int writer = OpenFifoWriter(&host, Path("in.fifo"));
  ASSERT_GE(writer, 0) << "the host never opened its input";
  ASSERT_EQ(::write(writer, wav.data(), wav.size() / 2), static_cast<ssize_t>(wav.size() / 2));
  ASSERT_TRUE(WaitFor(&host, [&] { return EncodingUnderWay(Dir()); })) << "no temporary file grew";
  // The half that arrived is encoded: the host waits for more.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  host.Signal(GetParam());
  // Two pending signals of the same number merge into one. The pause lets the first be handled, so
  // that the next one arrives as a second signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Recorded before the second signal but asserted only after Wait, so that a failing test has
  // still closed the FIFO and collected the host process.
  const bool waiting = host.StillRunning();
  host.Signal(GetParam());
  ::close(writer);  // a host that lived on now reads the end of its input
  const HostRun run = host.Wait();
  ASSERT_TRUE(waiting) << "the host should still wait for the rest of its input: " << run.err;
  // A negative status means that the signal itself ended the process, in contrast to the 128 plus
  // signal of an orderly interrupt.
  EXPECT_EQ(run.exitStatus, -GetParam()) << run.err;
  // The input and the FIFO are all that may remain: neither the temporary file nor an out.ogg.
  EXPECT_EQ(ListDirectory(Dir()), (std::vector<std::string>{"in.fifo", "in.wav"}));
}

// Supplies gtest name suffixes, so it returns plain lower-case letters and digits. An unlisted
// signal falls back to its number, which keeps the names distinct.
std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "sigint";
    case SIGTERM:
      return "sigterm";
    case SIGHUP:
      return "sighup";
    case SIGQUIT:
      return "sigquit";
    default:
      return "signal" + std::to_string(signal);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, HostSecondSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return SignalName(info.param); });

class HostIgnoredSignal : public CliTest, public ::testing::WithParamInterface<int> {};

// nohup, and jobs started in the background by a script, ignore these.
TEST_P(HostIgnoredSignal, StaysIgnoredAndTheTrackFinishes) {
  AudioSpec spec;
  spec.frames = 6 * 44100;
  WriteAudio(Path("in.wav"), spec);
  HostSetup setup;
  // An ignored signal stays ignored across exec, so the host starts with this disposition and has
  // to leave it in place. Installing its usual handler would make the signal below interrupt the
  // track.
  setup.ignoredSignals = {GetParam()};
  RunningHost host({"encode", Path("in.wav"), Path("out.ogg")}, setup);
  // The signal has to arrive in the middle of encoding; sent before or after, it would show
  // nothing about the track.
  ASSERT_TRUE(WaitFor(&host, [&] { return EncodingUnderWay(Dir()); }));
  host.Signal(GetParam());
  const HostRun run = host.Wait();
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // An equal frame count shows that the signal did not cut the track short, which exit status 0
  // alone would not prove.
  EXPECT_EQ(DecodeWithVorbisfile(Path("out.ogg")).frames, spec.frames);
}

INSTANTIATE_TEST_SUITE_P(Signals, HostIgnoredSignal, ::testing::Values(SIGHUP, SIGINT),
                         [](const auto& info) { return SignalName(info.param); });

}  // namespace
}  // namespace tandrel::test
