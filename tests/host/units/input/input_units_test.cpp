// SPDX-License-Identifier: BSD-3-Clause
// The input side without a process in between: the sample rates accepted
// are those libsoxr converts to the plug-in's rate in their right length, at
// both ends of the range and between, and the others are refused with the
// range in the message; the length judge's words; the length that crafted
// headers declare and the notes on them; the layouts a mix-down accepts; the
// first of two titles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sndfile.h>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "input/audio_file.h"
#include "input/channel_mix.h"
#include "input/input_length.h"
#include "input/length_judge.h"
#include "input/resampler.h"
#include "input/tag_reader.h"
#include "support/temp_dir.h"

namespace {

using tandrel::host::CheckChannelsAndRate;
using tandrel::host::DeclaredLength;
using tandrel::host::InputEnd;
using tandrel::host::JudgeLength;
using tandrel::host::Failure;
using tandrel::host::FailureKind;
using tandrel::host::MaybeFailure;
using tandrel::host::FrameSource;
using tandrel::host::kHighestInputRate;
using tandrel::host::kLowestInputRate;
using tandrel::host::RenderFailure;
using tandrel::host::ResamplingSource;
using tandrel::host::StereoMix;

constexpr int kPluginRate = 44100;

// Half a second of a 440 Hz tone at any rate.
class ToneSource : public FrameSource {
 public:
  explicit ToneSource(int rate) : rate_(rate), frames_(rate / 2) {}
  int64_t Read(float* stereo, int64_t frames) override {
    const int64_t count = std::min(frames, frames_ - done_);
    for (int64_t i = 0; i < count; ++i) {
      const auto value = static_cast<float>(0.5 * std::sin(6.283185307 * 440.0 * (done_ + i) / rate_));
      stereo[2 * i] = value;
      stereo[2 * i + 1] = value;
    }
    done_ += count;
    return count;
  }
  int sampleRate() const override { return rate_; }
  int64_t expectedFrames() const override { return frames_; }
  const Failure* failure() const override { return nullptr; }

