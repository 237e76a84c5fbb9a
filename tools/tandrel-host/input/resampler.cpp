// SPDX-License-Identifier: BSD-3-Clause
#include "input/resampler.h"

#include <cmath>

#include "TandrelPlugIn.h"

namespace tandrel::host {
namespace {

constexpr std::size_t kInputChunkFrames = 8192;

}  // namespace

// The returned object owns the soxr handle but only borrows input, which must outlive it. The
// constructor is private, so a source exists only once soxr has accepted both rates.
std::unique_ptr<ResamplingSource> ResamplingSource::Create(FrameSource* input, int outputRate,
                                                           Failure* error) {
  soxr_error_t failure = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t resampler =
      soxr_create(input->sampleRate(), outputRate, BRW_CHANNELS, &failure, &io, &quality, nullptr);
  if (resampler == nullptr || failure != nullptr) {
    *error = MakeFailure(FailureKind::kSetUpConversion, "", 0, failure ? failure : "unknown error");
    if (resampler != nullptr) soxr_delete(resampler);
    return nullptr;
  }
  return std::unique_ptr<ResamplingSource>(new ResamplingSource(input, outputRate, resampler));
}

ResamplingSource::ResamplingSource(FrameSource* input, int outputRate, soxr_t resampler)
    : input_(input),
      outputRate_(outputRate),
      resampler_(resampler),
      inputBuffer_(kInputChunkFrames * BRW_CHANNELS) {}

ResamplingSource::~ResamplingSource() { soxr_delete(resampler_); }

int64_t ResamplingSource::expectedFrames() const {
  if (input_->expectedFrames() == kUnknownFrames) return kUnknownFrames;
  // Multiplying as double before dividing keeps the fraction until the rounding: 1000 frames from
  // 44100 to 48000 Hz give 1088.4, so 1088.
  return std::llround(static_cast<double>(input_->expectedFrames()) * outputRate_ / input_->sampleRate());
}

// A conversion failure hides the input's own. An input that fails with an empty read looks like a
// normal end to Read, so callers learn of it here.
const Failure* ResamplingSource::failure() const { return failure_ ? &*failure_ : input_->failure(); }

bool ResamplingSource::RefillInput() {
  inputFrames_ = static_cast<std::size_t>(input_->Read(inputBuffer_.data(), kInputChunkFrames));
  inputConsumed_ = 0;
  // Only an empty read is the end: the input checks its length there.
  if (inputFrames_ == 0) inputEnded_ = true;
  return inputFrames_ > 0;
}

int64_t ResamplingSource::Read(float* stereo, int64_t frames) {
  int64_t produced = 0;
  while (produced < frames && !drained_) {
    // Refilling overwrites the buffer from its start, so it waits until soxr has taken every held
    // frame.
    if (inputConsumed_ == inputFrames_ && !inputEnded_) RefillInput();
    const bool haveInput = inputConsumed_ < inputFrames_;
    // A null input tells soxr that the input has ended; it then releases the
    // frames it still holds, a few per call, until none are left.
    const float* in = haveInput ? inputBuffer_.data() + inputConsumed_ * BRW_CHANNELS : nullptr;
    const std::size_t inLength = haveInput ? inputFrames_ - inputConsumed_ : 0;
    std::size_t used = 0;
    std::size_t made = 0;
    const soxr_error_t failure =
        soxr_process(resampler_, in, inLength, &used, stereo + produced * BRW_CHANNELS,
                     static_cast<std::size_t>(frames - produced), &made);
    // Frames made by earlier passes are still returned; drained_ makes later calls return 0.
    if (failure != nullptr) {
      failure_ = MakeFailure(FailureKind::kConversionFailed, "", 0, failure);
      drained_ = true;
      break;
    }
    // soxr may take only part of what it is offered: with 8192 frames held and 3000 used, the next
    // pass offers the remaining 5192.
    inputConsumed_ += used;
    produced += static_cast<int64_t>(made);
    // With input present, making nothing is normal while soxr fills its filter. Only after the
    // null input does it mean the end, since the loop condition guarantees room for output.
    if (!haveInput && inputEnded_ && made == 0) drained_ = true;
  }
  return produced;
}

}  // namespace tandrel::host
