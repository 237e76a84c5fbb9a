// SPDX-License-Identifier: BSD-3-Clause
// The words of each kind of failure, pinned once: behaviour tests elsewhere
// match only the kind and the subject.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "common/failure.h"

namespace tandrel::host {
namespace {

// Renders one failure of each listed kind and compares the whole sentence with a literal. A row of
// the table at the end builds its Failure with With(), Around(), MakeFailure() or
// DecoderFailure(), and the single parameterized test passes it to RenderFailure(). The parts come
// in a fixed order: the kind's words around the subject, the detail, the system's cause or else a
// reason in parentheses, and last the aftermath. A separate test covers QuotedName(), which turns
// a file name or "-" into the form that such sentences use.
struct WordingCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
  // but letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // Held by value, so a row can be built from temporaries right in the table; an inner failure
  // stays alive through the shared pointer inside it.
  Failure failure;
  // The complete sentence, without a program name before it or a full stop or newline after it. A
  // change to a single character of the wording has to be made here too.
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WordingCase. Without it, a failed test would show the parameter as a dump of the struct's bytes,
// pointers included.
void PrintTo(const WordingCase& c, std::ostream* out) { *out << c.name; }

// Builds a failure with the parts a row needs; the defaults leave the others out of the sentence.
// With kWrite, "b.ogg", ENOSPC and a detail, the result reads "cannot write 'b.ogg'", a colon and
// the detail, then the cause as "(No space left on device)". A row that gives a reason but no
// cause passes 0, and an empty detail if it has none, to reach the later parameter.
Failure With(FailureKind kind, const char* subject, int cause = 0, const char* detail = "",
             const char* reason = "", const char* aftermath = "") {
  // The cause is an errno value that the row names, so the sentence does not hang on what errno
  // happens to hold when the table is built.
  Failure failure = MakeFailure(kind, subject, cause, detail);
  // Set after the call because MakeFailure() is given no reason here. It takes the place in
  // parentheses that a cause would have: kLoadPlugin with cause 0 ends in "(build the project)".
  failure.reason = reason;
  // Comes after a semicolon, behind the parentheses: "(File too large); the incomplete output was
  // removed".
  failure.aftermath = aftermath;
  return failure;
}

// kind about subject because of inner: inner's sentence after a colon, or
// in parentheses as the reason.
Failure Around(Failure outer, Failure inner, bool asReason = false) {
  // A Failure cannot contain another by value, since the type would then contain itself; the
  // pointer allows a chain of any depth. Both parameters are taken by value, so the failures that
  // a caller passes as named objects stay as they were.
  outer.inner = std::make_shared<const Failure>(std::move(inner));
  // With true, a decoder's "bad frame" ends up in parentheses, which gives the same sentence as
  // the ended_early row, where "bad frame" is a plain reason text.
  outer.innerIsReason = asReason;
  return outer;
}

// Needs no set-up or state: rendering works on the parameter alone, and the fixture is there to
// carry it.
class FailureWording : public ::testing::TestWithParam<WordingCase> {};

// Compares the full text, so the order of the parts, the quotes and the punctuation are pinned
// along with the words. The part in parentheses for a cause is the C library's message for that
// errno value, so the expected strings follow the library's wording too, such as "Invalid
// cross-device link" for EXDEV.
TEST_P(FailureWording, IsTheOneSentenceOfItsKind) {
  EXPECT_EQ(RenderFailure(GetParam().failure), GetParam().text);
}

// A new kind needs a row here to have its words pinned. The subject "ignored" marks kinds whose
// sentence leaves the subject out: were it to slip in, the comparison would fail. The subject "-"
// shows which stream a kind means: kRead gives "standard input", kWrite "standard output". Most
// details follow a colon, but those of kNoPreset and kMoreThanDeclared continue the sentence
// itself, so "7; the plug-in has presets 0 to 4" comes straight after "there is no preset". The
// lambda at the end takes each test's name from its row.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureWording,
    ::testing::Values(
        WordingCase{"read", With(FailureKind::kRead, "a.wav", EACCES),
                    "cannot read 'a.wav' (Permission denied)"},
        WordingCase{"read_standard_input", With(FailureKind::kRead, "-", EIO),
                    "cannot read standard input (Input/output error)"},
        WordingCase{"encode", With(FailureKind::kEncode, "a.wav", 0, "it has 9 channels"),
                    "cannot encode 'a.wav': it has 9 channels"},
        WordingCase{"encode_onto_itself", With(FailureKind::kEncodeOntoItself, "a.ogg"),
                    "cannot encode 'a.ogg' onto itself; name another output file"},
        WordingCase{"write",
                    With(FailureKind::kWrite, "b.ogg", ENOSPC, "its data could not be put on the disk"),
                    "cannot write 'b.ogg': its data could not be put on the disk (No space left on device)"},
        WordingCase{"write_standard_output", With(FailureKind::kWrite, "-", EBADF),
                    "cannot write standard output (Bad file descriptor)"},
        WordingCase{"write_into", With(FailureKind::kWriteInto, "out/", 0, "why"),
                    "cannot write into 'out/': why"},
        WordingCase{"write_batch", With(FailureKind::kWriteBatch, "ignored", 0, "why"),
                    "cannot write the batch: why"},
        WordingCase{"replace",
                    With(FailureKind::kReplace, "b.ogg", 0, "permission denied", "you may not write to it"),
                    "cannot replace 'b.ogg': permission denied (you may not write to it)"},
        WordingCase{"replace_with_new", With(FailureKind::kReplaceWithNew, "b.ogg", EXDEV),
                    "cannot replace 'b.ogg' with the new file (Invalid cross-device link)"},
        WordingCase{
            "kept_existing", With(FailureKind::kKeptExisting, "b.wav", 0, "", "add --force to replace it"),
            "'b.wav' exists and is not an Ogg file, so it is not replaced (add --force to replace it)"},
        WordingCase{"open_for_writing", With(FailureKind::kOpenForWriting, "fifo", ENXIO),
                    "cannot open 'fifo' for writing (No such device or address)"},
        WordingCase{"follow_link", With(FailureKind::kFollowLink, "l", ENAMETOOLONG),
                    "cannot follow the link 'l' (File name too long)"},
        WordingCase{"create_directory", With(FailureKind::kCreateDirectory, "d", ENOTDIR),
                    "cannot create the directory 'd' (Not a directory)"},
        WordingCase{"lock_directory", With(FailureKind::kLockDirectory, "d", ENOLCK),
                    "cannot lock the directory 'd' (No locks available)"},
        WordingCase{"create_file_in", With(FailureKind::kCreateFileIn, "d", EROFS),
                    "cannot create a file in 'd' (Read-only file system)"},
        WordingCase{
            "take_over", With(FailureKind::kTakeOver, "d/.t", 0, "", "a symbolic link stands there now"),
            "cannot take over the file the plug-in wrote at 'd/.t' (a symbolic link stands there now)"},
        WordingCase{"keep_owner", With(FailureKind::kKeepOwner, "b.ogg", EPERM),
                    "cannot give the new 'b.ogg' the old file's owner (Operation not permitted)"},
        WordingCase{"keep_permissions", With(FailureKind::kKeepPermissions, "b.ogg", EPERM),
                    "cannot give the new 'b.ogg' the old file's permissions (Operation not permitted)"},
        WordingCase{"unlink_temporary", With(FailureKind::kUnlinkTemporary, "/t/.s", EACCES),
                    "cannot remove the name of '/t/.s' (Permission denied)"},
        WordingCase{"give_back_room", With(FailureKind::kGiveBackRoom, "-", EBADF),
                    "cannot free the room of what was sent to standard output (Bad file descriptor)"},
        WordingCase{"read_back", With(FailureKind::kReadBack, "ignored", EIO),
                    "cannot read back the stream being written (Input/output error)"},
        WordingCase{"forward", With(FailureKind::kForward, "-", EPIPE),
                    "writing to standard output failed (Broken pipe)"},
        WordingCase{
            "write_while_encoding",
            With(FailureKind::kWriteWhileEncoding, "b.ogg", EFBIG, "", "",
                 "the incomplete output was removed"),
            "writing 'b.ogg' failed while encoding (File too large); the incomplete output was removed"},
        WordingCase{"write_while_finishing",
                    With(FailureKind::kWriteWhileFinishing, "b.ogg", 0, "", "no reason"),
                    "writing 'b.ogg' failed while finishing the file (no reason)"},
        WordingCase{"interrupted", With(FailureKind::kInterrupted, "-"),
                    "encoding standard output was interrupted"},
        WordingCase{"stopped_waiting", With(FailureKind::kStoppedWaiting, "fifo"),
                    "stopped while waiting for a reader of 'fifo'"},
        WordingCase{"load_plugin",
                    With(FailureKind::kLoadPlugin, "p.so", 0, "no such file", "build the project"),
                    "cannot load the plug-in 'p.so': no such file (build the project)"},
        WordingCase{"unusable_plugin", With(FailureKind::kUnusablePlugin, "p.so", 0, "it lacks BRW_Init"),
                    "the plug-in cannot be used: it lacks BRW_Init"},
        WordingCase{"empty_input",
                    With(FailureKind::kEmptyInput, "-", 0, "", "pipe a file in, or name the file"),
                    "standard input is empty: no audio reached it (pipe a file in, or name the file)"},
        WordingCase{"terminal_input", With(FailureKind::kTerminalInput, "-"),
                    "standard input is a terminal; pipe the audio in (cat song.wav | tandrel-host encode - "
                    "song.ogg) or name the file"},
        WordingCase{"keep_while_read",
                    With(FailureKind::kKeepWhileRead, "fifo", ENOSPC, "no copy can be kept in '/t'"),
                    "cannot keep 'fifo' while it is read: no copy can be kept in '/t' (No space left on device)"},
        WordingCase{"ended_early",
                    With(FailureKind::kEndedEarly, "a.wav", 0, "0:00.2 of 0:06.0: the file looks truncated",
                         "bad frame"),
                    "'a.wav' ended at 0:00.2 of 0:06.0: the file looks truncated (bad frame)"},
        WordingCase{"reading_failed", With(FailureKind::kReadingFailed, "-", 0, "bad frame"),
                    "reading standard input failed: bad frame"},
        WordingCase{"more_than_declared",
                    With(FailureKind::kMoreThanDeclared, "-", 0, "(0:00.3), and a pipe cannot be read past that"),
                    "standard input holds more audio than its header declares (0:00.3), and a pipe cannot be "
                    "read past that"},
        WordingCase{"set_up_conversion", With(FailureKind::kSetUpConversion, "ignored", 0, "bad rate"),
                    "cannot set up the sample-rate conversion: bad rate"},
        WordingCase{"conversion_failed", With(FailureKind::kConversionFailed, "ignored", 0, "out of memory"),
                    "the sample-rate conversion failed: out of memory"},
        WordingCase{"output_directory_missing",
                    With(FailureKind::kOutputDirectoryMissing, "out", 0, "", "create it first"),
                    "the output directory 'out' does not exist (create it first)"},
        WordingCase{"output_directory_not_a_directory", With(FailureKind::kOutputDirectoryNotADirectory, "out"),
                    "the output directory 'out' is not a directory"},
        WordingCase{"output_directory_not_writable", With(FailureKind::kOutputDirectoryNotWritable, "out", EACCES),
                    "the output directory 'out' is not writable (Permission denied)"},
        WordingCase{"no_preset",
                    With(FailureKind::kNoPreset, "ignored", 0, "7; the plug-in has presets 0 to 4",
                         "see 'tandrel-host info'"),
                    "there is no preset 7; the plug-in has presets 0 to 4 (see 'tandrel-host info')"},
        WordingCase{"decoder", DecoderFailure("bad frame"), "bad frame"},
        // A failure inside another: its sentence after the outer's words, or
        // after the outer's detail, or in parentheses as the reason.
        WordingCase{"inner_after_the_words",
                    MakeFailure(FailureKind::kWriteBatch, "", With(FailureKind::kOutputDirectoryNotADirectory, "o")),
                    "cannot write the batch: the output directory 'o' is not a directory"},
        WordingCase{"inner_after_the_detail",
                    MakeFailure(FailureKind::kReadingFailed, "-",
                                Around(DecoderFailure("link 2 of the chain"),
                                       With(FailureKind::kEncode, "-", 0, "it has 9 channels"))),
                    "reading standard input failed: link 2 of the chain: cannot encode standard input: it has 9 "
                    "channels"},
        WordingCase{"inner_as_the_reason",
                    Around(With(FailureKind::kEndedEarly, "a.wav", 0, "0:00.2 of 0:06.0: the file looks truncated"),
                           DecoderFailure("bad frame"), true),
                    "'a.wav' ended at 0:00.2 of 0:06.0: the file looks truncated (bad frame)"},
        WordingCase{"inner_with_its_cause",
                    MakeFailure(FailureKind::kWrite, "b.ogg", With(FailureKind::kFollowLink, "l", ELOOP)),
                    "cannot write 'b.ogg': cannot follow the link 'l' (Too many levels of symbolic links)"},
        // The system's cause wins over a reason: it is the more exact of the two.
        WordingCase{"cause_before_reason", With(FailureKind::kRead, "a.wav", EIO, "", "ignored"),
                    "cannot read 'a.wav' (Input/output error)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bare "-" is the one name here that is replaced by words; the others are put between single
// quotes as they stand, spaces included.
TEST(QuotedName, QuotesANameAndNamesTheStandardStreams) {
  EXPECT_EQ(QuotedName("a b.ogg"), "'a b.ogg'");
  // Without a second argument "-" means the output, so code that words a failure about an input
  // has to pass Stream::kInput, or the message would name the wrong stream.
  EXPECT_EQ(QuotedName("-"), "standard output");
  EXPECT_EQ(QuotedName("-", Stream::kInput), "standard input");
  // A path to a real file called "-" in the current directory. The comparison is with the whole
  // name, not its last part, so it is quoted like other files.
  EXPECT_EQ(QuotedName("./-"), "'./-'");
}

}  // namespace
}  // namespace tandrel::host
