// SPDX-License-Identifier: BSD-3-Clause
// The command line as an oggenc user types it: -o, -t -a -l -N, -q and -b
// (mapped to the preset of the nearest nominal rate, with a note), -Q; and
// what the host says of an option or a name it does not expect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "host_process.h"

namespace tandrel::test {
namespace {

using Args = std::vector<std::string>;

class HostOggencLine : public CliTest {
 protected:
  void SetUp() override {
    AudioSpec spec;
    spec.frames = 44100;
    WriteAudio(Path("in.wav"), spec);
  }

  // The file the host writes at a preset, to compare with.
  std::string AtPreset(int preset) {
    const std::string name = Path("preset" + std::to_string(preset) + ".ogg");
    const HostRun run = RunHost({"encode", "-Q", "--preset", std::to_string(preset), Path("in.wav"), name});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return ReadFileBytes(name);
  }
};

struct RateCase {
  const char* name;
  Args option;
  int preset;
  const char* note;
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class HostOggencRate : public HostOggencLine, public ::testing::WithParamInterface<RateCase> {};

TEST_P(HostOggencRate, TakesThePresetOfTheNearestNominalRateAndSaysWhich) {
  Args args = {"encode"};
  args.insert(args.end(), GetParam().option.begin(), GetParam().option.end());
  args.insert(args.end(), {Path("in.wav"), "-o", Path("out.ogg")});
  const HostRun run = RunHost(args);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, std::string("note: ") + GetParam().note + ", the nearest of the plug-in's presets.\n");
  EXPECT_TRUE(ReadFileBytes(Path("out.ogg")) == AtPreset(GetParam().preset)) << "not the file of the preset";
}

INSTANTIATE_TEST_SUITE_P(
    Options, HostOggencRate,
    ::testing::Values(
        RateCase{"q6", {"-q", "6"}, 2, "-q 6 is about 192 kbit/s in oggenc; encoding at preset 2 (192 kbit/s)"},
        RateCase{"q9", {"-q", "9"}, 0, "-q 9 is about 320 kbit/s in oggenc; encoding at preset 0 (350 kbit/s)"},
        RateCase{"q_minus_1", {"-q", "-1"}, 4,
                 "-q -1 is about 45 kbit/s in oggenc; encoding at preset 4 (128 kbit/s)"},
        // Half way between 128 and 160: the higher rate.
        RateCase{"q4_5_between_two", {"--quality", "4.5"}, 3,
                 "-q 4.5 is about 144 kbit/s in oggenc; encoding at preset 3 (160 kbit/s)"},
        RateCase{"b256", {"-b", "256"}, 1, "-b 256 is about 256 kbit/s in oggenc; encoding at preset 1 (256 kbit/s)"},
        RateCase{"b500", {"--bitrate", "500"}, 0,
                 "-b 500 is about 500 kbit/s in oggenc; encoding at preset 0 (350 kbit/s)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostOggencLine, ShortTagOptionsAndDashOWriteTheTagsInTheirOrder) {
  const HostRun run =
      RunHost({"encode", "-Q", "-t", "T", "-a", "A", "-l", "L", "-N", "3", Path("in.wav"), "-o", Path("t.ogg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "") << "-Q prints nothing";
  EXPECT_EQ(DecodeWithVorbisfile(Path("t.ogg")).comments, Comments("T", "A", "L", "3"));
}

struct UsageCase {
  const char* name;
  Args args;  // "IN" stands for the input's path
  std::vector<std::string> parts;   // in standard error
  std::vector<std::string> absent;  // not in it
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class HostOggencUsage : public HostOggencLine, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(HostOggencUsage, IsAWrongUseThatWritesNothing) {
  WriteFileBytes(Path("-take.wav"), "");
  Args args;
  for (const std::string& arg : GetParam().args) args.push_back(arg == "IN" ? Path("in.wav") : arg == "OUT" ? Path("o") : arg);
  const std::vector<std::string> before = ListDirectory(Dir());
  const HostRun run = RunHost(args);
  EXPECT_EQ(run.exitStatus, 2) << run.err;
  for (const std::string& part : GetParam().parts) EXPECT_TRUE(Contains(run.err, part)) << part << ": " << run.err;
  for (const std::string& part : GetParam().absent) EXPECT_FALSE(Contains(run.err, part)) << part << ": " << run.err;
  EXPECT_EQ(ListDirectory(Dir()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HostOggencUsage,
    ::testing::Values(
        UsageCase{"preset_and_quality", {"encode", "--preset", "1", "-q", "6", "IN"}, {"--preset excludes --quality"}, {}},
        UsageCase{"quality_and_bitrate", {"encode", "-q", "6", "-b", "192", "IN"}, {"excludes"}, {}},
        UsageCase{"quality_out_of_range", {"encode", "-q", "11", "IN"}, {"takes a number from -1 to 10, not '11'"}, {}},
        // No title for a batch, and no hint about file names for an option.
        UsageCase{"batch_title",
                  {"batch", "--title", "X", "IN", "--out", "OUT"},
                  {"error: not expected: --title (see 'tandrel-host batch --help').\n"},
                  {"If it is a file name", "encode --"}},
        // In the order they were given.
        UsageCase{"extra_names_to_demo",
                  {"demo", "OUT", "b.ogg", "c.ogg"},
                  {"error: not expected: b.ogg c.ogg (see 'tandrel-host demo --help').\n"},
                  {}},
        UsageCase{"dash_file_name_to_batch",
                  {"batch", "-take.wav", "--out", "OUT"},
                  {"note: '-take.wav' is taken for an option. If it is a file name, put '--' before it "
                   "(tandrel-host batch -- -take.wav) or write it as './-take.wav'."},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel::test
