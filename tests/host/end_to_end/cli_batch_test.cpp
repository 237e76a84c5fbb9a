// SPDX-License-Identifier: BSD-3-Clause
// batch: many files at once give the files that encode gives one at a time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "failure_line.h"
#include "host_process.h"

namespace tandrel::test {
namespace {

using HostBatch = CliTest;

// Five WAV files of different lengths and tags, and one 32 kHz mono FLAC.
std::vector<std::string> BatchInputs(const std::function<std::string(const std::string&)>& path) {
  std::vector<std::string> inputs;
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    AudioSpec spec;
    spec.seed = seed;
    spec.frames = 44100 / 2 + seed * 9000;
    spec.title = "Track " + std::to_string(seed);
    spec.trackNumber = std::to_string(seed);
    const std::string name = path("track" + std::to_string(seed) + ".wav");
    WriteAudio(name, spec);
    inputs.push_back(name);
  }
  AudioSpec resampled;
  resampled.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  resampled.sampleRate = 32000;
  resampled.channels = 1;
  resampled.frames = 40000;
  resampled.seed = 9;
  WriteAudio(path("low.flac"), resampled);
  inputs.push_back(path("low.flac"));
  return inputs;
}

TEST_F(HostBatch, FourStreamsAtOnceGiveTheBytesOfOneAtATime) {
  const auto path = [this](const std::string& name) { return Path(name); };
  const std::vector<std::string> inputs = BatchInputs(path);
  ASSERT_EQ(::mkdir(Path("batch").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("single").c_str(), 0755), 0);

  std::vector<std::string> args = {"batch", "-j", "4", "--buffer-frames", "1000", "--preset", "1"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), {"--out", Path("batch")});
  const HostRun batch = RunHost(args);
  ASSERT_EQ(batch.exitStatus, 0) << batch.err;
  for (const std::string& input : inputs) EXPECT_TRUE(Contains(batch.out, input)) << batch.out;
  EXPECT_TRUE(Contains(batch.out, "total")) << batch.out;

  const std::vector<std::string> names = {"low.ogg",    "track1.ogg", "track2.ogg",
                                          "track3.ogg", "track4.ogg", "track5.ogg"};
  EXPECT_EQ(ListDirectory(Path("batch")), names);
  for (const std::string& input : inputs) {
    const std::string name =
        input.substr(input.rfind('/') + 1, input.rfind('.') - input.rfind('/') - 1) + ".ogg";
    const HostRun single = RunHost(
        {"encode", "--quiet", "--buffer-frames", "1000", "--preset", "1", input, Path("single/" + name)});
    ASSERT_EQ(single.exitStatus, 0) << single.err;
    const std::string batchBytes = ReadFileBytes(Path("batch/" + name));
    EXPECT_FALSE(batchBytes.empty()) << name;
    EXPECT_TRUE(batchBytes == ReadFileBytes(Path("single/" + name))) << name << " differs";
  }
  const VorbisfileResult decoded = DecodeWithVorbisfile(Path("batch/track3.ogg"));
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.comments, (std::vector<std::string>{"title=Track 3", "tracknumber=3"}));
}

TEST_F(HostBatch, FailedTracksAreNamedAndTheOthersStillFinish) {
  AudioSpec spec;
  spec.frames = 30000;
  WriteAudio(Path("good1.wav"), spec);
  WriteAudio(Path("good2.wav"), spec);
  WriteFileBytes(Path("notes.wav"), "not audio at all\n");
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);

  const HostRun run = RunHost({"batch", "-j", "2", Path("good1.wav"), Path("missing.wav"), Path("notes.wav"),
                               Path("good2.wav"), "--out", Path("out")});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(HasFailureLine(run.err, host::FailureKind::kRead, Path("missing.wav")));
  EXPECT_TRUE(Contains(run.err, Path("missing.wav") + "': no such file.")) << run.err;
  EXPECT_TRUE(HasFailureLine(run.err, host::FailureKind::kRead, Path("notes.wav")));
  EXPECT_TRUE(Contains(run.err, Path("notes.wav") + "': no audio was found in it")) << run.err;
  EXPECT_TRUE(Contains(run.err, "2 of 4 tracks failed")) << run.err;
  EXPECT_TRUE(Contains(run.out, "FAILED")) << run.out;
  const std::vector<std::string> finished = {"good1.ogg", "good2.ogg"};
  EXPECT_EQ(ListDirectory(Path("out")), finished);
  EXPECT_EQ(DecodeWithVorbisfile(Path("out/good2.ogg")).frames, spec.frames);
}

