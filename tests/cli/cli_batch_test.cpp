// batch: many files at once give the files that encode gives one at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "audio_fixtures.h"
#include "cli_fixture.h"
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
    // Gives 31050, 40050, 49050, 58050 and 67050 frames. None is a multiple of the 1000 passed as
    // --buffer-frames or of the encoder's block of 1024, so each track ends in an incomplete one.
    spec.frames = 44100 / 2 + seed * 9000;
    spec.title = "Track " + std::to_string(seed);
    spec.trackNumber = std::to_string(seed);
    const std::string name = path("track" + std::to_string(seed) + ".wav");
    WriteAudio(name, spec);
    inputs.push_back(name);
  }
  // Has no title or track number set here, and differs from the WAV files in container, sample
  // rate and channel count, so the batch mixes kinds of input.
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

// Comparing whole files works because the plug-in gives each Ogg stream the same constant serial
// number; a random one would make the bytes differ from run to run.
TEST_F(HostBatch, FourStreamsAtOnceGiveTheBytesOfOneAtATime) {
  const auto path = [this](const std::string& name) { return Path(name); };
  const std::vector<std::string> inputs = BatchInputs(path);
  ASSERT_EQ(::mkdir(Path("batch").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("single").c_str(), 0755), 0);

  // Six inputs for four jobs, so tracks also have to follow one another within a job. The preset
  // and buffer size must match those of the single runs below, or the bytes could differ for
  // reasons other than the batch.
  std::vector<std::string> args = {"batch", "-j", "4", "--buffer-frames", "1000", "--preset", "1"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), {"--out", Path("batch")});
  const HostRun batch = RunHost(args);
  ASSERT_EQ(batch.exitStatus, 0) << batch.err;
  for (const std::string& input : inputs) EXPECT_TRUE(Contains(batch.out, input)) << batch.out;
  EXPECT_TRUE(Contains(batch.out, "total")) << batch.out;

  // In alphabetical order, which is not the order of the inputs: low.flac is the last of those.
  // The comparison depends on the order and also fails on any extra file.
  const std::vector<std::string> names = {"low.ogg",    "track1.ogg", "track2.ogg",
                                          "track3.ogg", "track4.ogg", "track5.ogg"};
  EXPECT_EQ(ListDirectory(Path("batch")), names);
  for (const std::string& input : inputs) {
    // Takes the base name between the last slash and the last dot: in "/t/track1.wav" these are at
    // 2 and 9, so 9 - 2 - 1 = 6 characters from position 3 give "track1", and the output is
    // "track1.ogg".
    const std::string name =
        input.substr(input.rfind('/') + 1, input.rfind('.') - input.rfind('/') - 1) + ".ogg";
    const HostRun single = RunHost(
        {"encode", "--quiet", "--buffer-frames", "1000", "--preset", "1", input, Path("single/" + name)});
    ASSERT_EQ(single.exitStatus, 0) << single.err;
    const std::string batchBytes = ReadFileBytes(Path("batch/" + name));
    // Without this check, two empty results would pass as equal. The comparison after it is a
    // plain truth test, so that a mismatch prints the name and not the bytes of both files.
    EXPECT_FALSE(batchBytes.empty()) << name;
    EXPECT_TRUE(batchBytes == ReadFileBytes(Path("single/" + name))) << name << " differs";
  }
  // Equal bytes only show that both commands agree; decoding one file also shows that the result
  // is readable and carries its own track's tags, with artist and album empty.
  const VorbisfileResult decoded = DecodeWithVorbisfile(Path("batch/track3.ogg"));
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.comments, Comments("Track 3", "", "", "3"));
}

// The two bad inputs stand between the two good ones, so good2.wav can only be finished if the
// batch goes on after the failures.
TEST_F(HostBatch, FailedTracksAreNamedAndTheOthersStillFinish) {
  AudioSpec spec;
  spec.frames = 30000;
  WriteAudio(Path("good1.wav"), spec);
  WriteAudio(Path("good2.wav"), spec);
  WriteFileBytes(Path("notes.wav"), "not audio at all\n");
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);

  const HostRun run = RunHost({"batch", "-j", "2", Path("good1.wav"), Path("missing.wav"), Path("notes.wav"),
                               Path("good2.wav"), "--out", Path("out")});
  // A single failed track is enough to expect a non-zero status, even though other outputs are
  // complete.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Contains(run.err, "error: cannot read '" + Path("missing.wav") + "': no such file."))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "error: cannot read '" + Path("notes.wav") + "': it is not an audio file"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "2 of 4 tracks failed")) << run.err;
  EXPECT_TRUE(Contains(run.out, "FAILED")) << run.out;
  // The exact listing also shows that neither missing.wav nor notes.wav left an output behind.
  const std::vector<std::string> finished = {"good1.ogg", "good2.ogg"};
  EXPECT_EQ(ListDirectory(Path("out")), finished);
  // The full 30000 frames must come back, so a truncated good2.ogg would not pass.
  EXPECT_EQ(DecodeWithVorbisfile(Path("out/good2.ogg")).frames, spec.frames);
}

// Outputs are named after the input without its directory, so a/song.wav and song.wav both lead to
// song.ogg. The output directory must stay empty: the first of the two is not encoded either.
TEST_F(HostBatch, RefusesTwoInputsThatWouldShareAnOutput) {
  AudioSpec spec;
  spec.frames = 1000;
  ASSERT_EQ(::mkdir(Path("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  WriteAudio(Path("a/song.wav"), spec);
  WriteAudio(Path("song.wav"), spec);
  const HostRun run = RunHost({"batch", Path("a/song.wav"), Path("song.wav"), "--out", Path("out")});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(Contains(run.err, "would both be written to 'song.ogg'")) << run.err;
  EXPECT_TRUE(ListDirectory(Path("out")).empty());
}

}  // namespace
}  // namespace tandrel::test
