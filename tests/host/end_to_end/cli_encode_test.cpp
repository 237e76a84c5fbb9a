// SPDX-License-Identifier: BSD-3-Clause
// info, encode, demo and --help, run as a user would run them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "TandrelPlugIn.h"
#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "host_process.h"
#include "support/expected_presets.h"
#include "tandrel_version.h"
#include <sndfile.h>
#include <soxr.h>
#include <vorbis/codec.h>

namespace tandrel::test {
namespace {

constexpr std::int64_t kVorbisLongBlock = 2048;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a line, split at runs of two or more spaces.
std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns;
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t end = line.find("  ", start);
    if (end == std::string::npos) end = line.size();
    columns.push_back(line.substr(start, end - start));
    start = line.find_first_not_of(' ', end);
    if (start == std::string::npos) break;
  }
  return columns;
}

TEST(HostInfo, ShowsTheIdentityAndEveryPresetAsThePlugInDescribesIt) {
  const HostRun run = RunHost({"info"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "long name     Tandrel Plugin\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "short name    Tandrel Plugin\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "presets       5\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\nsupport word  0x00010001\n")) << run.out;  // the value alone, nothing like a version

  std::vector<std::vector<std::string>> expected;
  for (const ExpectedPreset& preset : kExpectedPresets) {
    expected.push_back({std::to_string(preset.index), preset.description, "ogg",
                        std::to_string(preset.scaledRate), std::to_string(preset.bitsPerSecond / 1000)});
  }
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Lines(run.out)) {
    const auto columns = Columns(line);
    if (columns.size() == 5 && columns[2] == "ogg") rows.push_back(columns);
  }
  EXPECT_EQ(rows, expected) << run.out;
}

using HostEncode = CliTest;

TEST_F(HostEncode, WavKeepsEveryFrameAndTakesTitleFromTheFileName) {
  AudioSpec spec;
  spec.frames = 3 * BRW_SAMPLE_RATE + 123;
  WriteAudio(Path("take one.wav"), spec);

  const HostRun run =
      RunHost({"encode", "--artist", "Ärtist", "--album", "An album", "--track", "12", Path("take one.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "wrote '" + Path("take one.ogg") + "'")) << run.out;
  EXPECT_FALSE(Contains(run.err, "\x1b")) << "a progress bar was drawn on a pipe";

  const VorbisfileResult decoded = DecodeWithVorbisfile(Path("take one.ogg"));
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.rate, BRW_SAMPLE_RATE);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.frames, spec.frames);
  EXPECT_EQ(decoded.bitrateNominal, 192000);
  EXPECT_EQ(decoded.comments, Comments("take one", "Ärtist", "An album", "12"));

  // An existing directory as OUTPUT takes the file under the input's name.
  ASSERT_EQ(::mkdir(Path("into").c_str(), 0755), 0);
  const HostRun intoDirectory = RunHost({"encode", "--quiet", "--artist", "Ärtist", "--album", "An album",
                                         "--track", "12", Path("take one.wav"), Path("into")});
  ASSERT_EQ(intoDirectory.exitStatus, 0) << intoDirectory.err;
  EXPECT_TRUE(ReadFileBytes(Path("into/take one.ogg")) == ReadFileBytes(Path("take one.ogg")));
}

// The plug-in gathers the host's frames into blocks of its own, so the
// buffer length a host chooses never shows in the file.
TEST_F(HostEncode, EveryBufferLengthGivesTheSameFile) {
  AudioSpec spec;
  spec.frames = 4 * BRW_SAMPLE_RATE + 321;
  WriteAudio(Path("in.wav"), spec);
  std::string first;
  for (const char* frames : {"1024", "1", "588", "4410", "44100", "1000000"}) {
    const std::string out = Path(std::string("in-") + frames + ".ogg");
    const HostRun run = RunHost({"encode", "--quiet", "--buffer-frames", frames, Path("in.wav"), out});
    ASSERT_EQ(run.exitStatus, 0) << frames << ": " << run.err;
    const std::string file = ReadFileBytes(out);
    ASSERT_FALSE(file.empty()) << frames;
    if (first.empty()) first = file;
    EXPECT_TRUE(file == first) << "--buffer-frames " << frames << " gives another file";
  }
}

struct TagCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> comments;
};

// Test names carry the case; gtest need not print its bytes.
void PrintTo(const TagCase& c, std::ostream* out) { *out << c.name; }