// Each track's notes are told once, whichever worker encoded it; a track
// without any adds none.
TEST_F(HostBatch, TellsTheNotesOfEveryTrackOnce) {
  AudioSpec low;
  low.sampleRate = 22050;
  low.frames = 11025;
  WriteAudio(Path("low.wav"), low);
  AudioSpec plain;
  plain.frames = 30000;
  WriteAudio(Path("plain.wav"), plain);
  const HostRun run = RunHost({"batch", "-j", "2", Path("low.wav"), Path("plain.wav"), "--out", Path("out")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::multiset<std::string> notes;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("note: ", 0) == 0) notes.insert(line);
  }
  const std::multiset<std::string> expected = {
      "note: '" + Path("low.wav") +
          "' is at 22050 Hz; converting it to 44100 Hz with libsoxr (high quality).",
      "note: created the directory '" + Path("out") + "'."};
  EXPECT_EQ(notes, expected) << run.err;
}

// A single failure among the tracks is enough for a failed batch.
TEST_F(HostBatch, OneFailedTrackFailsTheBatch) {
  AudioSpec spec;
  spec.frames = 30000;
  WriteAudio(Path("good.wav"), spec);
  const HostRun run = RunHost({"batch", Path("good.wav"), Path("missing.wav"), "--out", Path("out")});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "error: 1 of 2 tracks failed.")) << run.err;
  EXPECT_EQ(ListDirectory(Path("out")), std::vector<std::string>{"good.ogg"});
}

