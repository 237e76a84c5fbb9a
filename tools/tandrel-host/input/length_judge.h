/* SPDX-License-Identifier: BSD-3-Clause */
// The one judge of an input's length, which the output of every decoder
// passes through (16-bit input included): the frames read, held against the
// length the header gives and against how the input ended.
// - fewer than a length the container really declares, or a decoder's
//   failure, or an end that the format says is missing: an error ("the file
//   looks truncated", or the decoder's words);
// - more than declared, or a header that leaves the length open: all of it
//   is kept, with a note when the header was wrong;
// - a length that is only an estimate (MP3): never an error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/failure.h"
#include "input/frame_source.h"

namespace tandrel::host {

// How the length found in a header is to be taken.
struct DeclaredLength {
  int64_t frames = kUnknownFrames;
  bool exact = false;             // a length the container really declares
  std::string openNote;           // when the header leaves the length open but audio follows
  bool lacksLastOggPage = false;  // an Ogg file whose last page is cut or not marked as the end
  // A second count the header states (an AIFF's COMM, beside its SSND
  // chunk's size, which bounds the audio): not held against the audio, only
  // noted where it is not what follows; kUnknownFrames for none.
  int64_t statedFrames = kUnknownFrames;
};

// How the reading ended.
struct InputEnd {
  MaybeFailure failure;  // what failed in the decoder (its words: kDecoder); none at a clean end
  // The format's end missing: kEndedEarly, its detail where ("right after
  // its header, ..."); or none.
  MaybeFailure missingEnd;
  // Asked only when nothing else is wrong (it may read on): empty, or why
  // audio after the declared length could not be read.
  std::function<MaybeFailure()> unreadAudio;
};

struct LengthVerdict {
  MaybeFailure failure;  // the input failed
  std::string note;   // or was kept whole, and this is worth saying
};

// name the path as given ("-" for standard input); rate the input's own.
LengthVerdict JudgeLength(const std::string& name, int rate, const DeclaredLength& declared, int64_t readFrames,
                          const InputEnd& end);

}  // namespace tandrel::host