 private:
  int rate_;
  int64_t frames_;
  int64_t done_ = 0;
};

TEST(InputRates, EveryAcceptedRateConvertsToItsLengthAt44100Hz) {
  for (const int rate : {kLowestInputRate, 8000, 11025, 22050, 32000, 48000, 96000, 192000, 384000, 768000,
                         kHighestInputRate}) {
    SCOPED_TRACE(rate);
    ASSERT_FALSE(CheckChannelsAndRate(2, rate, "x"));
    ToneSource tone(rate);
    Failure error;
    const std::unique_ptr<ResamplingSource> resampler = ResamplingSource::Create(&tone, kPluginRate, &error);
    ASSERT_TRUE(resampler) << RenderFailure(error);
    std::vector<float> buffer(2 * 4096);
    int64_t frames = 0;
    double energy = 0.0;
    for (int64_t got; (got = resampler->Read(buffer.data(), 4096)) > 0;) {
      frames += got;
      for (int64_t i = 0; i < 2 * got; ++i) energy += buffer[static_cast<std::size_t>(i)] * buffer[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(resampler->failure(), nullptr);
    EXPECT_NEAR(frames, kPluginRate / 2, 2);
    // The tone survives: a sine of amplitude 0.5 has a mean square of 0.125.
    EXPECT_NEAR(energy / static_cast<double>(2 * frames), 0.125, 0.01);
  }
}

TEST(InputRates, RatesAndChannelCountsOutsideTheRangeAreRefusedWithIt) {
  for (const long rate : {0L, 1L, static_cast<long>(kLowestInputRate) - 1, static_cast<long>(kHighestInputRate) + 1,
                          2147483647L, -44100L}) {
    const MaybeFailure refused = CheckChannelsAndRate(2, rate, "x.wav");
    ASSERT_TRUE(refused) << rate;
    EXPECT_EQ(refused->kind, FailureKind::kEncode);
    EXPECT_EQ(refused->subject, "x.wav");
    EXPECT_EQ(refused->detail.rfind("its header gives a sample rate of " + std::to_string(rate) + " Hz", 0), 0u)
        << refused->detail;
    EXPECT_NE(refused->detail.find("only 1000 to 1000000 Hz can be converted"), std::string::npos)
        << refused->detail;
  }
  for (const int channels : {0, 3, 8, -1}) {
    const MaybeFailure refused = CheckChannelsAndRate(channels, kPluginRate, "x.wav");
    ASSERT_TRUE(refused) << channels;
    EXPECT_EQ(refused->kind, FailureKind::kEncode);
    EXPECT_NE(refused->detail.find("only mono and stereo"), std::string::npos) << refused->detail;
  }
  EXPECT_FALSE(CheckChannelsAndRate(1, kPluginRate, "x.wav"));
}

// A source whose reading fails at once.
class FailingSource : public FrameSource {
 public:
  int64_t Read(float*, int64_t) override { return 0; }
  int sampleRate() const override { return 48000; }
  int64_t expectedFrames() const override { return 48000; }
  const Failure* failure() const override { return &failure_; }

 private:
  Failure failure_ = tandrel::host::MakeFailure(FailureKind::kReadingFailed, "a.wav", 0, "bad frame");
};

TEST(InputRates, TheConversionHandsUpTheFailureOfItsInput) {
  FailingSource input;
  Failure refused;
  const std::unique_ptr<ResamplingSource> resampler = ResamplingSource::Create(&input, kPluginRate, &refused);
  ASSERT_TRUE(resampler) << RenderFailure(refused);
  std::vector<float> buffer(2 * 4096);
  EXPECT_EQ(resampler->Read(buffer.data(), 4096), 0);
  EXPECT_EQ(resampler->failure(), input.failure());
}

// How the judge words what went wrong at the end of a read: which kind, and
// the whole sentence the user sees.
struct LengthCase {
  const char* name;
  int64_t declared;  // exact frames the header gives; kUnknownFrames for none
  int64_t read;
  const char* decoderWords;
  const char* missingEnd;
  FailureKind kind;
  const char* sentence;
};

class LengthFailure : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthFailure, IsTheKindAndSentenceTheUserSees) {
  DeclaredLength declared;
  declared.frames = GetParam().declared;
  declared.exact = GetParam().declared != tandrel::host::kUnknownFrames;
  InputEnd end;
  if (*GetParam().decoderWords != '\0') end.failure = tandrel::host::DecoderFailure(GetParam().decoderWords);
  if (*GetParam().missingEnd != '\0') {
    end.missingEnd = tandrel::host::MakeFailure(FailureKind::kEndedEarly, "a.wav", 0, GetParam().missingEnd);
  }
  const auto verdict = JudgeLength("a.wav", 1000, declared, GetParam().read, end);
  ASSERT_TRUE(verdict.failure);
  EXPECT_EQ(verdict.failure->kind, GetParam().kind);
  EXPECT_EQ(verdict.failure->subject, "a.wav");
  EXPECT_EQ(RenderFailure(*verdict.failure), GetParam().sentence);
  EXPECT_EQ(verdict.note, "");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LengthFailure,
    ::testing::Values(
        LengthCase{"short_and_failed", 6000, 200, "bad frame", "", FailureKind::kEndedEarly,
                   "'a.wav' ended at 0:00.2 of 0:06.0: the file looks truncated (bad frame)"},
        LengthCase{"short", 6000, 200, "", "", FailureKind::kEndedEarly,
                   "'a.wav' ended at 0:00.2 of 0:06.0: the file looks truncated"},
        LengthCase{"failed_without_a_length", tandrel::host::kUnknownFrames, 200, "bad frame", "",
                   FailureKind::kReadingFailed, "reading 'a.wav' failed: bad frame"},
        LengthCase{"end_missing", tandrel::host::kUnknownFrames, 200, "", "right after its header",
                   FailureKind::kEndedEarly, "'a.wav' ended at 0:00.2 right after its header: the file looks truncated"}),
    [](const auto& info) { return std::string(info.param.name); });

// A header written by hand, or edited: the length it declares once opened,
// and, for a file that is read, the frames and the notes at its end (NAME
// for the file's shown name).
struct DeclaredCase {
  const char* name;
  std::function<void(const std::string& path)> write;
  int64_t declared;  // expectedFrames() once opened
  std::optional<int64_t> read = std::nullopt;  // read to its end when given
  std::vector<std::string> notes = {};
};

std::ostream& operator<<(std::ostream& out, const DeclaredCase& c) { return out << c.name; }

class CraftedHeaderLength : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(CraftedHeaderLength, DeclaresItsLengthAndIsNotedWhereItIsWrong) {
  tandrel::test::TempDir dir;
  const std::string path = dir.File("in");
  GetParam().write(path);
  Failure error;
  const std::unique_ptr<tandrel::host::AudioFile> input = tandrel::host::AudioFile::Open(path, &error);
  ASSERT_TRUE(input) << RenderFailure(error);
  EXPECT_EQ(input->expectedFrames(), GetParam().declared);
  if (!GetParam().read) return;
  std::vector<float> buffer(2 * 4096);
  int64_t frames = 0;
  for (int64_t got; (got = input->Read(buffer.data(), 4096)) > 0;) frames += got;
  ASSERT_EQ(input->failure(), nullptr) << RenderFailure(*input->failure());
  EXPECT_EQ(frames, *GetParam().read);
  std::vector<std::string> expected;
  for (const std::string& note : GetParam().notes) expected.push_back("'" + path + "'" + note);
  EXPECT_EQ(input->EndNotes(), expected);
}

// A 16-bit stereo WAV of frames whose data size field says size; a sparse
// file of fileSize bytes, when given, holds it (silence up to that size).
std::function<void(const std::string&)> WavDeclaring(int64_t frames, uint32_t size, uint64_t fileSize = 0) {
  return [=](const std::string& path) {
    std::string bytes = tandrel::test::PcmWavBytes(frames);
    tandrel::test::Put32(&bytes, tandrel::test::kWavDataSizeAt, size, false);
    tandrel::test::WriteFileBytes(path, bytes);
    if (fileSize > 0) {
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(fileSize)), 0);
    }
  };
}

