// SPDX-License-Identifier: BSD-3-Clause
// The look at an input that sizes batch's total bar: the length and rate
// that each container's header gives, found without reading the audio; and
// a pipe that nobody writes is never opened, so the look cannot wait on it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "audio_fixtures.h"
#include "input_probe.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

using host::InputProbe;
using host::kUnknownFrames;
using host::ProbeInput;

struct ProbeCase {
  const char* name;
  int format;
  int rate;
  int channels;
  std::int64_t frames;
};

std::ostream& operator<<(std::ostream& out, const ProbeCase& c) { return out << c.name; }

class HeaderProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(HeaderProbe, GivesTheLengthAndRateOfTheHeader) {
  const ProbeCase& c = GetParam();
  TempDir dir;
  AudioSpec spec;
  spec.format = c.format;
  spec.sampleRate = c.rate;
  spec.channels = c.channels;
  spec.frames = c.frames;
  const std::string path = dir.File(std::string("in.") + c.name);
  WriteAudio(path, spec);
  const InputProbe probe = ProbeInput(path);
  EXPECT_TRUE(probe.exists);
  EXPECT_TRUE(probe.regularFile);
  EXPECT_EQ(probe.frames, c.frames);
  EXPECT_EQ(probe.rate, c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, HeaderProbe,
    ::testing::Values(ProbeCase{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 44101},
                      ProbeCase{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 2, 30001},
                      ProbeCase{"au", SF_FORMAT_AU | SF_FORMAT_FLOAT, 32000, 2, 16001},
                      ProbeCase{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 96000, 1, 50001},
                      ProbeCase{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 40001}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

TEST(InputProbe, APipeIsNeitherOpenedNorReadAndAMissingFileIsNothing) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("in.fifo").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  const InputProbe fifo = ProbeInput(dir.File("in.fifo"));  // an open would wait for a writer for ever
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(fifo.exists);
  EXPECT_FALSE(fifo.regularFile);
  EXPECT_EQ(fifo.frames, kUnknownFrames);
  const InputProbe missing = ProbeInput(dir.File("none.wav"));
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.frames, kUnknownFrames);
}

}  // namespace
}  // namespace tandrel::test
