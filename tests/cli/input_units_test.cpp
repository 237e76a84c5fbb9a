// SPDX-License-Identifier: BSD-3-Clause
// The input side's limits without a process in between: the sample rates
// accepted are those libsoxr converts to the plug-in's rate in their right
// length, at both ends of the range and between; the others are refused with
// the range in the message.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio_file.h"
#include "length_judge.h"
#include "resampler.h"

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

// The rate that each conversion here aims at; half a second of it is 22050 frames.
constexpr int kPluginRate = 44100;

// Half a second of a 440 Hz tone at any rate.
class ToneSource : public FrameSource {
 public:
  // The halving is in whole frames, so an odd rate loses half a frame: 11025 Hz gives 5512.
  explicit ToneSource(int rate) : rate_(rate), frames_(rate / 2) {}
  int64_t Read(float* stereo, int64_t frames) override {
    // Once all frames are delivered this is 0, the loop is skipped and the returned 0 marks the
    // end.
    const int64_t count = std::min(frames, frames_ - done_);
    for (int64_t i = 0; i < count; ++i) {
      // The phase comes from the position in the whole tone, not in this block, so the sine runs
      // on without a jump whatever block sizes the resampler asks for.
      const auto value = static_cast<float>(0.5 * std::sin(6.283185307 * 440.0 * (done_ + i) / rate_));
      stereo[2 * i] = value;
      stereo[2 * i + 1] = value;
    }
    done_ += count;
    return count;
  }
  int sampleRate() const override { return rate_; }
  int64_t expectedFrames() const override { return frames_; }
  // Null tells the reader that a Read of 0 was the normal end and not an error.
  const Failure* failure() const override { return nullptr; }

 private:
  int rate_;
  int64_t frames_;
  int64_t done_ = 0;
};

// Even the lowest rate, 1000 Hz, can carry the tone, since 440 Hz lies below half of it; the
// energy check therefore holds over the whole range.
TEST(InputRates, EveryAcceptedRateConvertsToItsLengthAt44100Hz) {
  for (const int rate : {kLowestInputRate, 8000, 11025, 22050, 32000, 48000, 96000, 192000, 384000, 768000,
                         kHighestInputRate}) {
    SCOPED_TRACE(rate);
    ASSERT_FALSE(CheckChannelsAndRate(2, rate, "x"));
    // Declared before the resampler, so that it is destroyed after it: the resampler reads from
    // this object through a pointer.
    ToneSource tone(rate);
    Failure error;
    const std::unique_ptr<ResamplingSource> resampler = ResamplingSource::Create(&tone, kPluginRate, &error);
    ASSERT_TRUE(resampler) << RenderFailure(error);
    // Frames are stereo, so 4096 of them need twice as many floats.
    std::vector<float> buffer(2 * 4096);
    int64_t frames = 0;
    double energy = 0.0;
    for (int64_t got; (got = resampler->Read(buffer.data(), 4096)) > 0;) {
      frames += got;
      for (int64_t i = 0; i < 2 * got; ++i) energy += buffer[static_cast<std::size_t>(i)] * buffer[static_cast<std::size_t>(i)];
    }
    // The loop ends on 0 both at the end and on a failure, so only this tells the two apart.
    EXPECT_EQ(resampler->failure(), nullptr);
    // The tolerance covers the halved odd rate: 5512 frames at 11025 Hz become 22048, two below
    // 22050.
    EXPECT_NEAR(frames, kPluginRate / 2, 2);
    // The tone survives: a sine of amplitude 0.5 has a mean square of 0.125.
    EXPECT_NEAR(energy / static_cast<double>(2 * frames), 0.125, 0.01);
  }
}

