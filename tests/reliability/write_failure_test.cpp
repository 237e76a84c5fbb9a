// Write failures at every point of a stream: the same stream is encoded in a
// forked child under a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored), for
// limits at, around and inside every page of the file and at every point
// where the unrestricted run's file grew. The file grows only through the
// plug-in's buffered writes, and the same stream makes the same writes, so
// the call during which the unrestricted file first grew past the limit is
// the call that must report the failure; every call before it must succeed,
// and once a page is lost the close must say so.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "complete_file.h"
#include "open_descriptors.h"
#include "support/host.h"
#include "support/ogg_pages.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr std::uint32_t kSignalSeed = 5;
constexpr std::int64_t kFarPastTheEnd = 1 << 16;
constexpr std::int64_t kLimitStride = 2048;  // limits at even steps too, between the boundaries

struct SweepCase {
  const char* name;
  std::int32_t preset;
  std::vector<std::int32_t> buffers;  // frames per BRW_WriteBuffer call
};

void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

enum RecordKind : std::int32_t { kCall, kHandleKept, kDescriptorsLeft };

// What the child reports, one record per event.
struct Record {
  std::int32_t kind;
  std::int32_t value;     // kCall: the result; kHandleKept: 0 or 1; kDescriptorsLeft: the count
  std::int64_t fileSize;  // kCall: the output file's size right after the call
};

struct ChildReport {
  std::vector<Record> calls;  // InitStream, each WriteBuffer, CloseStream
  bool handleKept = true;
  int descriptorsLeft = 0;
};

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

void Send(int fd, RecordKind kind, std::int32_t value, std::int64_t fileSize) {
  const Record record{kind, value, fileSize};
  SendAll(fd, &record, sizeof record);
}

// The child's part: one stream under the limit, every result reported.
void RunStream(const SweepCase& sweep, const std::vector<unsigned char>& frames, const std::string& path,
               rlim_t limit, int fd) {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit fileSizeLimit{limit, limit};
  if (::setrlimit(RLIMIT_FSIZE, &fileSizeLimit) != 0) throw std::runtime_error("setrlimit");
  const PluginModule& plugin = Plugin();
  const int descriptorsBefore = OpenDescriptorCount();
  const TrackInfo track = MakeTrack("Limits", "Tandrel", "Faults", 4);

  auto* const untouched = reinterpret_cast<BRW_StreamHandle>(&fd);
  BRW_StreamHandle handle = untouched;
  const std::int32_t init = plugin.InitStream(path.c_str(), 0, sweep.preset, 0, &track, &handle);
  Send(fd, kCall, init, FileSize(path));
  if (init != BRW_STREAM_OK) {
    Send(fd, kHandleKept, handle == untouched, 0);
  } else {
    std::size_t offset = 0;
    for (const std::int32_t count : sweep.buffers) {
      const std::int32_t result = plugin.WriteBuffer(&handle, count, frames.data() + offset);
      Send(fd, kCall, result, FileSize(path));
      offset += static_cast<std::size_t>(count) * BRW_BYTES_PER_FRAME;
    }
    const std::int32_t close = plugin.CloseStream(&handle);
    Send(fd, kCall, close, FileSize(path));
  }
  Send(fd, kDescriptorsLeft, OpenDescriptorCount() - descriptorsBefore, 0);
}

ChildReport ParseReport(const std::string& bytes) {
  ChildReport report;
  for (std::size_t at = 0; at + sizeof(Record) <= bytes.size(); at += sizeof(Record)) {
    Record record;
    std::memcpy(&record, bytes.data() + at, sizeof record);
    if (record.kind == kCall) report.calls.push_back(record);
    if (record.kind == kHandleKept) report.handleKept = record.value != 0;
    if (record.kind == kDescriptorsLeft) report.descriptorsLeft = record.value;
  }
  return report;
}

// Every page boundary, the bytes around it and one offset inside each page;
// every size the unrestricted file had after a call, and the bytes around
// it; even steps in between; the full size and a little past it.
std::vector<std::int64_t> LimitsToTry(const std::string& fullFile, const std::vector<Record>& fullRun) {
  std::set<std::int64_t> limits = {0, 1};
  for (const OggPage& page : ReadOggPages(fullFile).pages) {
    const auto start = static_cast<std::int64_t>(page.offset);
    limits.insert({start - 1, start, start + 1, start + static_cast<std::int64_t>(page.size) / 2});
  }
  for (const Record& call : fullRun) limits.insert({call.fileSize - 1, call.fileSize, call.fileSize + 1});
  const auto size = static_cast<std::int64_t>(fullFile.size());
  for (std::int64_t limit = 0; limit < size; limit += kLimitStride) limits.insert(limit);
  limits.insert({size - 1, size, size + 1, size + kFarPastTheEnd});
  limits.erase(limits.begin(), limits.lower_bound(0));
  return {limits.begin(), limits.end()};
}

class WriteFailureSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Plugin().error().empty()) << Plugin().error();
    std::int32_t total = 0;
    for (const std::int32_t count : GetParam().buffers) total += count;
    totalFrames_ = total;
    frames_ = MakeFrames(total, kSignalSeed);
  }

  // Runs the stream in children, at most one per core at a time.
  std::vector<ChildOutcome> RunUnderLimits(const std::vector<std::int64_t>& limits) {
    std::vector<ChildOutcome> outcomes;
    const std::size_t parallel = std::max(1u, std::thread::hardware_concurrency());
    for (std::size_t first = 0; first < limits.size(); first += parallel) {
      std::vector<Child> children;
      for (std::size_t i = first; i < std::min(limits.size(), first + parallel); ++i) {
        const std::string path = PathFor(limits[i]);
        const auto limit = static_cast<rlim_t>(limits[i]);
        children.emplace_back([&, path, limit](int fd) { RunStream(GetParam(), frames_, path, limit, fd); });
      }
      for (Child& child : children) outcomes.push_back(child.Wait());
    }
    return outcomes;
  }

  std::string PathFor(std::int64_t limit) const {
    return dir_.File("limit-" + std::to_string(limit) + ".ogg");
  }

  TempDir dir_;
  std::vector<unsigned char> frames_;
  std::int64_t totalFrames_ = 0;
};

TEST_P(WriteFailureSweep, EveryFailureIsReportedInTimeAndEveryCleanRunIsComplete) {
  const SweepCase& sweep = GetParam();
  const std::string fullPath = dir_.File("unlimited.ogg");
  Child unlimited([&](int fd) { RunStream(sweep, frames_, fullPath, RLIM_INFINITY, fd); });
  const ChildOutcome fullOutcome = unlimited.Wait();
  ASSERT_TRUE(fullOutcome.Clean()) << fullOutcome.Describe();
  const ChildReport full = ParseReport(fullOutcome.report);
  ASSERT_EQ(full.calls.size(), sweep.buffers.size() + 2);
  for (const Record& call : full.calls) ASSERT_EQ(call.value, BRW_STREAM_OK);
  ASSERT_TRUE(IsCompleteFile(fullPath, totalFrames_));
  const std::string fullFile = ReadFileBytes(fullPath);

  const std::vector<std::int64_t> limits = LimitsToTry(fullFile, full.calls);
  const std::vector<ChildOutcome> outcomes = RunUnderLimits(limits);
  std::size_t refusedInits = 0;
  std::size_t failedWrites = 0;
  for (std::size_t i = 0; i < limits.size(); ++i) {
    const std::int64_t limit = limits[i];
    SCOPED_TRACE("file size limit " + std::to_string(limit) + " of " + std::to_string(fullFile.size()));
    ASSERT_TRUE(outcomes[i].Clean()) << outcomes[i].Describe();
    const ChildReport report = ParseReport(outcomes[i].report);
    EXPECT_EQ(report.descriptorsLeft, 0) << "the stream left a file open";

    // The first call after which the unrestricted file was larger than the limit.
    std::size_t due = 0;
    while (due < full.calls.size() && full.calls[due].fileSize <= limit) ++due;
    const std::size_t callsMade = due == 0 ? 1 : full.calls.size();
    ASSERT_EQ(report.calls.size(), callsMade);
    for (std::size_t k = 0; k < std::min(due, callsMade); ++k) {
      EXPECT_EQ(report.calls[k].value, BRW_STREAM_OK) << "call " << k << " failed before any write could";
    }
    const std::string written = ReadFileBytes(PathFor(limit));
    if (due == full.calls.size()) {
      EXPECT_TRUE(written == fullFile) << "every call returned 0, but the file (" << written.size()
                                       << " bytes) differs from the complete one";
      continue;
    }
    if (due == 0) {
      EXPECT_EQ(report.calls[0].value, BRW_STREAM_REFUSED) << "a lost header page was not reported";
      EXPECT_TRUE(report.handleKept) << "a refused stream changed the handle variable";
      ++refusedInits;
    } else {
      EXPECT_EQ(report.calls[due].value, BRW_STREAM_WRITE_FAILED)
          << "call " << due << " lost a page silently";
      EXPECT_EQ(report.calls.back().value, BRW_STREAM_WRITE_FAILED) << "the close hid a lost page";
      for (const Record& call : report.calls) {
        EXPECT_TRUE(call.value == BRW_STREAM_OK || call.value == BRW_STREAM_WRITE_FAILED) << call.value;
      }
      ++failedWrites;
    }
    EXPECT_LE(static_cast<std::int64_t>(written.size()), limit);
    EXPECT_TRUE(written == fullFile.substr(0, written.size()))
        << "the bytes that did get in are not the stream's";
  }
  EXPECT_GT(refusedInits, 0u) << "no limit hit the header pages";
  EXPECT_GT(failedWrites, 0u) << "no limit hit an audio page";
  RecordProperty("limits_tried", static_cast<int>(limits.size()));
  std::printf("[ sweep    ] %s: %zu limits from 0 to %zu bytes, %zu refused at set-up, %zu failed later\n",
              sweep.name, limits.size(), fullFile.size() + kFarPastTheEnd, refusedInits, failedWrites);
}

// One buffer after the headers; and buffers of many sizes, one of which
// fills many pages at once, so that a failure can strike in the middle of a
// call's pages and the host goes on writing after it.
INSTANTIATE_TEST_SUITE_P(
    Streams, WriteFailureSweep,
    ::testing::Values(SweepCase{"HeadersAndOneBuffer", 4, {2000}},
                      SweepCase{"ManyBufferSizes", 0, {1, 4096, 17, 44100, 0, 1000, 22050, 3, 8192}}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tandrel::test
