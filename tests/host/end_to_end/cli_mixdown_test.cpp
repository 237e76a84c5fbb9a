// SPDX-License-Identifier: BSD-3-Clause
// More than two channels: a tone of its own in every input channel, so that
// the decoded output (libvorbisfile) shows each channel's share of the left
// and right outputs, the absent ones too, against the ITU-R BS.775 gains.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "failure_line.h"
#include "host_process.h"

namespace tandrel::test {
namespace {

constexpr int kRate = 44100;
constexpr float kToneLevel = 0.2f;
constexpr double kMinus3dB = 0.70710678;
constexpr double kTolerance = 0.006;  // of full scale, for a tone through Vorbis at 350 kbit/s
constexpr int kTones[] = {440, 660, 880, 110, 1100, 1320, 1540, 1760};

// Two seconds, channel c a sine of kTones[c] at kToneLevel; map written when given.
void WriteTones(const std::string& path, int format, int channels, const std::vector<int>& map) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  // libsndfile names WAVE's mask bits LEFT, RIGHT, CENTER (not FRONT_*).
  if (!map.empty() && sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(map.data()),
                                 static_cast<int>(map.size() * sizeof(int))) != SF_TRUE) {
    sf_close(file);
    throw std::runtime_error("the channel map was not taken");
  }
  std::vector<float> samples(static_cast<std::size_t>(2 * kRate * channels));
  for (int frame = 0; frame < 2 * kRate; ++frame) {
    for (int c = 0; c < channels; ++c) {
      samples[static_cast<std::size_t>(frame * channels + c)] =
          kToneLevel * static_cast<float>(std::sin(2.0 * M_PI * kTones[c] * frame / kRate));
    }
  }
  sf_writef_float(file, samples.data(), 2 * kRate);
  sf_close(file);
}

// The amplitude of a tone of frequency in one channel of interleaved
// stereo, over one second from half a second in.
double ToneLevel(const std::vector<float>& stereo, int channel, int frequency) {
  double re = 0.0;
  double im = 0.0;
  for (int i = 0; i < kRate; ++i) {
    const double sample = stereo[static_cast<std::size_t>(2 * (kRate / 2 + i) + channel)];
    re += sample * std::cos(2.0 * M_PI * frequency * i / kRate);
    im += sample * std::sin(2.0 * M_PI * frequency * i / kRate);
  }
  return 2.0 * std::hypot(re, im) / kRate;
}

struct MixCase {
  const char* name;
  int format;                  // 0: Ogg Vorbis, oggenc's of a WAV file in WAVE's order

  std::vector<int> map;        // empty: none written
  std::vector<double> left;    // expected gain of each input channel into the left output
  std::vector<double> right;
  const char* layout;
};

void PrintTo(const MixCase& c, std::ostream* out) { *out << c.name; }

