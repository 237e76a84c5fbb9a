// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host's direct 16-bit path: a 16-bit file reaches the plug-in as the
// very samples it holds, byte for byte what the float path would give, and
// only 16-bit PCM takes that path.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "input/audio_file.h"
#include "input/pcm16.h"
#include "support/temp_dir.h"

namespace {

using tandrel::host::AudioFile;

// Writes small WAV files with libsndfile, reads them back through AudioFile and compares the bytes
// of the direct 16-bit path with bytes worked out from the samples and with those of the float
// path. TestSamples supplies the data, WriteWav stores it, OpenOrFail opens it and PluginBytes
// drains it chunk by chunk. Each path gets a freshly opened AudioFile, since draining one leaves
// it at its end. The last test checks which sample formats offer the direct reader at all.
constexpr int64_t kChunkFrames = 7;  // does not divide the file, so the last read is short

// Boundary values, both byte orders' worth of bits, and a little ramp.
std::vector<int16_t> TestSamples(int channels) {
  std::vector<int16_t> samples = {-32768, 32767, 0, 1, -1, 0x1234, -0x1235, 0x00FF, -0x0100, 255, -256};
  // Runs from -31000 to 39 * 1601 - 31000 = 31439, so the cast never has to wrap.
  for (int i = 0; i < 40; ++i) samples.push_back(static_cast<int16_t>(i * 1601 - 31000));
  // Drops a trailing partial frame: the 51 samples stay 51 for mono and become 50, or 25 frames,
  // for stereo.
  samples.resize(samples.size() - samples.size() % static_cast<std::size_t>(channels));
  return samples;
}

// Returns void because the ASSERT macros need it. A fatal failure leaves only this function, so
// the caller carries on to open the file.
void WriteWav(const std::string& path, int channels, int subformat, const std::vector<int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = BRW_SAMPLE_RATE;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subformat;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // sf_write_short counts single samples, not frames, and converts them to the file's own
  // subformat.
  ASSERT_EQ(sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())),
            static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

// Can't use ASSERT, as it returns a value: a failed open is recorded and null comes back, so
// callers must check the pointer before using it.
std::unique_ptr<AudioFile> OpenOrFail(const std::string& path) {
  tandrel::host::Failure error;
  std::unique_ptr<AudioFile> file = AudioFile::Open(path, &error);
  EXPECT_TRUE(file) << tandrel::host::RenderFailure(error);
  return file;
}

// The plug-in's bytes for the whole file, read in short chunks by either path.
std::vector<unsigned char> PluginBytes(AudioFile* file, bool direct) {
  std::vector<unsigned char> bytes;
  // Sized for two channels whatever the file has, because both readers deliver stereo frames: 14
  // samples, or 28 packed bytes, for a chunk of 7 frames.
  std::vector<int16_t> pcm(kChunkFrames * 2);
  std::vector<float> samples(kChunkFrames * 2);
  std::vector<unsigned char> chunk(kChunkFrames * 4);
  for (;;) {
    const int64_t got =
        direct ? file->pcm16()->ReadPcm16(pcm.data(), kChunkFrames) : file->Read(samples.data(), kChunkFrames);
    if (got == 0) break;
    const auto count = static_cast<std::size_t>(got) * 2;
    if (direct) {
      tandrel::host::PackPcm16Bytes(pcm.data(), count, chunk.data());
    } else {
      tandrel::host::ToPcm16Bytes(samples.data(), count, chunk.data());
    }
    // Takes only the bytes of the frames just read. The 51 mono frames end with a read of 2 and
    // the 25 stereo frames with one of 4, and the rest of the chunk is left over from the read
    // before.
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count * 2));
  }
  // Tells a read that stopped at the end of the file from one that stopped on an error.
  EXPECT_EQ(file->failure(), nullptr);
  return bytes;
}

// The parameter is the channel count of the file.
class Pcm16ReadTest : public ::testing::TestWithParam<int> {};

TEST_P(Pcm16ReadTest, DeliversTheFileSamplesAsTheFloatPathWould) {
  const int channels = GetParam();
  tandrel::test::TempDir dir;
  const std::vector<int16_t> samples = TestSamples(channels);
  WriteWav(dir.File("in.wav"), channels, SF_FORMAT_PCM_16, samples);

  std::unique_ptr<AudioFile> direct = OpenOrFail(dir.File("in.wav"));
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->pcm16() != nullptr);
  const std::vector<unsigned char> directBytes = PluginBytes(direct.get(), true);

  std::vector<unsigned char> expected;  // stereo, little-endian, mono doubled
  for (std::size_t i = 0; i < samples.size(); i += static_cast<std::size_t>(channels)) {
    for (int c = 0; c < 2; ++c) {
      // Mono uses its one sample for both output channels. Going through uint16_t makes the shift
      // work on plain bits: -32768 becomes 0x8000 and is stored as 00 80.
      const auto value = static_cast<uint16_t>(samples[i + static_cast<std::size_t>(channels == 2 ? c : 0)]);
      expected.push_back(static_cast<unsigned char>(value & 0xFF));
      expected.push_back(static_cast<unsigned char>(value >> 8));
    }
  }
  EXPECT_EQ(directBytes, expected);

  std::unique_ptr<AudioFile> viaFloat = OpenOrFail(dir.File("in.wav"));
  ASSERT_TRUE(viaFloat);
  // A float holds a 16-bit value exactly, so the detour through float has no rounding to excuse a
  // difference.
  EXPECT_EQ(PluginBytes(viaFloat.get(), false), directBytes);
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, Pcm16ReadTest, ::testing::Values(1, 2));

TEST(Pcm16ReadTest, OnlySixteenBitPcmTakesTheDirectPath) {
  const struct {
    int subformat;
    bool direct;
  } cases[] = {{SF_FORMAT_PCM_16, true},
               {SF_FORMAT_PCM_24, false},
               {SF_FORMAT_PCM_U8, false},
               {SF_FORMAT_FLOAT, false}};
  tandrel::test::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.File("in" + std::to_string(c.subformat) + ".wav");
    // The same samples go into each file, so only the stored format can decide whether the direct
    // reader is offered.
    WriteWav(path, 2, c.subformat, TestSamples(2));
    std::unique_ptr<AudioFile> file = OpenOrFail(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pcm16() != nullptr, c.direct) << "subformat " << std::hex << c.subformat;
  }
}

}  // namespace