TEST(InputRates, RatesAndChannelCountsOutsideTheRangeAreRefusedWithIt) {
  // The neighbours of both limits, 999 and 1000001, catch a comparison that is off by one; zero, a
  // negative rate and the largest 32-bit value stand for broken headers.
  for (const long rate : {0L, 1L, static_cast<long>(kLowestInputRate) - 1, static_cast<long>(kHighestInputRate) + 1,
                          2147483647L, -44100L}) {
    const MaybeFailure refused = CheckChannelsAndRate(2, rate, "x.wav");
    // The lines below read through the result, so an accepted rate must end the test here.
    ASSERT_TRUE(refused) << rate;
    EXPECT_EQ(refused->kind, FailureKind::kEncode);
    EXPECT_EQ(refused->subject, "x.wav");
    // Searching backwards from position 0 can match only at the start, so this checks how the text
    // begins.
    EXPECT_EQ(refused->detail.rfind("its header gives a sample rate of " + std::to_string(rate) + " Hz", 0), 0u)
        << refused->detail;
    EXPECT_NE(refused->detail.find("only 1000 to 1000000 Hz can be converted"), std::string::npos)
        << refused->detail;
  }
  // The rate is a good one here, so the channel count alone can cause the refusal.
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
  // The same 0 as at a normal end; failure() is what makes the difference, although 48000 frames
  // were promised.
  int64_t Read(float*, int64_t) override { return 0; }
  int sampleRate() const override { return 48000; }
  int64_t expectedFrames() const override { return 48000; }
  const Failure* failure() const override { return &failure_; }

 private:
  // Kept as a member so that failure() can hand out the same address on each call.
  Failure failure_ = tandrel::host::MakeFailure(FailureKind::kReadingFailed, "a.wav", 0, "bad frame");
};

TEST(InputRates, TheConversionHandsUpTheFailureOfItsInput) {
  FailingSource input;
  Failure refused;
  // Creation succeeds although the input is already broken: the failure comes to light only when
  // frames are read. The rates differ, so a real conversion lies between the two sources.
  const std::unique_ptr<ResamplingSource> resampler = ResamplingSource::Create(&input, kPluginRate, &refused);
  ASSERT_TRUE(resampler) << RenderFailure(refused);
  std::vector<float> buffer(2 * 4096);
  EXPECT_EQ(resampler->Read(buffer.data(), 4096), 0);
  // Pointers are compared, so the resampler must pass on the input's own object and not a copy.
  // The result is therefore valid only as long as the input lives.
  EXPECT_EQ(resampler->failure(), input.failure());
}

// How the judge words what went wrong at the end of a read: which kind, and
// the whole sentence the user sees.
struct LengthCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  int64_t declared;  // exact frames the header gives; kUnknownFrames for none
  // The test judges at 1000 frames a second, which makes a frame a millisecond: 200 reads as
  // 0:00.2 and 6000 as 0:06.0.
  int64_t read;
  // Empty when the decoder reported no error.
  const char* decoderWords;
  const char* missingEnd;
  FailureKind kind;
  const char* sentence;
};

class LengthFailure : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthFailure, IsTheKindAndSentenceTheUserSees) {
  DeclaredLength declared;
  declared.frames = GetParam().declared;
  // The two fields have to agree: a length counts as exact only if there is one.
  declared.exact = GetParam().declared != tandrel::host::kUnknownFrames;
  InputEnd end;
  end.failure = GetParam().decoderWords;
  end.missingEnd = GetParam().missingEnd;
  const auto verdict = JudgeLength("a.wav", 1000, declared, GetParam().read, end);
  ASSERT_TRUE(verdict.failure);
  EXPECT_EQ(verdict.failure->kind, GetParam().kind);
  EXPECT_EQ(verdict.failure->subject, "a.wav");
  EXPECT_EQ(RenderFailure(*verdict.failure), GetParam().sentence);
  // A failure already says everything, so no note may come with it.
  EXPECT_EQ(verdict.note, "");
}

// With a known length, a shortfall is an early end and the decoder's words only follow in
// brackets. Without one, those words make it a reading failure, and a missing end mark still
// counts as an early end.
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

}  // namespace