class HostFlacTags : public CliTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(HostFlacTags, Mono48kHzFileBecomes44100HzStereoWithTheChosenTags) {
  AudioSpec spec;
  spec.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  spec.sampleRate = 48000;
  spec.channels = 1;
  spec.frames = 2 * 48000 + 77;
  spec.title = "Flac title";
  spec.artist = "Flac artist";
  spec.album = "Flac album";
  spec.trackNumber = "3/12";
  WriteAudio(Path("in.flac"), spec);

  std::vector<std::string> args = {"encode", "--preset", "4"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  args.insert(args.end(), {Path("in.flac"), Path("out.ogg")});
  const HostRun run = RunHost(args);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "48000 Hz; converting it to 44100 Hz")) << run.err;

  const VorbisfileResult decoded = DecodeWithVorbisfile(Path("out.ogg"));
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.rate, BRW_SAMPLE_RATE);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.bitrateNominal, 128000);
  const std::int64_t expectedFrames = spec.frames * BRW_SAMPLE_RATE / spec.sampleRate;
  EXPECT_LE(std::llabs(decoded.frames - expectedFrames), kVorbisLongBlock) << decoded.frames;
  EXPECT_EQ(decoded.comments, GetParam().comments);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, HostFlacTags,
    ::testing::Values(TagCase{"from_the_file",
                              {},
                              {"title=Flac title", "artist=Flac artist", "album=Flac album", "tracknumber=3",
                               "TRACKTOTAL=12"}},
                      TagCase{"command_line_wins",
                              {"--title", "T", "--artist", "A", "--album", "B", "--track", "256"},
                              {"title=T", "artist=A", "album=B", "tracknumber=256", "TRACKTOTAL=12"}},
                      TagCase{"plugin_tags_only",
                              {"--plugin-tags-only"},
                              Comments("Flac title", "Flac artist", "Flac album", "3")}),
    [](const auto& info) { return std::string(info.param.name); });

struct LongTitleCase {
  const char* name;
  std::string title;
  std::string kept;
};

// Test names carry the case; gtest need not print its bytes.
void PrintTo(const LongTitleCase& c, std::ostream* out) { *out << c.name; }

class HostLongTitle : public CliTest, public ::testing::WithParamInterface<LongTitleCase> {};