// A 16-bit stereo AIFF of frames whose COMM chunk says stated frames.
std::function<void(const std::string&)> AiffStating(int64_t frames, uint32_t stated) {
  return [=](const std::string& path) {
    tandrel::test::AudioSpec spec;
    spec.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    spec.frames = frames;
    tandrel::test::WriteAudio(path + ".aiff", spec);
    std::string bytes = tandrel::test::ReadFileBytes(path + ".aiff");
    tandrel::test::Put32(&bytes, bytes.find("COMM") + 8 + 2, stated, true);
    tandrel::test::WriteFileBytes(path, bytes);
  };
}

constexpr uint32_t kPlaceholder = tandrel::host::kPlaceholderSize;
constexpr int64_t kFrameBytes = 4;

INSTANTIATE_TEST_SUITE_P(
    Headers, CraftedHeaderLength,
    ::testing::Values(
        // A data size from the placeholders' range up reaches past the end:
        // no length, the audio read to its end.
        DeclaredCase{"wav_size_0x7F000000_past_its_end", WavDeclaring(44100, kPlaceholder), tandrel::host::kUnknownFrames,
                     44100,
                     {": its header gives the audio no length (a data size of 0x7F000000, which programs writing to a "
                      "pipe put in its place); all 0:01.0 that follow it were encoded"}},
        // One below is a length: the file is cut.
        DeclaredCase{"wav_size_below_0x7F000000_past_its_end", WavDeclaring(44100, kPlaceholder - kFrameBytes),
                     (kPlaceholder - kFrameBytes) / kFrameBytes},
        // A size from that range that the file holds is its length.
        DeclaredCase{"wav_size_0x7F000000_inside_its_file",
                     WavDeclaring(44100, kPlaceholder, tandrel::test::kWavHeaderBytes + kPlaceholder),
                     kPlaceholder / kFrameBytes},
        // A last chunk after the samples that ends a byte early is still one:
        // it is not read as samples.
        DeclaredCase{"wav_last_chunk_a_byte_short",
                     [](const std::string& path) {
                       const std::string chunk = tandrel::test::Chunk("zzzz", "abcd", false);
                       tandrel::test::WriteFileBytes(path, tandrel::test::PcmWavBytes(1000) + chunk.substr(0, chunk.size() - 1));
                     },
                     1000, 1000},
        DeclaredCase{"aiff_comm_fewer_frames_than_its_samples", AiffStating(44100, 22050), 44100, 44100,
                     {": its header declares 0:00.5 of audio, but 0:01.0 follow it; all of it was encoded"}},
        DeclaredCase{"aiff_comm_right", AiffStating(1000, 1000), 1000, 1000},
        // An AIFF header written before the length was known: its sizes 0.
        DeclaredCase{"aiff_sizes_0",
                     [](const std::string& path) {
                       AiffStating(44100, 0)(path);
                       std::string bytes = tandrel::test::ReadFileBytes(path);
                       tandrel::test::Put32(&bytes, bytes.find("SSND") + 4, 0, true);
                       tandrel::test::WriteFileBytes(path, bytes);
                     },
                     tandrel::host::kUnknownFrames, 44100,
                     {": its header gives the audio no length (a data size of 0); all 0:01.0 that follow it were "
                      "encoded"}},
        DeclaredCase{"au_size_0x7F000000_past_its_end",
                     [](const std::string& path) {
                       std::string bytes = tandrel::test::PcmAuBytes(44100);
                       tandrel::test::Put32(&bytes, tandrel::test::kAuDataSizeAt, kPlaceholder, true);
                       tandrel::test::WriteFileBytes(path, bytes);
                     },
                     tandrel::host::kUnknownFrames, 44100,
                     {": its header gives the audio no length (a data size of 0x7F000000, which programs writing to a "
                      "pipe put in its place); all 0:01.0 that follow it were encoded"}},
        // IMA ADPCM's COMM counts packets of 64 frames, not frames: no note.
        DeclaredCase{"aiff_ima_adpcm_comm_counting_packets",
                     [](const std::string& path) {
                       tandrel::test::AudioSpec spec;
                       spec.format = SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM;
                       spec.frames = 64 * 700;
                       tandrel::test::WriteAudio(path, spec);
                     },
                     64 * 700, 64 * 700}),
    [](const ::testing::TestParamInfo<DeclaredCase>& info) { return info.param.name; });

