// SPDX-License-Identifier: BSD-3-Clause
// The calls through which the output is written failing, one row each (with
// output_fault_shim preloaded): the host says which one and why, keeps the
// old file, leaves no hidden file behind (or says where the one it could not
// remove is), and what it tolerates leaves the stream complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "host_process.h"
#include "support/text_lines.h"

namespace tandrel::test {
namespace {

constexpr const char kOldOutput[] = "OggS: an earlier output that must survive";

enum class Target {
  kFile,             // out/x.ogg, replacing an earlier Ogg file
  kFileThroughLink,  // lnk/x.ogg, lnk a link to out
  kFifo,             // f.fifo, read by the test; the hidden file in tmp/
};

struct FaultCase {
  const char* name;
  Target target;
  long long frames;    // of the input
  const char* faults;  // TANDREL_FAULTS
  const char* fired;   // the faults caused, as the shim logs them
  // Standard error, every line; "" when the track succeeds. {out} is the
  // output as named, {dir} the directory named with it, {hidden} the
  // hidden file's name (".x.ogg.tandrel-XXXXXX").
  const char* error;
  bool hiddenFileStays;  // the hidden file could not be removed: it is named in the error and still there
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

std::string Escaped(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The error template as a pattern: the paths put in, the hidden name a group.
std::regex ErrorPattern(std::string text, const std::string& out, const std::string& dir) {
  text = Escaped(text);
  const auto put = [&text](const std::string& token, const std::string& value) {
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
      text.replace(at, token.size(), value);
    }
  };
  put(Escaped("{out}"), Escaped(out));
  put(Escaped("{dir}"), Escaped(dir));
  put(Escaped("{hidden}"), R"((\.[a-z]+\.ogg\.tandrel-[A-Za-z0-9]{6}))");
  return std::regex(text);
}

class HostOutputFault : public CliTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(HostOutputFault, SaysWhatFailedAndLeavesNothingBehind) {
  const FaultCase& c = GetParam();
  AudioSpec spec;
  spec.frames = c.frames;
  WriteAudio(Path("in.wav"), spec);
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("tmp").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("out", Path("lnk").c_str()), 0);
  std::string output = Path("out/x.ogg");
  std::string shownDirectory = Path("out");
  if (c.target == Target::kFileThroughLink) {
    output = Path("lnk/x.ogg");
    shownDirectory = Path("lnk");
  }
  if (c.target == Target::kFifo) {
    output = Path("f.fifo");
    shownDirectory = Path("tmp");
    ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
  } else {
    WriteFileBytes(Path("out/x.ogg"), kOldOutput);
  }
  std::string streamed;
  std::thread reader;
  if (c.target == Target::kFifo) {
    reader = std::thread([&] { streamed = ReadFileBytes(output); });
  }
  HostSetup setup;
  setup.temporaryDirectory = Path("tmp");
  setup.environment = {{"LD_PRELOAD", TANDREL_OUTPUT_FAULT_SHIM_PATH},
                       {"TANDREL_FAULTS", c.faults},
                       {"TANDREL_FAULT_LOG", Path("faults.log")},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  const HostRun run = RunHost({"encode", "--quiet", Path("in.wav"), output}, setup);
  if (reader.joinable()) {
    // Should the host never have opened the FIFO, this ends the reader's
    // wait: its open returns once a writer has come, and its read at once,
    // since no writer is left (closed before the join, so that a reader that
    // got here never waits for this writer).
    const int release = ::open(output.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) ::close(release);
    reader.join();
  }
  EXPECT_EQ(LinesOf(ReadFileBytes(Path("faults.log"))), LinesOf(c.fired)) << "the faults caused";

  const std::string error = c.error;
  std::vector<std::string> left = c.target == Target::kFifo ? ListDirectory(Path("tmp")) : ListDirectory(Path("out"));
  if (error.empty()) {
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (c.target == Target::kFifo) {
      WriteFileBytes(Path("streamed.ogg"), streamed);
      EXPECT_EQ(OggdecFrames(Path("streamed.ogg"), Path("streamed.raw")), c.frames);
    } else {
      EXPECT_EQ(OggdecFrames(Path("out/x.ogg"), Path("x.raw")), c.frames);
    }
  } else {
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    std::smatch hidden;
    ASSERT_TRUE(std::regex_match(run.err, hidden, ErrorPattern(error + "\n", output, shownDirectory))) << run.err;
    if (c.target != Target::kFifo) {
      EXPECT_EQ(ReadFileBytes(Path("out/x.ogg")), kOldOutput);
    }
    if (c.hiddenFileStays) {
      ASSERT_EQ(hidden.size(), 2u);
      EXPECT_NE(std::find(left.begin(), left.end(), hidden[1].str()), left.end())
          << "the file named in the error is not there";
      left.erase(std::remove(left.begin(), left.end(), hidden[1].str()), left.end());
    }
  }
  const std::vector<std::string> expectedLeft =
      c.target == Target::kFifo ? std::vector<std::string>{} : std::vector<std::string>{"x.ogg"};
  EXPECT_EQ(left, expectedLeft) << "what stays in the directory of the hidden file";
}

constexpr long long kSecond = 44100;
// Too short for a page before the end: the whole stream is sent at the close.
constexpr long long kTiny = 100;

INSTANTIATE_TEST_SUITE_P(
    Calls, HostOutputFault,
    ::testing::Values(
        // Giving back the room of what was sent: a file system that cannot
        // punch holes keeps the file to the end (no second try, which would
        // fail here), anything else is a failure.
        FaultCase{"hole_punching_unsupported", Target::kFifo, 30 * kSecond, "fallocate#1=EOPNOTSUPP fallocate#2=EIO",
                  "fallocate 1 EOPNOTSUPP", "", false},
        FaultCase{"hole_punching_not_implemented", Target::kFifo, 30 * kSecond, "fallocate#1=ENOSYS fallocate#2=EIO",
                  "fallocate 1 ENOSYS", "", false},
        FaultCase{"hole_punching_fails", Target::kFifo, 30 * kSecond, "fallocate#2=ENOSPC", "fallocate 2 ENOSPC",
                  "error: cannot free the room of what was sent to '{out}' (No space left on device).", false},
        // Passing the stream on: the write's failure is the one told, also
        // when the close fails after it.
        FaultCase{"forwarding_fails", Target::kFifo, kSecond, "write@fifo#1=EPIPE", "write 1 EPIPE",
                  "error: writing to '{out}' failed (Broken pipe).", false},
        FaultCase{"forwarding_and_closing_fail", Target::kFifo, kTiny, "write@fifo#2+=ENOSPC close@fifo#1=EIO",
                  "write 2 ENOSPC\nclose 1 EIO", "error: writing to '{out}' failed (No space left on device).", false},
        FaultCase{"closing_the_stream_fails", Target::kFifo, kTiny, "close@fifo#1=EIO", "close 1 EIO",
                  "error: writing to '{out}' failed (Input/output error).", false},
        FaultCase{"removing_the_hidden_name_of_a_stream_fails", Target::kFifo, kSecond, "unlinkat@reg#1=EACCES",
                  "unlinkat 1 EACCES", "error: cannot remove the name of '{dir}/{hidden}' (Permission denied).", false},
        // Putting the file in place.
        FaultCase{"renaming_fails", Target::kFile, kSecond, "renameat@reg#1=EIO", "renameat 1 EIO",
                  "error: cannot replace '{out}' with the new file (Input/output error); the incomplete output was "
                  "removed.",
                  false},
        FaultCase{"renaming_and_removing_fail", Target::kFileThroughLink, kSecond,
                  "renameat@reg#1=EXDEV unlinkat@reg#1=EBUSY", "renameat 1 EXDEV\nunlinkat 1 EBUSY",
                  "error: cannot replace '{out}' with the new file (Invalid cross-device link); the incomplete output "
                  "'{dir}/{hidden}' could not be removed.",
                  true},
        FaultCase{"syncing_fails", Target::kFile, kSecond, "fsync@reg#1=EIO", "fsync 1 EIO",
                  "error: cannot write '{out}': its data could not be put on the disk (Input/output error); the "
                  "incomplete output was removed.",
                  false},
        // The plug-in's own calls on its file: it writes each page with one
        // pwrite (the two header pages at set-up, then the audio), cuts a torn
        // page off with ftruncate and closes the file.
        FaultCase{"the_plugin_cannot_write_its_headers", Target::kFile, kSecond, "pwrite@reg#1=ENOSPC",
                  "pwrite 1 ENOSPC",
                  "error: cannot write '{out}': the plug-in could not create its file in '{dir}' (check that it is "
                  "writable and that the disk has room); the incomplete output was removed.",
                  false},
        FaultCase{"a_page_cannot_be_written", Target::kFile, kSecond, "pwrite@reg#3=ENOSPC", "pwrite 3 ENOSPC",
                  "error: writing '{out}' failed while encoding (No space left on device); the incomplete output was "
                  "removed.",
                  false},
        FaultCase{"a_page_cannot_be_written_nor_the_file_cut", Target::kFile, kSecond,
                  "pwrite@reg#3=ENOSPC ftruncate@reg#1+=EIO", "pwrite 3 ENOSPC\nftruncate 1 EIO\nftruncate 2 EIO",
                  "error: writing '{out}' failed while encoding (Input/output error); the incomplete output was "
                  "removed.",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel::test