class HostMixDown : public CliTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P(HostMixDown, GivesEachChannelItsStandardShareOfLeftAndRight) {
  const MixCase& c = GetParam();
  const int channels = static_cast<int>(c.left.size());
  if (c.format == 0) {
    WriteTones(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, c.map);
    const std::string oggenc = "oggenc -Q -q 8 -o '" + Path("in") + "' '" + Path("in.wav") + "'";
    ASSERT_EQ(std::system(oggenc.c_str()), 0) << oggenc;
  } else {
    WriteTones(Path("in"), c.format, channels, c.map);
  }
  const HostRun run = RunHost({"encode", "--preset", "0", Path("in"), Path("out.ogg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "note: '" + Path("in") + "': its " + std::to_string(channels) + " channels (" + c.layout +
                         ") were mixed down to stereo with the ITU-R BS.775 coefficients (centre and surrounds "
                         "at -3 dB, the LFE channel left out).\n");
  const VorbisfileResult decoded = DecodeWithVorbisfile(Path("out.ogg"), true);
  ASSERT_EQ(decoded.error, "");
  ASSERT_EQ(decoded.channels, 2);
  ASSERT_EQ(decoded.frames, 2 * kRate);
  for (int input = 0; input < channels; ++input) {
    SCOPED_TRACE("input channel " + std::to_string(input) + ", " + std::to_string(kTones[input]) + " Hz");
    EXPECT_NEAR(ToneLevel(decoded.interleaved, 0, kTones[input]), kToneLevel * c.left[input], kTolerance);
    EXPECT_NEAR(ToneLevel(decoded.interleaved, 1, kTones[input]), kToneLevel * c.right[input], kTolerance);
  }
}

const int kWavex = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;

INSTANTIATE_TEST_SUITE_P(
    Layouts, HostMixDown,
    ::testing::Values(
        MixCase{"surround_5_1_with_its_mask",
                kWavex,
                {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                 SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
                {1, 0, kMinus3dB, 0, kMinus3dB, 0},
                {0, 1, kMinus3dB, 0, 0, kMinus3dB},
                "5.1"},
        MixCase{"surround_7_1_with_its_mask",
                kWavex,
                {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                 SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT,
                 SF_CHANNEL_MAP_SIDE_RIGHT},
                {1, 0, kMinus3dB, 0, kMinus3dB, 0, kMinus3dB, 0},
                {0, 1, kMinus3dB, 0, 0, kMinus3dB, 0, kMinus3dB},
                "7.1"},
        // FLAC's own order for six channels.
        MixCase{"surround_5_1_flac_without_a_map",
                SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                {},
                {1, 0, kMinus3dB, 0, kMinus3dB, 0},
                {0, 1, kMinus3dB, 0, 0, kMinus3dB},
                "5.1"},
        // oggenc puts WAVE's channels into Vorbis's order (L C R Lb Rb LFE).
        MixCase{"surround_5_1_ogg_vorbis",
                0,
                {},
                {1, 0, kMinus3dB, 0, kMinus3dB, 0},
                {0, 1, kMinus3dB, 0, 0, kMinus3dB},
                "5.1"},
        MixCase{"surround_7_1_ogg_vorbis",
                0,
                {},
                {1, 0, kMinus3dB, 0, kMinus3dB, 0, kMinus3dB, 0},
                {0, 1, kMinus3dB, 0, 0, kMinus3dB, 0, kMinus3dB},
                "7.1"},
        // WAVE's L R C LFE Cb Ls Rs, in Vorbis's order L C R Ls Rs Cb LFE.
        MixCase{"surround_6_1_ogg_vorbis",
                0,
                {},
                {1, 0, kMinus3dB, 0, 0.5, kMinus3dB, 0},
                {0, 1, kMinus3dB, 0, 0.5, 0, kMinus3dB},
                "L C R Ls Rs Cb LFE"},
        MixCase{"three_front_channels_ogg_vorbis", 0, {}, {1, 0, kMinus3dB}, {0, 1, kMinus3dB}, "L C R"},
        MixCase{"quad_with_its_mask",
                kWavex,
                {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_REAR_LEFT,
                 SF_CHANNEL_MAP_REAR_RIGHT},
                {1, 0, kMinus3dB, 0},
                {0, 1, 0, kMinus3dB},
                "L R Lb Rb"},
        MixCase{"three_front_channels_and_a_rear_centre",
                kWavex,
                {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                 SF_CHANNEL_MAP_REAR_CENTER},
                {1, 0, kMinus3dB, 0.5},
                {0, 1, kMinus3dB, 0.5},
                "L R C Cb"}),
    [](const auto& info) { return std::string(info.param.name); });

// A channel it cannot place, or no map for a count without a standard
// order: refused as before, nothing written.
TEST_F(CliTest, ALayoutItCannotNameIsRefused) {
  struct Refused {
    const char* name;
    int format;
    std::vector<int> map;
    int channels;
  };
  const Refused cases[] = {
      {"top_centre", kWavex,
       {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_TOP_CENTER}, 4},
      {"three_without_a_map", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {}, 3},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Path(std::string(c.name) + ".in");
    WriteTones(input, c.format, c.channels, c.map);
    const HostRun run = RunHost({"encode", input, Path("out.ogg")});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(HasFailureLine(run.err, host::FailureKind::kEncode, input));
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "': it has " + std::to_string(c.channels) +
                                      " channels, and only mono and stereo are supported (mix it down to stereo "
                                      "first).\n"))
        << run.err;
    EXPECT_FALSE(FileExists(Path("out.ogg")));
  }
}

}  // namespace
}  // namespace tandrel::test
