// SPDX-License-Identifier: BSD-3-Clause
#include "common/failure.h"

#include <cstring>

#include "common/standard_stream.h"

namespace tandrel::host {
namespace {

// Builds failure records and turns them into one line of text for the user. The MakeFailure()
// overloads fill in a kind, a subject and a cause, detail or inner failure; no wording is chosen
// until RenderFailure() runs. That looks up the kind's words here, puts the quoted subject between
// them and adds the remaining parts in a fixed order, calling itself for an inner failure. A new
// kind needs a case in WordingOf() and, if its sentence names nothing, an entry in
// TakesNoSubject().
struct KindWording {
  const char* before;  // the words before the subject
  const char* after;   // the words after it
  Stream stream;       // what "-" stands for
  const char* join = ": ";  // between those words and the detail
};

// One case per kind, the wording beside its kind: a table, longer than a
// function should be, read by looking a kind up.
KindWording WordingOf(FailureKind kind) {
  // The stream in each row matters when the subject is the standard stream's name: kRead then says
  // "cannot read standard input", kWrite "cannot write standard output".
  switch (kind) {
    case FailureKind::kRead:
      return {"cannot read ", "", Stream::kInput};
    case FailureKind::kEncode:
      return {"cannot encode ", "", Stream::kInput};
    case FailureKind::kEncodeOntoItself:
      return {"cannot encode ", " onto itself; name another output file", Stream::kInput};
    case FailureKind::kWrite:
      return {"cannot write ", "", Stream::kOutput};
    case FailureKind::kWriteInto:
      return {"cannot write into ", "", Stream::kOutput};
    case FailureKind::kWriteBatch:
      // The stream is not used for this kind, as TakesNoSubject() keeps the name out of the
      // sentence.
      return {"cannot write the batch", "", Stream::kOutput};
    case FailureKind::kReplace:
      return {"cannot replace ", "", Stream::kOutput};
    case FailureKind::kReplaceWithNew:
      return {"cannot replace ", " with the new file", Stream::kOutput};
    case FailureKind::kKeptExisting:
      // An empty first part makes the sentence start with the name: "'song.ogg' exists and is not
      // an Ogg file, ...".
      return {"", " exists and is not an Ogg file, so it is not replaced", Stream::kOutput};
    case FailureKind::kOpenForWriting:
      return {"cannot open ", " for writing", Stream::kOutput};
    case FailureKind::kFollowLink:
      return {"cannot follow the link ", "", Stream::kOutput};
    case FailureKind::kCreateDirectory:
      return {"cannot create the directory ", "", Stream::kOutput};
    case FailureKind::kLockDirectory:
      return {"cannot lock the directory ", "", Stream::kOutput};
    case FailureKind::kCreateFileIn:
      return {"cannot create a file in ", "", Stream::kOutput};
    case FailureKind::kTakeOver:
      return {"cannot take over the file the plug-in wrote at ", "", Stream::kOutput};
    case FailureKind::kKeepOwner:
      return {"cannot give the new ", " the old file's owner", Stream::kOutput};
    case FailureKind::kKeepPermissions:
      return {"cannot give the new ", " the old file's permissions", Stream::kOutput};
    case FailureKind::kUnlinkTemporary:
      return {"cannot remove the name of ", "", Stream::kOutput};
    case FailureKind::kGiveBackRoom:
      return {"cannot free the room of what was sent to ", "", Stream::kOutput};
    case FailureKind::kReadBack:
      return {"cannot read back the stream being written", "", Stream::kOutput};
    case FailureKind::kForward:
      return {"writing to ", " failed", Stream::kOutput};
    case FailureKind::kWriteWhileEncoding:
      return {"writing ", " failed while encoding", Stream::kOutput};
    case FailureKind::kWriteWhileFinishing:
      return {"writing ", " failed while finishing the file", Stream::kOutput};
    case FailureKind::kInterrupted:
      return {"encoding ", " was interrupted", Stream::kOutput};
    case FailureKind::kStoppedWaiting:
      return {"stopped while waiting for a reader of ", "", Stream::kOutput};
    case FailureKind::kLoadPlugin:
      return {"cannot load the plug-in ", "", Stream::kOutput};
    case FailureKind::kUnusablePlugin:
      return {"the plug-in cannot be used", "", Stream::kOutput};
    case FailureKind::kEmptyInput:
      return {"", " is empty: no audio reached it", Stream::kInput};
    case FailureKind::kTerminalInput:
      return {"",
              " is a terminal; pipe the audio in (cat song.wav | tandrel-host encode - song.ogg) or name the file",
              Stream::kInput};
    case FailureKind::kKeepWhileRead:
      return {"cannot keep ", " while it is read", Stream::kInput};
    case FailureKind::kEndedEarly:
      // The detail completes the sentence, so it is joined by a space: a detail of "1:05.0" gives
      // "'song.wav' ended at 1:05.0".
      return {"", " ended at", Stream::kInput, " "};
    case FailureKind::kReadingFailed:
      return {"reading ", " failed", Stream::kInput};
    case FailureKind::kMoreThanDeclared:
      return {"", " holds more audio than its header declares", Stream::kInput, " "};
    case FailureKind::kSetUpConversion:
      return {"cannot set up the sample-rate conversion", "", Stream::kInput};
    case FailureKind::kConversionFailed:
      return {"the sample-rate conversion failed", "", Stream::kInput};
    case FailureKind::kOutputDirectoryMissing:
      return {"the output directory ", " does not exist", Stream::kOutput};
    case FailureKind::kOutputDirectoryNotADirectory:
      return {"the output directory ", " is not a directory", Stream::kOutput};
    case FailureKind::kOutputDirectoryNotWritable:
      return {"the output directory ", " is not writable", Stream::kOutput};
    case FailureKind::kNoPreset:
      return {"there is no preset", "", Stream::kOutput, " "};
    case FailureKind::kDecoder:
      // With no words of its own, this kind shows its detail alone, without a join before it.
      return {"", "", Stream::kInput};
  }
  // Reached for a value that matches no case above; the text is then made of the subject and the
  // other parts of the failure.
  return {"", "", Stream::kInput};
}

// Kinds whose sentence has no place for a name.
bool TakesNoSubject(FailureKind kind) {
  // Must agree with WordingOf(): a kind left out here would show its subject in quotes, and an
  // empty one as ''.
  return kind == FailureKind::kWriteBatch || kind == FailureKind::kReadBack ||
         kind == FailureKind::kUnusablePlugin || kind == FailureKind::kSetUpConversion ||
         kind == FailureKind::kConversionFailed || kind == FailureKind::kNoPreset || kind == FailureKind::kDecoder;
}

}  // namespace

Failure MakeFailure(FailureKind kind, std::string subject, int cause) {
  Failure failure;
  failure.kind = kind;
  failure.subject = std::move(subject);
  failure.cause = cause;
  return failure;
}

// Builds on the overload above, so kind, subject and cause are set in one place; the detail is
// extra text that follows the kind's words.
Failure MakeFailure(FailureKind kind, std::string subject, int cause, std::string detail) {
  Failure failure = MakeFailure(kind, std::move(subject), cause);
  failure.detail = std::move(detail);
  return failure;
}

// Wraps a lower-level failure in a wider one. The cause is not passed on, as the inner failure
// keeps its own and shows it when rendered.
Failure MakeFailure(FailureKind kind, std::string subject, Failure inner) {
  Failure failure = MakeFailure(kind, std::move(subject));
  // A Failure cannot hold another by value, so the inner one lives on the heap, const because
  // copies of the outer failure may share it.
  failure.inner = std::make_shared<const Failure>(std::move(inner));
  return failure;
}

Failure DecoderFailure(std::string words) {
  // The words go in as the detail and the cause is 0, so nothing is put before them and no system
  // error is added.
  return MakeFailure(FailureKind::kDecoder, std::string(), 0, std::move(words));
}

std::string QuotedName(const std::string& name, Stream stream) {
  // The comparison is with the whole name, so a file given as "./-" is still quoted as a file.
  if (name == kStandardStream) return stream == Stream::kInput ? "standard input" : "standard output";
  return "'" + name + "'";
}

// Assembles the sentence in order: the kind's words around the subject, the detail, the inner
// failure, one reason in parentheses, then the aftermath.
std::string RenderFailure(const Failure& failure) {
  const KindWording wording = WordingOf(failure.kind);
  std::string text = wording.before;
  if (!TakesNoSubject(failure.kind)) text += QuotedName(failure.subject, wording.stream);
  text += wording.after;
  // kRead on a.wav with the detail "bad header" gives "cannot read 'a.wav': bad header". The join
  // is dropped when nothing precedes the detail.
  if (!failure.detail.empty()) text += (text.empty() ? "" : wording.join) + failure.detail;
  // The inner failure appears in one place at most: after the text here, or in the parentheses
  // below when it is marked as the reason.
  const bool innerFollows = failure.inner && !failure.innerIsReason;
  if (innerFollows) {
    // The kind's own join is meant for what directly follows its words; once a detail stands
    // there, the inner failure is set off by a colon.
    const char* join = text.empty() ? "" : failure.detail.empty() ? wording.join : ": ";
    // kWriteBatch around a kCreateFileIn failure for /tmp gives "cannot write the batch: cannot
    // create a file in '/tmp'", followed by the inner failure's own reason.
    text += join + RenderFailure(*failure.inner);
  }
  // One parenthesis at most is added at each level: a system error goes before an inner failure
  // marked as the reason, and that before the plain reason text. A nonzero cause therefore hides
  // the other two.
  if (failure.cause != 0) {
    text += " (" + std::string(std::strerror(failure.cause)) + ")";
  } else if (failure.inner && failure.innerIsReason) {
    text += " (" + RenderFailure(*failure.inner) + ")";
  } else if (!failure.reason.empty()) {
    text += " (" + failure.reason + ")";
  }
  // Comes last so that it follows the reason, set off by a semicolon from the failure itself.
  if (!failure.aftermath.empty()) text += "; " + failure.aftermath;
  return text;
}

}  // namespace tandrel::host