TEST_F(HostBatch, RefusesTwoInputsThatWouldShareAnOutput) {
  AudioSpec spec;
  spec.frames = 1000;
  ASSERT_EQ(::mkdir(Path("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  WriteAudio(Path("a/song.wav"), spec);
  WriteAudio(Path("song.wav"), spec);
  // A wrong use of the command line, told before anything is made.
  const HostRun run = RunHost({"batch", Path("a/song.wav"), Path("song.wav"), "--out", Path("new/out")});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_TRUE(Contains(run.err, "would both be written to 'song.ogg'")) << run.err;
  EXPECT_EQ(ListDirectory(Dir()), (std::vector<std::string>{"a", "out", "song.wav"}));

  // Every clash is named, not only the first.
  WriteAudio(Path("a/take.wav"), spec);
  WriteAudio(Path("take.flac"), spec);
  WriteAudio(Path("a/song.aiff"), spec);
  const HostRun many = RunHost({"batch", Path("a/song.wav"), Path("a/take.wav"), Path("song.wav"),
                                Path("take.flac"), Path("a/song.aiff"), "--out", Path("out")});
  EXPECT_EQ(many.exitStatus, 2);
  EXPECT_TRUE(Contains(many.err, "error: '" + Path("a/song.wav") + "', '" + Path("song.wav") + "' and '" +
                                     Path("a/song.aiff") + "' would all be written to 'song.ogg'.\n"))
      << many.err;
  EXPECT_TRUE(Contains(many.err, "error: '" + Path("a/take.wav") + "' and '" + Path("take.flac") +
                                     "' would both be written to 'take.ogg'.\n"))
      << many.err;
  EXPECT_TRUE(ListDirectory(Path("out")).empty());
}

// libsndfile keeps the cause of a failed open in one variable for the whole
// process; tracks opened at once must still each report their own cause.
TEST_F(HostBatch, EveryFailedOpenReportsItsOwnCauseUnderManyJobs) {
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  std::vector<std::string> args = {"batch", "-j", "16", "--out", Path("out")};
  constexpr int kFiles = 16;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = Path("noise" + std::to_string(i) + ".wav");
    WriteFileBytes(name, "not audio, file " + std::to_string(i) + "\n");
    args.push_back(name);
  }
  for (int round = 0; round < 5; ++round) {
    const HostRun run = RunHost(args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_FALSE(Contains(run.err, "No Error")) << run.err;
    std::size_t causes = 0;
    for (std::size_t at = run.err.find("(Format not recognised)"); at != std::string::npos;
         at = run.err.find("(Format not recognised)", at + 1)) {
      ++causes;
    }
    EXPECT_EQ(causes, static_cast<std::size_t>(kFiles)) << run.err;
  }
}

// The lines of text that contain mark (bar lines among them, with the
// terminal's cursor codes before them), without their line ends.
std::vector<std::string> LinesWith(const std::string& text, const std::string& mark) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a terminal ends its lines with CR LF
    if (Contains(line, mark)) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Bar lines of a length nobody knows (there must be some in text): the
// audio done, with no percentage and nothing counted as unknown.
void ExpectTheAudioDoneOnly(const std::vector<std::string>& lines, const std::string& text) {
  ASSERT_FALSE(lines.empty()) << text;
  for (const std::string& line : lines) {
    EXPECT_TRUE(Contains(line, " of audio ")) << line;
    EXPECT_FALSE(Contains(line, "%")) << line;
    EXPECT_FALSE(Contains(line, "unknown")) << line;
  }
}

// A streamed FLAC has no length in its header: its bars show how much audio
// is done instead of a percentage, the total shows the percentage of the
// inputs of known length and counts the others after it (or, when no input
// has a known length, the audio done), and each track is read to its end.
// The three lengths put the known track's end between the others' ends: the
// plug-in takes its frames at ten times real time at most (the paced
// plug-in), so the known track lasts a second or more, drawn every 150 ms,
// and the long one two seconds longer, however fast the encoder is.
TEST_F(HostBatch, ATrackOfUnknownLengthIsShownWithoutAPercentageAndReadToItsEnd) {
  AudioSpec shortSpec;
  shortSpec.frames = 2 * 44100;
  WriteStreamedFlac(Path("streamed.flac"), shortSpec);
  AudioSpec spec;
  spec.frames = 10 * 44100;
  spec.seed = 2;
  WriteAudio(Path("known.wav"), spec);
  AudioSpec longSpec;
  longSpec.frames = 30 * 44100;
  longSpec.seed = 3;
  WriteStreamedFlac(Path("streamed2.flac"), longSpec);
  shortSpec.seed = 4;
  WriteStreamedFlac(Path("streamed3.flac"), shortSpec);
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("out2").c_str(), 0755), 0);
  HostSetup setup;
  setup.stderrOnTerminal = true;
  setup.environment = {{"TANDREL_PACE_FRAMES_PER_SECOND", std::to_string(10 * 44100)}};
  const HostRun run = RunHost({"batch", "-j", "3", "--plugin", TANDREL_PACED_PLUGIN_PATH, Path("streamed.flac"),
                               Path("streamed2.flac"), Path("known.wav"), "--out", Path("out")},
                              setup);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  ExpectTheAudioDoneOnly(LinesWith(run.err, "streamed"), run.err);
  const std::vector<std::string> totals = LinesWith(run.err, "total ");
  ASSERT_FALSE(totals.empty()) << run.err;
  for (const std::string& line : totals) {
    EXPECT_TRUE(std::regex_search(line, std::regex("\\] +[0-9]+%  .* left \\+ 2 of unknown length$"))) << line;
    EXPECT_FALSE(Contains(line, " of audio ")) << line;
  }
  // The known part is known.wav alone: each drawing's total shows its
  // percentage while it runs (read a moment later, so a little more), also
  // once the short track is done, and 100 % once it is done itself.
  const std::regex percent("\\] +([0-9]+)%");
  bool knownSeen = false;
  bool knownDoneSeen = false;
  int knownPercent = -1;  // in the drawing under way; -1 when its line is gone
  for (const std::string& line : LinesWith(run.err, "")) {
    std::smatch match;
    if (!std::regex_search(line, match, percent)) continue;
    const int value = std::stoi(match[1]);
    if (Contains(line, "known.wav")) {
      knownSeen = true;
      knownPercent = value;
    } else if (Contains(line, "total ")) {
      if (knownSeen && knownPercent < 0) {
        knownDoneSeen = true;
        EXPECT_EQ(value, 100) << line;
      } else if (knownSeen) {
        EXPECT_GE(value, knownPercent) << line;
        EXPECT_LE(value, knownPercent + 3) << line;
      }
      knownPercent = -1;
    }
  }
  EXPECT_TRUE(knownSeen) << run.err;
  EXPECT_TRUE(knownDoneSeen) << "no drawing after the known track's end:\n" << run.err;
  EXPECT_EQ(DecodeWithVorbisfile(Path("out/streamed.ogg")).frames, shortSpec.frames);
  EXPECT_EQ(DecodeWithVorbisfile(Path("out/streamed2.ogg")).frames, longSpec.frames);
  EXPECT_EQ(DecodeWithVorbisfile(Path("out/known.ogg")).frames, spec.frames);

  const HostRun unknown =
      RunHost({"batch", "-j", "2", "--plugin", TANDREL_PACED_PLUGIN_PATH, Path("streamed.flac"), Path("streamed3.flac"),
               "--out", Path("out2")},
              setup);
  ASSERT_EQ(unknown.exitStatus, 0) << unknown.err;
  ExpectTheAudioDoneOnly(LinesWith(unknown.err, "total "), unknown.err);
}

// The total bar is sized by a look at each input that never reads a pipe:
// a FIFO among the inputs is read once, by its track, with the bars drawn.
TEST_F(HostBatch, AFifoInputIsReadOnceByItsTrackWhileTheBarsAreDrawn) {
  AudioSpec spec;
  spec.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  spec.frames = 44100;
  WriteAudio(Path("piped.flac"), spec);
  WriteAudio(Path("known.wav"), spec);
  ASSERT_EQ(::mkfifo(Path("in.fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  const std::string bytes = ReadFileBytes(Path("piped.flac"));
  std::thread writer([&] {
    std::ofstream fifo(Path("in.fifo"), std::ios::binary);
    fifo.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  });
  HostSetup setup;
  setup.stderrOnTerminal = true;
  RunningHost host({"batch", "-j", "1", Path("in.fifo"), Path("known.wav"), "--out", Path("out")}, setup);
  for (int i = 0; i < 200 && host.StillRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool hung = host.StillRunning();
  if (hung) host.Signal(SIGKILL);
  // Should the host never have opened the FIFO, this ends the writer's wait.
  const int release = ::open(Path("in.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (release >= 0) ::close(release);
  const HostRun run = host.Wait();
  ASSERT_FALSE(hung) << "still running after 10 s:\n" << run.err;
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::string> totals = LinesWith(run.err, "total ");
  ASSERT_FALSE(totals.empty()) << run.err;
  for (const std::string& line : totals) EXPECT_TRUE(Contains(line, "% ") && Contains(line, " + 1 of unknown length")) << line;
  EXPECT_EQ(DecodeWithVorbisfile(Path("out/in.ogg")).frames, spec.frames);
  EXPECT_EQ(DecodeWithVorbisfile(Path("out/known.ogg")).frames, spec.frames);
}

}  // namespace
}  // namespace tandrel::test