// Which layouts of more than two channels a mix-down takes: one with a left
// and a right side, never one that leaves a side of the stereo empty.
struct LayoutCase {
  const char* name;
  std::vector<int> map;
  bool accepted;
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c) { return out << c.name; }

class MixDownLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MixDownLayout, IsAcceptedOnlyWithBothSides) {
  StereoMix mix;
  EXPECT_EQ(mix.Plan(static_cast<int>(GetParam().map.size()), GetParam().map), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MixDownLayout,
    ::testing::Values(
        LayoutCase{"left_centre_right", {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_RIGHT}, true},
        LayoutCase{"no_right", {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_LFE}, false},
        LayoutCase{"no_left", {SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_SIDE_RIGHT, SF_CHANNEL_MAP_LFE}, false}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// An ID3v2.4 tag of these frames (id and UTF-8 text), as an MP3 file starts.
std::string Id3v2Tag(const std::vector<std::pair<std::string, std::string>>& frames) {
  auto syncsafe = [](std::size_t size) {
    std::string bytes;
    for (int shift = 21; shift >= 0; shift -= 7) bytes += static_cast<char>((size >> shift) & 0x7Fu);
    return bytes;
  };
  std::string body;
  for (const auto& [id, text] : frames) body += id + syncsafe(text.size() + 1) + std::string(2, '\0') + '\x03' + text;
  return std::string("ID3\x04\0\0", 6) + syncsafe(body.size()) + body;
}

// The first TITLE is the title even when it is empty (a user-defined TITLE
// frame without text, which TagLib passes on, before the title frame); the
// second one is named as a tag that cannot be carried.
TEST(TagReader, TakesTheFirstTitleEvenWhenItIsEmpty) {
  tandrel::test::TempDir dir;
  const std::string tag = Id3v2Tag({{"TXXX", std::string("TITLE\0", 6)}, {"TIT2", "Second"}, {"TPE1", "A"}});
  tandrel::test::WriteFileBytes(dir.File("in.mp3"), tag + std::string(100, '\0'));
  const int fd = ::open(dir.File("in.mp3").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const tandrel::host::FileTags tags = tandrel::host::ReadFileTags(fd, tandrel::host::ReadHead(fd));
  ::close(fd);
  EXPECT_EQ(tags.title, "");
  EXPECT_EQ(tags.artist, "A");
  const std::vector<std::pair<std::string, std::string>> others{{"a second TITLE", "Second"}};
  EXPECT_EQ(tags.others, others);
}

}  // namespace
