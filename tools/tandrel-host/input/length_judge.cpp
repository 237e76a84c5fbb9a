// SPDX-License-Identifier: BSD-3-Clause
#include "input/length_judge.h"

#include "common/duration_text.h"

namespace tandrel::host {
namespace {

// Turns the count of frames read, the declared length and the way reading ended into one verdict:
// a failure, a note or neither. JudgeLength tries the failures first and returns at the first that
// applies, so a note is only given for input that was kept whole. EndedEarly and DeclaresNote word
// the results, with frame counts turned into times by the input's own rate, which must not be
// zero.
double Seconds(int64_t frames, int rate) { return static_cast<double>(frames) / rate; }

// "'x' ended at 0:00.2 of 0:06.0<where>: the file looks truncated"
Failure EndedEarly(const std::string& name, int rate, const DeclaredLength& declared, int64_t readFrames,
                   const std::string& where) {
  std::string text;
  // At 44100 Hz, 8820 frames read of 264600 declared are 0.2 of 6 seconds. An input can also lack
  // its end with no exact length to fall short of; then only the time reached is given.
  if (declared.exact && declared.frames > readFrames) {
    const auto clocks = DistinctDurations(Seconds(readFrames, rate), Seconds(declared.frames, rate));
    text += clocks.first + " of " + clocks.second;
  } else {
    text += FormatDuration(Seconds(readFrames, rate));
  }
  return MakeFailure(FailureKind::kEndedEarly, name, 0, text + where + ": the file looks truncated");
}

// "'x': its header declares 0:00.5 of audio, but 0:01.0 follow it; ..."
std::string DeclaresNote(const std::string& shown, int rate, int64_t declaredFrames, int64_t readFrames) {
  const auto clocks = DistinctDurations(Seconds(declaredFrames, rate), Seconds(readFrames, rate));
  return shown + ": its header declares " + clocks.first + " of audio, but " + clocks.second +
         " follow it; all of it was encoded";
}

}  // namespace

LengthVerdict JudgeLength(const std::string& name, int rate, const DeclaredLength& declared, int64_t readFrames,
                          const InputEnd& end) {
  LengthVerdict verdict;
  const bool shorter = declared.exact && readFrames < declared.frames;
  if (end.failure) {
    if (shorter) {
      verdict.failure = EndedEarly(name, rate, declared, readFrames, "");
      // The decoder's failure is copied into the verdict as the reason, so the verdict does not
      // depend on end afterwards.
      verdict.failure->inner = std::make_shared<const Failure>(*end.failure);
      verdict.failure->innerIsReason = true;
    } else {
      verdict.failure = MakeFailure(FailureKind::kReadingFailed, name, *end.failure);
    }
    return verdict;
  }
  if (shorter) {
    verdict.failure = EndedEarly(name, rate, declared, readFrames, "");
    return verdict;
  }
  const std::string missing = declared.lacksLastOggPage ? "without the last page of its stream"
                              : end.missingEnd      ? end.missingEnd->detail
                                                    : std::string();
  if (!missing.empty()) {
    verdict.failure = EndedEarly(name, rate, declared, readFrames, " " + missing);
    return verdict;
  }
  // Comes after the other failure checks because the call may read on in the input.
  if (end.unreadAudio) verdict.failure = end.unreadAudio();
  if (verdict.failure) return verdict;
  const std::string shown = QuotedName(name, Stream::kInput);
  // Too few frames have already returned above, so an exact length can only be met or exceeded
  // here. With 22050 declared and 44100 read at 44100 Hz, the note sets 0.5 against 1 second.
  if (declared.frames != kUnknownFrames && declared.exact && readFrames > declared.frames) {
    verdict.note = DeclaresNote(shown, rate, declared.frames, readFrames);
  } else if (declared.statedFrames != kUnknownFrames && declared.statedFrames != readFrames) {
    verdict.note = DeclaresNote(shown, rate, declared.statedFrames, readFrames);
  } else if (!declared.openNote.empty() && readFrames > 0) {
    verdict.note = shown + ": " + declared.openNote + "; all " + FormatDuration(Seconds(readFrames, rate)) +
                   " that follow it were encoded";
  }
  return verdict;
}

}  // namespace tandrel::host