std::string Repeat(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// With only the plug-in's comments; with every tag carried, the title is
// written whole and nothing is said.
TEST_P(HostLongTitle, IsCutToTheFieldAtACharacterBoundaryAndSaysSo) {
  AudioSpec spec;
  spec.frames = BRW_SAMPLE_RATE / 4;
  WriteAudio(Path("in.wav"), spec);
  const HostRun run = RunHost({"encode", "--plugin-tags-only", "--title", GetParam().title, Path("in.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "title is longer than the 259 bytes")) << run.err;
  const VorbisfileResult decoded = DecodeWithVorbisfile(Path("in.ogg"));
  ASSERT_EQ(decoded.error, "");
  ASSERT_FALSE(decoded.comments.empty());
  EXPECT_EQ(decoded.comments[0], "title=" + GetParam().kept);

  const HostRun whole = RunHost({"encode", "--title", GetParam().title, Path("in.wav"), Path("whole.ogg")});
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  EXPECT_FALSE(Contains(whole.err, "note:")) << whole.err;
  EXPECT_EQ(DecodeWithVorbisfile(Path("whole.ogg")).comments, std::vector<std::string>{"title=" + GetParam().title});
}

// The field takes 259 bytes: 259 ASCII letters, or 129 two-byte letters (258
// bytes), or 64 four-byte signs (256 bytes) and the 3 bytes after them left out.
INSTANTIATE_TEST_SUITE_P(Texts, HostLongTitle,
                         ::testing::Values(LongTitleCase{"ascii", Repeat("a", 300), Repeat("a", 259)},
                                           LongTitleCase{"two_byte", Repeat("é", 200), Repeat("é", 129)},
                                           LongTitleCase{"four_byte", Repeat("🎵", 80), Repeat("🎵", 64)},
                                           LongTitleCase{"mixed", "x" + Repeat("€", 100),
                                                         "x" + Repeat("€", 86)}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TerminalCase {
  const char* name;
  bool quiet;
  bool piped;  // the WAV through a pipe on standard input: its header still gives the length
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

class HostOnTerminal : public CliTest, public ::testing::WithParamInterface<TerminalCase> {};

// The input comes slowly, in 16 slices 100 ms apart: the encode that reads
// it lasts for several redraws of the bar (150 ms apart) however fast the
// encoder is. write(slice) gives a slice to the host; false stops.
constexpr std::size_t kSlices = 16;

template <typename Write>
void WriteSlowly(const std::string& bytes, Write write) {
  for (std::size_t i = 0; i < kSlices; ++i) {
    const std::size_t begin = bytes.size() * i / kSlices;
    const std::size_t end = bytes.size() * (i + 1) / kSlices;
    if (!write(bytes.substr(begin, end - begin))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Writes bytes into the FIFO at path slowly. Once the host is gone,
// DrainFifo takes what it left, so the writer ends in any case.
std::thread SlowFifoWriter(const std::string& path, const std::string& bytes) {
  return std::thread([path, bytes] {
    std::ofstream fifo(path, std::ios::binary);
    WriteSlowly(bytes, [&fifo](const std::string& slice) {
      fifo.write(slice.data(), static_cast<std::streamsize>(slice.size()));
      fifo.flush();
      return static_cast<bool>(fifo);
    });
  });
}

void DrainFifo(const std::string& path, std::thread& writer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd >= 0) {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got == 0) break;  // the writer has closed it
      if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
  }
  writer.join();
}

TEST_P(HostOnTerminal, DrawsAProgressBarUnlessQuiet) {
  AudioSpec spec;
  spec.frames = 30 * BRW_SAMPLE_RATE;
  WriteAudio(Path("source.wav"), spec);
  const std::string bytes = ReadFileBytes(Path("source.wav"));
  // The WAV comes slowly: through a FIFO named in.wav, or on standard input.
  std::vector<std::string> args = {"encode", Path("in.wav")};
  HostSetup setup;
  if (GetParam().piped) {
    args = {"encode", "-", Path("out.ogg")};
    setup.feedStandardInput = true;
  }
  if (GetParam().quiet) args.push_back("--quiet");
  setup.stderrOnTerminal = true;
  HostRun run;
  if (GetParam().piped) {
    RunningHost host(args, setup);
    WriteSlowly(bytes, [&host](const std::string& slice) { return host.WriteInput(slice); });
    run = host.Wait();
  } else {
    ASSERT_EQ(::mkfifo(Path("in.wav").c_str(), 0600), 0);
    std::thread writer = SlowFifoWriter(Path("in.wav"), bytes);
    run = RunHost(args, setup);
    DrainFifo(Path("in.wav"), writer);
  }
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  if (GetParam().quiet) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
  } else {
    // Each redraw: the file name, a bar of 24 cells filled as far as the
    // percentage says, the elapsed time and the speed; the percentage only grows.
    const std::string label = GetParam().piped ? "standard input" : R"(in\.wav)";
    const std::regex bar(label + R"( +\[([#-]{24})\] +([0-9]{1,3})%  [0-9]+:[0-9]{2} .*[0-9]\.[0-9]x)");
    int bars = 0;
    int lastPercent = 0;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
      std::smatch drawn;
      if (!std::regex_search(line, drawn, bar)) continue;
      ++bars;
      const std::string cells = drawn[1].str();
      const int percent = std::stoi(drawn[2].str());
      const auto filled =
          static_cast<int>(cells.find('-') == std::string::npos ? cells.size() : cells.find('-'));
      EXPECT_EQ(cells.find('#', static_cast<std::size_t>(filled)), std::string::npos) << line;
      EXPECT_LE(percent, 100) << line;
      EXPECT_NEAR(filled, percent * 24 / 100, 1) << line;
      EXPECT_GE(percent, lastPercent) << line;
      lastPercent = percent;
    }
    EXPECT_GT(bars, 0) << "no progress bar with a percentage was drawn: " << run.err;
    EXPECT_GT(lastPercent, 50) << run.err;
    // The last thing on the terminal erases the bar, so none is left behind.
    EXPECT_EQ(run.err.substr(run.err.size() - 3), "\x1b[J") << run.err;
    EXPECT_TRUE(Contains(run.out, "wrote '")) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, HostOnTerminal,
                         ::testing::Values(TerminalCase{"bar", false, false}, TerminalCase{"quiet", true, false},
                                           TerminalCase{"piped", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

using HostDemo = CliTest;

TEST_F(HostDemo, WritesEightSecondsOfTaggedAudioAndTellsHowToGoOn) {
  const HostRun run = RunHost({"demo", Path("demo.ogg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The program as it was started, which works from where the user is.
  EXPECT_TRUE(Contains(run.out, "Encode your own files with: " TANDREL_HOST_PATH " encode song.wav")) << run.out;
  const VorbisfileResult decoded = DecodeWithVorbisfile(Path("demo.ogg"), /*keepSamples=*/true);
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.frames, 8 * BRW_SAMPLE_RATE);
  EXPECT_EQ(decoded.comments, Comments("Tandrel demo", "Tandrel", "Tandrel examples", "1"));
  // Not silence: a demo that encodes nothing audible would still decode.
  double energy = 0.0;
  for (float sample : decoded.interleaved) energy += static_cast<double>(sample) * sample;
  EXPECT_GT(energy / static_cast<double>(decoded.interleaved.size()), 1e-4);
}

TEST(HostHelp, EveryCommandExplainsItselfWithExamples) {
  for (const char* command : {"info", "encode", "batch", "demo"}) {
    const HostRun run = RunHost({command, "--help"});
    EXPECT_EQ(run.exitStatus, 0) << command;
    EXPECT_TRUE(Contains(run.out, "Usage:")) << command << ": " << run.out;
    EXPECT_TRUE(Contains(run.out, std::string("tandrel-host ") + command)) << command << ": " << run.out;
    EXPECT_TRUE(Contains(run.out, "Examples:\n")) << command << ": " << run.out;
    // The parser's own type labels and ranges mean nothing to a user.
    for (const char* raw : {"INT", "UINT", "NONNEGATIVE", " in [", "TEXT:"}) {
      EXPECT_FALSE(Contains(run.out, raw)) << command << " shows '" << raw << "': " << run.out;
    }
  }
  const HostRun bare = RunHost({});
  EXPECT_NE(bare.exitStatus, 0);
  EXPECT_TRUE(Contains(bare.err + bare.out, "encode")) << bare.err;
}

// The libraries the program itself runs on, each with its version (the one
// it reports at run time, else the one pkg-config gave the build), the
// module it loads and the libvorbis that module encodes with.
TEST(HostVersion, NamesTheProjectVersionItsLibrariesAndThePlugInItLoads) {
  const HostRun run = RunHost({"--version"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out.rfind("tandrel-host " TANDREL_VERSION "\n", 0), 0u) << run.out;
  const std::string moduleCodecs =
      std::string(TANDREL_TEST_CODECS) == "bundled"
          ? "\nthe plug-in of this build encodes with libvorbis " TANDREL_TEST_VORBIS_VERSION
            " and libogg " TANDREL_TEST_OGG_VERSION ", built from Debian's sources ("
          : "\nthe plug-in of this build encodes with the system's shared libvorbis and libogg (built against "
            TANDREL_TEST_VORBIS_VERSION " and " TANDREL_TEST_OGG_VERSION ")\n";
  for (const std::string& part :
       {std::string("\nreading with ") + sf_version_string() + "\n",
        std::string("\nreading MP3 with libmpg123 " TANDREL_TEST_MPG123_VERSION " (built against"),
        std::string("\nreading Ogg Vorbis with libvorbisfile " TANDREL_TEST_VORBIS_VERSION " (built against) on ") +
            vorbis_version_string() + " and libogg " TANDREL_TEST_OGG_VERSION " (built against)\n",
        std::string("\nreading tags with TagLib " TANDREL_TEST_TAGLIB_VERSION),
        std::string("\nconverting rates with ") + soxr_version() + "\n", std::string("\ncommand line by CLI11 "),
        std::string("\nloads the plug-in /"), std::string("libTandrelPlugIn.so (unless --plugin names another)\n"),
        moduleCodecs}) {
    EXPECT_TRUE(Contains(run.out, part)) << "missing '" << part << "' in: " << run.out;
  }
  EXPECT_EQ(Lines(run.out).size(), 9u) << run.out;
  for (const std::vector<std::string>& asked : {std::vector<std::string>{"-V"}, {"encode", "--version"},
                                                 {"batch", "-V"}, {"demo", "--version"}}) {
    const HostRun again = RunHost(asked);
    EXPECT_EQ(again.exitStatus, 0) << asked[0] << ": " << again.err;
    EXPECT_EQ(again.out, run.out) << asked[0];
  }
}

// Every wrong use of the command line exits with 2 and says what was wrong.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string words;
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class HostUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(HostUsage, ExitsWithTwoAndSaysWhy) {
  const HostRun run = RunHost(GetParam().args);
  EXPECT_EQ(run.exitStatus, 2) << run.err;
  EXPECT_TRUE(Contains(run.err, GetParam().words)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, HostUsage,
    ::testing::Values(
        UsageCase{"unknown_command", {"bogus", "x.wav"}, "error: unknown command 'bogus'"},
        UsageCase{"preset_past_the_table", {"encode", "--preset", "7", "x.wav"}, "no preset 7"},
        // Short: no range of 300 digits from the parser.
        UsageCase{"negative_preset", {"encode", "--preset", "-1", "x.wav"},
                  "error: there is no preset -1; the plug-in has presets 0 to 4"},
        UsageCase{"track_not_a_number", {"encode", "--track", "abc", "x.wav"},
                  "--track: takes a number from 1 to 256, not 'abc'"},
        UsageCase{"track_past_256", {"encode", "--track", "300", "x.wav"},
                  "--track: takes a number from 1 to 256, not '300'"},
        UsageCase{"buffer_frames_zero", {"encode", "--buffer-frames", "0", "x.wav"},
                  "--buffer-frames: takes a number from 1 to 1048576, not '0'"},
        UsageCase{"file_name_with_a_leading_dash", {"encode", "-take.wav"},
                  "'-take.wav' is taken for an option. If it is a file name, put '--' before it"},
        UsageCase{"unknown_option", {"encode", "--colour", "x.wav"}, "--colour"},
        UsageCase{"batch_from_standard_input", {"batch", "-", "--out", "."}, "batch reads files only"}),
    [](const auto& info) { return std::string(info.param.name); });

using HostTagNotes = CliTest;

// With only the plug-in's comments, what of a file's tags the plug-in cannot
// carry is said, once per kind, and the track number it cannot carry is not
// replaced in silence. With every tag carried, they are all in the output,
// the track number as the file has it, and there is nothing to say.
TEST_F(HostTagNotes, NameTheTrackNumberAndTheTagsThatCannotBeCarried) {
  AudioSpec spec;
  spec.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  spec.frames = 4410;
  spec.title = "Live";
  spec.trackNumber = "300";
  spec.date = "1999";
  spec.genre = "Jazz";
  WriteAudio(Path("in.flac"), spec);
  const HostRun all = RunHost({"encode", Path("in.flac"), Path("all.ogg")});
  ASSERT_EQ(all.exitStatus, 0) << all.err;
  EXPECT_FALSE(Contains(all.err, "note:")) << all.err;
  EXPECT_EQ(DecodeWithVorbisfile(Path("all.ogg")).comments,
            (std::vector<std::string>{"title=Live", "tracknumber=300", "DATE=1999", "GENRE=Jazz"}));

  const HostRun run = RunHost({"encode", "--plugin-tags-only", Path("in.flac"), Path("out.ogg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string name = "note: '" + Path("in.flac") + "': ";
  EXPECT_TRUE(Contains(run.err, name + "its track number '300' cannot be carried (the plug-in takes 1 to 256); "
                                       "the output is track 1 (choose one with --track N).\n"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, name + "its tags DATE and GENRE cannot be carried: the plug-in writes only "
                                       "title, artist, album and track number.\n"))
      << run.err;
  EXPECT_EQ(DecodeWithVorbisfile(Path("out.ogg")).comments, Comments("Live", "", "", "1"));
}

using HostClipping = CliTest;

TEST_F(HostClipping, SaysHowManyFloatSamplesWereClippedTo16Bits) {
  // 1000 stereo frames at half scale, 7 samples past full scale (1.0 itself
  // is one step past the largest 16-bit sample).
  std::vector<float> samples(2000, 0.5f);
  for (int i : {3, 100, 101, 640, 1200, 1998, 1999})
    samples[static_cast<std::size_t>(i)] = i % 2 ? 1.25f : -1.0f - 1e-4f;
  samples[10] = 0.99998f;  // 32767.3: the largest sample, not clipped
  WriteSamples(Path("loud.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples);
  const HostRun run = RunHost({"encode", Path("loud.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "note: '" + Path("loud.wav") +
                                    "': 7 of 2000 samples were past full scale and were clipped to 16 bits"))
      << run.err;

  for (float& sample : samples) sample = std::clamp(sample, -0.5f, 0.5f);
  WriteSamples(Path("quiet.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples);
  const HostRun quiet = RunHost({"encode", Path("quiet.wav")});
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;
  EXPECT_FALSE(Contains(quiet.err, "clipped")) << quiet.err;
}

}  // namespace
}  // namespace tandrel::test
