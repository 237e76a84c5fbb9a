/* SPDX-License-Identifier: BSD-3-Clause */
// What went wrong, as the program's layers hand it up: a kind (what could
// not be done), a subject (the name it concerns, exactly as the user gave
// it), the system's cause (errno read at the failing call) and any further
// words, and the failure inside it, if any (what failed in a step of the
// work, itself a Failure). Text is made from it in one place, RenderFailure,
// called only where a line is printed; it is also the one place that quotes
// names ("-" becomes standard input or output).
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tandrel::host {

enum class FailureKind {
  kRead,                 // cannot read SUBJECT (an input)
  kEncode,               // cannot encode SUBJECT (an input)
  kEncodeOntoItself,     // cannot encode SUBJECT onto itself; name another output file
  kWrite,                // cannot write SUBJECT (an output)
  kWriteInto,            // cannot write into SUBJECT (a directory)
  kWriteBatch,           // cannot write the batch
  kReplace,              // cannot replace SUBJECT
  kReplaceWithNew,       // cannot replace SUBJECT with the new file
  kKeptExisting,         // SUBJECT exists and is not an Ogg file, so it is not replaced
  kOpenForWriting,       // cannot open SUBJECT for writing
  kFollowLink,           // cannot follow the link SUBJECT
  kCreateDirectory,      // cannot create the directory SUBJECT
  kLockDirectory,        // cannot lock the directory SUBJECT
  kCreateFileIn,         // cannot create a file in SUBJECT
  kTakeOver,             // cannot take over the file the plug-in wrote at SUBJECT
  kKeepOwner,            // cannot give the new SUBJECT the old file's owner
  kKeepPermissions,      // cannot give the new SUBJECT the old file's permissions
  kUnlinkTemporary,      // cannot remove the name of SUBJECT
  kGiveBackRoom,         // cannot free the room of what was sent to SUBJECT
  kReadBack,             // cannot read back the stream being written
  kForward,              // writing to SUBJECT failed
  kWriteWhileEncoding,   // writing SUBJECT failed while encoding
  kWriteWhileFinishing,  // writing SUBJECT failed while finishing the file
  kInterrupted,          // encoding SUBJECT was interrupted
  kStoppedWaiting,       // stopped while waiting for a reader of SUBJECT
  kLoadPlugin,           // cannot load the plug-in SUBJECT
  kUnusablePlugin,       // the plug-in cannot be used
  kEmptyInput,           // SUBJECT is empty: no audio reached it
  kTerminalInput,        // SUBJECT is a terminal; pipe the audio in ... or name the file
  kKeepWhileRead,        // cannot keep SUBJECT while it is read (a pipe spooled to a file)
  kEndedEarly,           // SUBJECT ended at DETAIL (an input cut short)
  kReadingFailed,        // reading SUBJECT failed (after reading had begun)
  kMoreThanDeclared,     // SUBJECT holds more audio than its header declares DETAIL
  kSetUpConversion,      // cannot set up the sample-rate conversion
  kConversionFailed,     // the sample-rate conversion failed
  kOutputDirectoryMissing,        // the output directory SUBJECT does not exist (create it first)
  kOutputDirectoryNotADirectory,  // the output directory SUBJECT is not a directory
  kOutputDirectoryNotWritable,    // the output directory SUBJECT is not writable
  kNoPreset,             // there is no preset DETAIL (the preset asked for, and the ones there are)
  kDecoder,              // DETAIL: a decoder's own words, no sentence of ours around them
};

struct Failure {
  FailureKind kind = FailureKind::kRead;
  std::string subject;    // unquoted; "-" for a standard stream
  int cause = 0;          // errno at the failing call; 0: none
  std::string detail;     // after a colon: what about the subject failed
  std::string reason;     // in parentheses when there is no cause: why, or what to do
  std::string aftermath;  // after a semicolon: what was done about it
  // The failure inside this one: its sentence follows the detail after a
  // colon, or, when innerIsReason, stands in parentheses as the reason.
  std::shared_ptr<const Failure> inner;
  bool innerIsReason = false;
};

using MaybeFailure = std::optional<Failure>;

// A failure of kind about subject, with the system's cause or none.
Failure MakeFailure(FailureKind kind, std::string subject, int cause = 0);
Failure MakeFailure(FailureKind kind, std::string subject, int cause, std::string detail);
// A failure of kind about subject, because of inner.
Failure MakeFailure(FailureKind kind, std::string subject, Failure inner);

// What a decoder said when it failed, in its own words: shown as they are,
// inside the sentence of the failure it caused.
Failure DecoderFailure(std::string words);

// A name as messages show it: 'a.wav'; "-" is "standard input" or
// "standard output".
enum class Stream { kInput, kOutput };
std::string QuotedName(const std::string& name, Stream stream = Stream::kOutput);

// The failure as one sentence, without the closing full stop.
std::string RenderFailure(const Failure& failure);

}  // namespace tandrel::host
