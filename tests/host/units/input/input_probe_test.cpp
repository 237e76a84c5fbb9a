// SPDX-License-Identifier: BSD-3-Clause
// The look at an input that sizes batch's total bar: the length and rate
// that each container's header gives, found without reading the audio; and
// a pipe that nobody writes is never opened, so the look cannot wait on it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "audio_fixtures.h"
#include "input/input_probe.h"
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

// A WAV file's bytes with a chunk of odd size (and its pad byte) before its
// "fmt " chunk.
std::string OddChunkBeforeFormat(std::int64_t frames, int rate) {
  const std::string wav = PcmWavBytes(frames, rate, 1);
  std::string bytes = wav.substr(0, 12) + Chunk("junk", "abc", false) + wav.substr(12);
  Put32(&bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8), false);
  return bytes;
}

// The first bytes of a FLAC file whose STREAMINFO block gives this rate and
// total (36 bits) for one channel of 16 bits: the probe reads no further.
std::string FlacStreamInfo(int rate, std::uint64_t total) {
  std::string bytes = std::string("fLaC") + '\x80' + std::string("\0\0\x22", 3);  // the last block, 34 bytes
  bytes += std::string("\x10\0\x10\0", 4) + std::string(6, '\0');            // block and frame sizes
  const std::uint64_t packed = (static_cast<std::uint64_t>(rate) << 44) | (std::uint64_t{15} << 36) | total;
  for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((packed >> shift) & 0xFFu);
  return bytes + std::string(16, '\0');  // the MD5 signature
}

// Headers written by hand: what the probe must find in them, or not.
struct CraftedCase {
  const char* name;
  std::function<std::string()> bytes;
  std::int64_t frames;
  int rate;
};

std::ostream& operator<<(std::ostream& out, const CraftedCase& c) { return out << c.name; }

class CraftedHeaderProbe : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedHeaderProbe, FindsWhatTheHeaderGives) {
  TempDir dir;
  WriteFileBytes(dir.File("in"), GetParam().bytes());
  const InputProbe probe = ProbeInput(dir.File("in"));
  EXPECT_EQ(probe.frames, GetParam().frames);
  EXPECT_EQ(probe.rate, GetParam().rate);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, CraftedHeaderProbe,
    ::testing::Values(
        // The chunk's pad byte is passed over on the way to "fmt ".
        CraftedCase{"wav_odd_chunk_before_its_format", [] { return OddChunkBeforeFormat(1001, 22050); }, 1001, 22050},
        // A rate of 0 gives no length: there is nothing to size it by.
        CraftedCase{"wav_rate_0",
                    [] {
                      std::string bytes = PcmWavBytes(1000, 44100, 1);
                      Put32(&bytes, 24, 0, false);
                      return bytes;
                    },
                    kUnknownFrames, 0},
        // All 36 bits of a FLAC's total, the one above the 32 low ones too.
        CraftedCase{"flac_total_2_to_the_32_plus_1", [] { return FlacStreamInfo(48000, (std::uint64_t{1} << 32) + 1); },
                    (std::int64_t{1} << 32) + 1, 48000},
        CraftedCase{"flac_total_0_is_not_known", [] { return FlacStreamInfo(48000, 0); }, kUnknownFrames, 48000}),
    [](const ::testing::TestParamInfo<CraftedCase>& info) { return info.param.name; });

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
