// SPDX-License-Identifier: BSD-3-Clause
// Write failures at every point of a stream, for every build of the plug-in:
// the Linux module in a forked child, and each Windows DLL in a Wine process
// (wine_process.h). The same stream is encoded under a file-size limit
// (RLIMIT_FSIZE, SIGXFSZ ignored), for limits at, around and inside every
// page of the file, at every point where the unrestricted run's file grew,
// and throughout its last kilobytes (the close's final flush). The file grows
// only through the plug-in's buffered writes, and the same stream makes the
// same writes, so the call during which the unrestricted file first grew past
// the limit is the call that must report the failure; every call before it
// must succeed, and once a page is lost the close must say so.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "complete_file.h"
#include "open_descriptors.h"
#include "support/child_process.h"
#include "support/host.h"
#include "support/ogg_pages.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"
#include "wine_process.h"

namespace tandrel::test {
namespace {

constexpr std::uint32_t kSignalSeed = 5;
constexpr std::int64_t kFarPastTheEnd = 1 << 16;
constexpr std::int64_t kLimitStride = 2048;    // limits at even steps too, between the boundaries
constexpr std::int64_t kLastFlushSpan = 8192;  // the end of the file, where the close's flush writes
constexpr std::int64_t kLastFlushStride = 512;

struct SweepCase {
  const char* name;
  std::int32_t preset;
  std::vector<std::int32_t> buffers;  // frames per BRW_WriteBuffer call
  bool lastFlushOnly = false;         // limits in the last kLastFlushSpan bytes only
  bool underWine = true;              // swept for the DLLs too, not only the Linux module
};

void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

enum RecordKind : std::int32_t { kCall, kHandleKept, kDescriptorsLeft };

// What the child reports, one record per event.
struct Record {
  std::int32_t kind;
  std::int32_t value;     // kCall: the result; kHandleKept: 0 or 1; kDescriptorsLeft: the count
  std::int64_t fileSize;  // kCall: the output file's size right after the call
  std::int32_t whole;     // kCall: 1 when the file then held whole pages only
  std::int32_t unused;
};

struct ChildReport {
  bool clean = false;         // the run ended as it should
  std::string problem;        // otherwise, how it ended
  std::vector<Record> calls;  // InitStream, each WriteBuffer, CloseStream
  bool handleKept = true;
  int descriptorsLeft = 0;  // Wine: 1 when the output file is still open
};

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// Whether the file is a run of whole pages with valid CRCs, its first byte
// to its last (a file that is not there holds no torn page either).
bool HoldsWholePages(const std::string& path) {
  if (!FileExists(path)) return true;
  const OggFile file = ReadOggPages(ReadFileBytes(path));
  return file.error.empty() && file.trailingBytes == 0 &&
         std::all_of(file.pages.begin(), file.pages.end(), [](const OggPage& page) { return page.crcMatches; });
}

void Send(int fd, RecordKind kind, std::int32_t value, const std::string& path = "") {
  const Record record{kind, value, path.empty() ? 0 : FileSize(path), path.empty() || HoldsWholePages(path), 0};
  SendAll(fd, &record, sizeof record);
}

enum class Limit {
  kPermanent,                // the disk stays full
  kLiftedAfterFirstFailure,  // full for one call: the limit goes once a call has reported the failure
};

void SetFileSizeLimit(rlim_t soft, rlim_t hard) {
  const rlimit fileSizeLimit{soft, hard};
  if (::setrlimit(RLIMIT_FSIZE, &fileSizeLimit) != 0) throw std::runtime_error("setrlimit");
}

// The child's part: one stream under the limit, every result reported.
void RunStream(const SweepCase& sweep, const std::vector<unsigned char>& frames, const std::string& path,
               rlim_t limit, int fd, Limit kind = Limit::kPermanent) {
  ::signal(SIGXFSZ, SIG_IGN);
  // A soft limit below an unlimited hard one can be raised again.
  SetFileSizeLimit(limit, kind == Limit::kPermanent ? limit : RLIM_INFINITY);
  bool lifted = false;
  const PluginModule& plugin = Plugin();
  const int descriptorsBefore = OpenDescriptorCount();
  const TrackInfo track = MakeTrack("Limits", "Tandrel", "Faults", 4);

  auto* const untouched = reinterpret_cast<BRW_StreamHandle>(&fd);
  BRW_StreamHandle handle = untouched;
  const std::int32_t init = plugin.InitStream(path.c_str(), 0, sweep.preset, 0, &track, &handle);
  Send(fd, kCall, init, path);
  if (init != BRW_STREAM_OK) {
    Send(fd, kHandleKept, handle == untouched);
  } else {
    std::size_t offset = 0;
    for (const std::int32_t count : sweep.buffers) {
      const std::int32_t result = plugin.WriteBuffer(&handle, count, frames.data() + offset);
      Send(fd, kCall, result, path);
      if (kind == Limit::kLiftedAfterFirstFailure && result != BRW_STREAM_OK && !lifted) {
        SetFileSizeLimit(RLIM_INFINITY, RLIM_INFINITY);
        lifted = true;
      }
      offset += static_cast<std::size_t>(count) * BRW_BYTES_PER_FRAME;
    }
    const std::int32_t close = plugin.CloseStream(&handle);
    Send(fd, kCall, close, path);
  }
  Send(fd, kDescriptorsLeft, OpenDescriptorCount() - descriptorsBefore);
}

ChildReport ParseReport(const ChildOutcome& outcome) {
  const std::string& bytes = outcome.report;
  ChildReport report;
  report.clean = outcome.Clean();
  report.problem = outcome.Describe();
  for (std::size_t at = 0; at + sizeof(Record) <= bytes.size(); at += sizeof(Record)) {
    Record record;
    std::memcpy(&record, bytes.data() + at, sizeof record);
    if (record.kind == kCall) report.calls.push_back(record);
    if (record.kind == kHandleKept) report.handleKept = record.value != 0;
    if (record.kind == kDescriptorsLeft) report.descriptorsLeft = record.value;
  }
  return report;
}

// The Wine host's lines: "call RESULT SIZE WHOLE", "handle-kept 0|1", "left-open 0|1".
ChildReport ParseWineReport(const WineRun& run) {
  ChildReport report;
  report.problem = run.Describe();
  bool ended = false;
  for (const std::string& line : run.lines) {
    int value = 0;
    long long size = 0;
    int whole = 0;
    if (std::sscanf(line.c_str(), "call %d %lld %d", &value, &size, &whole) == 3) {
      report.calls.push_back({kCall, value, static_cast<std::int64_t>(size), whole, 0});
    } else if (std::sscanf(line.c_str(), "handle-kept %d", &value) == 1) {
      report.handleKept = value != 0;
    } else if (std::sscanf(line.c_str(), "left-open %d", &value) == 1) {
      report.descriptorsLeft = value;
      ended = true;
    }
  }
  report.clean = run.Clean() && ended;
  return report;
}

struct StreamJob {
  std::string path;
  rlim_t limit;
  Limit kind;
};

// A build of the plug-in: the Linux module, or a Windows DLL under Wine.
class Build {
 public:
  explicit Build(const std::string& name) {
    if (name == "WineI686") unavailable_ = FindWineBuild("i686", &wine_);
    if (name == "WineX86_64") unavailable_ = FindWineBuild("x86_64", &wine_);
  }

  // Why the build cannot run here, or "".
  const std::string& unavailable() const { return unavailable_; }

  // Runs every job's stream, as many at once as there are cores.
  std::vector<ChildReport> Run(const SweepCase& sweep, const std::vector<unsigned char>& frames,
                               const std::vector<StreamJob>& jobs, const TempDir& dir) const {
    return wine_.arch.empty() ? RunHere(sweep, frames, jobs) : RunUnderWine(sweep, frames, jobs, dir);
  }

  ChildReport RunOne(const SweepCase& sweep, const std::vector<unsigned char>& frames, const StreamJob& job,
                     const TempDir& dir) const {
    return Run(sweep, frames, {job}, dir).front();
  }

 private:
  static std::vector<ChildReport> RunHere(const SweepCase& sweep, const std::vector<unsigned char>& frames,
                                          const std::vector<StreamJob>& jobs) {
    std::vector<ChildReport> reports;
    const std::size_t parallel = std::max(1u, std::thread::hardware_concurrency());
    for (std::size_t first = 0; first < jobs.size(); first += parallel) {
      std::vector<Child> children;
      for (std::size_t i = first; i < std::min(jobs.size(), first + parallel); ++i) {
        const StreamJob& job = jobs[i];
        children.emplace_back([&](int fd) { RunStream(sweep, frames, job.path, job.limit, fd, job.kind); });
      }
      for (Child& child : children) reports.push_back(ParseReport(child.Wait()));
    }
    return reports;
  }

  std::vector<ChildReport> RunUnderWine(const SweepCase& sweep, const std::vector<unsigned char>& frames,
                                        const std::vector<StreamJob>& jobs, const TempDir& dir) const {
    const std::string pcm = dir.File("frames-" + wine_.arch + ".pcm");
    if (!FileExists(pcm)) WriteFileBytes(pcm, std::string(frames.begin(), frames.end()));
    std::vector<std::string> common = {"", WinePath(pcm), std::to_string(sweep.preset), ""};
    for (const std::int32_t count : sweep.buffers) common.push_back(std::to_string(count));
    std::vector<ChildReport> reports(jobs.size());
    ForEachWineJob(jobs.size(), [&](std::size_t i) {
      const StreamJob& job = jobs[i];
      std::vector<std::string> args = common;
      args[0] = WinePath(job.path);
      const bool lift = job.kind == Limit::kLiftedAfterFirstFailure;
      args[3] = lift ? "1" : "0";
      WineOptions options;
      options.fileSizeLimit = job.limit;
      options.liftOnRequest = lift;
      reports[i] = ParseWineReport(RunWineHost(wine_, "stream", args, options));
    });
    return reports;
  }

  std::string unavailable_;
  WineBuild wine_;
};

const char* const kBuilds[] = {"Linux", "WineI686", "WineX86_64"};

// Every page boundary, the bytes around it and one offset inside each page;
// every size the unrestricted file had after a call, and the bytes around
// it; even steps in between; the full size and a little past it. With
// lastFlushOnly, those of them in the file's last kilobytes, and finer steps
// there (every limit there falls in the close's final flush or just before).
std::vector<std::int64_t> LimitsToTry(const SweepCase& sweep, const std::string& fullFile,
                                      const std::vector<Record>& fullRun) {
  std::set<std::int64_t> limits = {0, 1};
  for (const OggPage& page : ReadOggPages(fullFile).pages) {
    const auto start = static_cast<std::int64_t>(page.offset);
    limits.insert({start - 1, start, start + 1, start + static_cast<std::int64_t>(page.size) / 2});
  }
  for (const Record& call : fullRun) limits.insert({call.fileSize - 1, call.fileSize, call.fileSize + 1});
  const auto size = static_cast<std::int64_t>(fullFile.size());
  for (std::int64_t limit = 0; limit < size; limit += kLimitStride) limits.insert(limit);
  limits.insert({size - 1, size, size + 1, size + kFarPastTheEnd});
  const std::int64_t lastFlush = size - kLastFlushSpan;
  if (sweep.lastFlushOnly) {
    for (std::int64_t limit = lastFlush; limit < size; limit += kLastFlushStride) limits.insert(limit);
  }
  limits.erase(limits.begin(), limits.lower_bound(sweep.lastFlushOnly ? lastFlush : 0));
  return {limits.begin(), limits.end()};
}

using SweepParam = std::tuple<const char*, SweepCase>;

class WriteFailureSweep : public ::testing::TestWithParam<SweepParam> {
 protected:
  void SetUp() override {
    if (!build_.unavailable().empty()) GTEST_SKIP() << build_.unavailable();
    ASSERT_TRUE(Plugin().error().empty()) << Plugin().error();
    std::int32_t total = 0;
    for (const std::int32_t count : sweep_.buffers) total += count;
    totalFrames_ = total;
    frames_ = MakeFrames(total, kSignalSeed);
  }

  // Every limit once with a disk that stays full, once with one that is
  // full during one call only: the permanent runs first, then the lifted.
  std::vector<ChildReport> RunUnderLimits(const std::vector<std::int64_t>& limits) const {
    std::vector<StreamJob> jobs;
    for (const Limit kind : {Limit::kPermanent, Limit::kLiftedAfterFirstFailure}) {
      for (const std::int64_t limit : limits) {
        jobs.push_back({PathFor(limit, kind), static_cast<rlim_t>(limit), kind});
      }
    }
    return build_.Run(sweep_, frames_, jobs, dir_);
  }

  std::string PathFor(std::int64_t limit, Limit kind) const {
    return dir_.File((kind == Limit::kPermanent ? "limit-" : "lifted-") + std::to_string(limit) + ".ogg");
  }

  const Build build_{std::get<0>(GetParam())};
  const SweepCase& sweep_ = std::get<1>(GetParam());
  TempDir dir_;
  std::vector<unsigned char> frames_;
  std::int64_t totalFrames_ = 0;
};

// For each page of the unrestricted file, the call that wrote it: the first
// call after which the file reached the page's end.
std::vector<std::size_t> CallOfEachPage(const OggFile& full, const std::vector<Record>& fullRun) {
  std::vector<std::size_t> calls;
  for (const OggPage& page : full.pages) {
    std::size_t call = 0;
    while (call + 1 < fullRun.size() && fullRun[call].fileSize < static_cast<std::int64_t>(page.offset + page.size))
      ++call;
    calls.push_back(call);
  }
  return calls;
}

// Why written is not a run of whole pages of the complete stream, each one
// byte for byte a page of fullFile and in the stream's order; "" when it
// is. present gets the sequence numbers of the pages written.
std::string PagesOfTheStream(const std::string& written, const OggFile& full, const std::string& fullFile,
                             std::set<std::uint32_t>* present) {
  const OggFile file = ReadOggPages(written);
  if (!file.error.empty()) return file.error;
  std::int64_t last = -1;
  for (const OggPage& page : file.pages) {
    const std::string where = "the page at offset " + std::to_string(page.offset);
    if (page.sequenceNumber >= full.pages.size()) return where + " is no page of the stream";
    const OggPage& original = full.pages[page.sequenceNumber];
    if (written.compare(page.offset, page.size, fullFile, original.offset, original.size) != 0)
      return where + " differs from page " + std::to_string(page.sequenceNumber) + " of the stream";
    if (static_cast<std::int64_t>(page.sequenceNumber) <= last) return where + " is out of order";
    last = page.sequenceNumber;
    present->insert(page.sequenceNumber);
  }
  return "";
}

// The end of the last page of the complete stream that lies wholly within
// its first limit bytes: where a write failure at limit cuts the file back.
std::size_t LastWholePageEnd(const OggFile& full, std::int64_t limit) {
  std::size_t end = 0;
  for (const OggPage& page : full.pages) {
    if (static_cast<std::int64_t>(page.offset + page.size) <= limit) end = page.offset + page.size;
  }
  return end;
}

TEST_P(WriteFailureSweep, EveryFailureIsReportedInTimeAndEveryCleanRunIsComplete) {
  const SweepCase& sweep = sweep_;
  const std::string fullPath = dir_.File("unlimited.ogg");
  const ChildReport full = build_.RunOne(sweep, frames_, {fullPath, RLIM_INFINITY, Limit::kPermanent}, dir_);
  ASSERT_TRUE(full.clean) << full.problem;
  ASSERT_EQ(full.calls.size(), sweep.buffers.size() + 2);
  std::size_t tornUnrestricted = 0;  // calls of the unrestricted run after which the file ended inside a page
  for (std::size_t k = 0; k < full.calls.size(); ++k) {
    ASSERT_EQ(full.calls[k].value, BRW_STREAM_OK);
    EXPECT_EQ(full.calls[k].whole, 1) << "after call " << k << " the file ends inside a page";
    if (full.calls[k].whole != 1) ++tornUnrestricted;
  }
  ASSERT_TRUE(IsCompleteFile(fullPath, totalFrames_));
  const std::string fullFile = ReadFileBytes(fullPath);
  const OggFile fullPages = ReadOggPages(fullFile);
  const std::vector<std::size_t> callOfPage = CallOfEachPage(fullPages, full.calls);

  const std::vector<std::int64_t> limits = LimitsToTry(sweep, fullFile, full.calls);
  const std::vector<ChildReport> reports = RunUnderLimits(limits);
  std::size_t refusedInits = 0;
  std::size_t failedWrites = 0;
  std::size_t silentLosses = 0;  // every call answered 0, the file is not the whole stream
  std::size_t tornCalls = 0;     // calls after which the file ended inside a page
  std::size_t tornFiles = 0;     // files that hold a fragment of a page, or bytes of none
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const std::int64_t limit = limits[i % limits.size()];
    const Limit kind = i < limits.size() ? Limit::kPermanent : Limit::kLiftedAfterFirstFailure;
    const bool lifted = kind == Limit::kLiftedAfterFirstFailure;
    SCOPED_TRACE(std::string(lifted ? "for one call, " : "") + "file size limit " + std::to_string(limit) +
                 " of " + std::to_string(fullFile.size()));
    const ChildReport& report = reports[i];
    ASSERT_TRUE(report.clean) << report.problem;
    EXPECT_EQ(report.descriptorsLeft, 0) << "the stream left a file open";

    // The first call after which the unrestricted file was larger than the limit.
    std::size_t due = 0;
    while (due < full.calls.size() && full.calls[due].fileSize <= limit) ++due;
    const std::size_t callsMade = due == 0 ? 1 : full.calls.size();
    ASSERT_EQ(report.calls.size(), callsMade);
    for (std::size_t k = 0; k < callsMade; ++k) {
      if (report.calls[k].whole != 1) ++tornCalls;
      EXPECT_EQ(report.calls[k].whole, 1) << "after call " << k << " the file ends inside a page";
    }
    for (std::size_t k = 0; k < std::min(due, callsMade); ++k) {
      EXPECT_EQ(report.calls[k].value, BRW_STREAM_OK) << "call " << k << " failed before any write could";
    }
    const std::string written = ReadFileBytes(PathFor(limit, kind));
    std::set<std::uint32_t> present;
    const std::string notPages = PagesOfTheStream(written, fullPages, fullFile, &present);
    if (!notPages.empty()) ++tornFiles;
    EXPECT_EQ(notPages, "") << "the file is not a run of the stream's whole pages";
    const bool allOk = std::all_of(report.calls.begin(), report.calls.end(),
                                   [](const Record& call) { return call.value == BRW_STREAM_OK; });
    if (allOk && written != fullFile) ++silentLosses;
    if (due == full.calls.size()) {
      EXPECT_TRUE(written == fullFile) << "every call returned 0, but the file (" << written.size()
                                       << " bytes) differs from the complete one";
      continue;
    }
    // A call that answers 0 has every one of its pages in the file.
    for (std::size_t page = 0; page < fullPages.pages.size(); ++page) {
      const std::size_t call = callOfPage[page];
      if (call < report.calls.size() && report.calls[call].value == BRW_STREAM_OK) {
        EXPECT_EQ(present.count(static_cast<std::uint32_t>(page)), 1u)
            << "call " << call << " answered 0, but its page " << page << " is not in the file";
      }
    }
    // The failure cuts the file back to the last page that got in whole.
    const std::size_t kept = LastWholePageEnd(fullPages, limit);
    EXPECT_GE(written.size(), kept) << "whole pages before the failure went";
    EXPECT_TRUE(written.compare(0, kept, fullFile, 0, kept) == 0) << "the pages before the failure";
    if (due == 0) {
      EXPECT_EQ(report.calls[0].value, BRW_STREAM_REFUSED) << "a lost header page was not reported";
      EXPECT_TRUE(report.handleKept) << "a refused stream changed the handle variable";
      EXPECT_EQ(written.size(), kept) << "a refused set-up left more than its whole header pages";
      ++refusedInits;
      continue;
    }
    EXPECT_EQ(report.calls[due].value, BRW_STREAM_WRITE_FAILED) << "call " << due << " lost a page silently";
    EXPECT_EQ(report.calls.back().value, BRW_STREAM_WRITE_FAILED) << "the close hid a lost page";
    for (const Record& call : report.calls) {
      EXPECT_TRUE(call.value == BRW_STREAM_OK || call.value == BRW_STREAM_WRITE_FAILED) << call.value;
    }
    ++failedWrites;
    if (!lifted) {
      EXPECT_LE(static_cast<std::int64_t>(written.size()), limit);
      continue;
    }
    // Full for one call only: one hole, of pages of that call only; every
    // later call answers 0 and the end of the stream is written.
    for (std::size_t k = due + 1; k + 1 < report.calls.size(); ++k) {
      EXPECT_EQ(report.calls[k].value, BRW_STREAM_OK) << "call " << k << " after the disk was free again";
    }
    std::size_t holes = 0;  // runs of missing pages
    for (std::uint32_t page = 0; page < fullPages.pages.size(); ++page) {
      if (present.count(page) == 0 && (page == 0 || present.count(page - 1) == 1)) ++holes;
    }
    EXPECT_EQ(holes, 1u) << "a disk full for one call left more than one hole";
    for (std::size_t page = 0; page < fullPages.pages.size(); ++page) {
      if (callOfPage[page] != due) {
        EXPECT_EQ(present.count(static_cast<std::uint32_t>(page)), 1u) << "page " << page << " of call "
                                                                        << callOfPage[page] << " is missing";
      }
    }
  }
  if (!sweep.lastFlushOnly) {
    EXPECT_GT(refusedInits, 0u) << "no limit hit the header pages";
  }
  EXPECT_GT(failedWrites, 0u) << "no limit hit an audio page";
  EXPECT_EQ(silentLosses, 0u) << "streams answered 0 to every call and left an incomplete file";
  RecordProperty("limits_tried", static_cast<int>(limits.size()));
  std::printf("[ sweep    ] %s, %s: without a limit, %zu of %zu calls ended inside a page\n", std::get<0>(GetParam()),
              sweep.name, tornUnrestricted, full.calls.size());
  std::printf(
      "[ sweep    ] %s, %s: %zu limits from %lld to %zu bytes, each for good and for one call; %zu refused at "
      "set-up, %zu failed later, %zu silent losses; %zu calls ended inside a page, %zu files hold a torn page\n",
      std::get<0>(GetParam()), sweep.name, limits.size(), static_cast<long long>(limits.front()),
      fullFile.size() + kFarPastTheEnd, refusedInits, failedWrites, silentLosses, tornCalls, tornFiles);
}

// One buffer after the headers; buffers of many sizes, one of which fills
// many pages at once, so that a failure can strike in the middle of a call's
// pages and the host goes on writing after it; two seconds in equal buffers;
// and the end of a four-second stream, where the close's flush writes.
const SweepCase kSweeps[] = {
    {"HeadersAndOneBuffer", 4, {2000}},
    {"ManyBufferSizes", 0, {1, 4096, 17, 44100, 0, 1000, 22050, 3, 8192}},
    {"EqualBuffers", 2, std::vector<std::int32_t>(20, 4410), false, false},
    {"FourSecondsLastFlush", 0, std::vector<std::int32_t>(40, 4410), true},
};

// Every build with every sweep, but the Linux module's alone for those that
// would add Wine time without a path of their own through the code.
std::vector<SweepParam> SweepsOfEveryBuild() {
  std::vector<SweepParam> params;
  for (const char* build : kBuilds) {
    for (const SweepCase& sweep : kSweeps) {
      if (sweep.underWine || std::string(build) == "Linux") params.emplace_back(build, sweep);
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Streams, WriteFailureSweep, ::testing::ValuesIn(SweepsOfEveryBuild()),
                         [](const ::testing::TestParamInfo<SweepParam>& info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// libvorbisfile across holes: every read but a reported hole succeeds, up to
// the end of the stream. (A loss of the first audio pages shows as a later
// start, not as a hole.)
struct HoleTolerantDecode {
  std::string error;
  int holes = 0;
  std::int64_t endPosition = -1;  // sample position once the reads ended
};

HoleTolerantDecode DecodeAcrossHoles(const std::string& path) {
  HoleTolerantDecode result;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) {
    result.error = "libvorbisfile cannot open the file";
    return result;
  }
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    const long got = ov_read_float(&vf, &pcm, 1 << 14, &section);
    if (got == 0) break;
    if (got == OV_HOLE) {
      ++result.holes;
    } else if (got < 0) {
      result.error = "libvorbisfile read error " + std::to_string(got);
      break;
    }
  }
  result.endPosition = ov_pcm_tell(&vf);
  ov_clear(&vf);
  return result;
}

// The offset of the page of full at which the file goes on after the bytes
// that got in before the failure, or npos when its rest is no run of the
// stream's pages.
std::size_t ResumedAt(const std::string& written, std::size_t before, const std::string& full) {
  for (const OggPage& page : ReadOggPages(full).pages) {
    if (page.offset >= before && full.compare(page.offset, std::string::npos, written, before) == 0) {
      return page.offset;
    }
  }
  return std::string::npos;
}

// A disk that is full during one call only (the limit is lifted once a call
// has reported the failure): the pages of that call are lost, every later
// page is judged by its own write, and the close writes the rest of the
// stream. The file has one hole and a complete end.
class TransientWriteFailure : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!build_.unavailable().empty()) GTEST_SKIP() << build_.unavailable();
  }
  const Build build_{GetParam()};
};

TEST_P(TransientWriteFailure, LeavesOneHoleAndTheCompleteEnd) {
  ASSERT_TRUE(Plugin().error().empty()) << Plugin().error();
  std::vector<std::int32_t> buffers(12, 4410);
  buffers.push_back(44100);  // many pages in one call
  buffers.push_back(588);
  buffers.insert(buffers.end(), 8, 4410);
  const SweepCase stream{"Transient", 2, buffers};
  std::int32_t totalFrames = 0;
  for (const std::int32_t count : buffers) totalFrames += count;
  const std::vector<unsigned char> frames = MakeFrames(totalFrames, kSignalSeed);
  TempDir dir;

  const std::string fullPath = dir.File("unlimited.ogg");
  const ChildReport fullRun =
      build_.RunOne(stream, frames, {fullPath, RLIM_INFINITY, Limit::kPermanent}, dir);
  ASSERT_TRUE(fullRun.clean) << fullRun.problem;
  const std::vector<Record>& full = fullRun.calls;
  ASSERT_EQ(full.size(), buffers.size() + 2);
  const std::string fullFile = ReadFileBytes(fullPath);
  const OggFile fullPages = ReadOggPages(fullFile);

  // The write calls during which the file grew: the first, one in the
  // middle, the one of many pages and the last.
  std::vector<std::size_t> growing;
  for (std::size_t k = 1; k + 1 < full.size(); ++k) {
    if (full[k].fileSize > full[k - 1].fileSize) growing.push_back(k);
  }
  ASSERT_GE(growing.size(), 3u);
  const std::set<std::size_t> failing = {growing.front(), growing[growing.size() / 2], 13, growing.back()};

  // The disk is full at the size before the call, and halfway through its pages.
  std::vector<std::pair<std::size_t, std::int64_t>> cases;  // the failing call, the limit
  std::vector<StreamJob> jobs;
  for (const std::size_t due : failing) {
    const std::int64_t before = full[due - 1].fileSize;
    for (const std::int64_t limit : {before, before + (full[due].fileSize - before) / 2}) {
      cases.emplace_back(due, limit);
      jobs.push_back({dir.File("transient-" + std::to_string(limit) + ".ogg"), static_cast<rlim_t>(limit),
                      Limit::kLiftedAfterFirstFailure});
    }
  }
  const std::vector<ChildReport> reports = build_.Run(stream, frames, jobs, dir);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    {
      const auto [due, limit] = cases[c];
      const std::string& path = jobs[c].path;
      SCOPED_TRACE("call " + std::to_string(due) + " meets a full disk at " + std::to_string(limit) +
                   " bytes of " + std::to_string(fullFile.size()));
      const ChildReport& report = reports[c];
      ASSERT_TRUE(report.clean) << report.problem;
      EXPECT_EQ(report.descriptorsLeft, 0);
      ASSERT_EQ(report.calls.size(), full.size());
      std::string results;
      for (const Record& call : report.calls) results += std::to_string(call.value);
      const std::string written = ReadFileBytes(path);
      const std::size_t lastCapture = written.rfind("OggS");
      const bool endsWithEos = lastCapture != std::string::npos && lastCapture + 5 < written.size() &&
                               (written[lastCapture + 5] & 0x04) != 0;
      std::printf("[ transient] call %zu, limit %lld: results %s (init, writes, close); %zu bytes, %s\n", due,
                  static_cast<long long>(limit), results.c_str(), written.size(),
                  endsWithEos ? "ends with the end-of-stream page" : "no end-of-stream page");
      for (std::size_t k = 0; k + 1 < report.calls.size(); ++k) {
        EXPECT_EQ(report.calls[k].value, k == due ? BRW_STREAM_WRITE_FAILED : BRW_STREAM_OK) << "call " << k;
      }
      EXPECT_EQ(report.calls.back().value, BRW_STREAM_WRITE_FAILED) << "the close hid the lost pages";

      // Cut back to the last page that got in whole: no fragment of a page.
      const std::size_t kept = LastWholePageEnd(fullPages, limit);
      ASSERT_GT(written.size(), kept) << "nothing reached the file after the failure";
      EXPECT_TRUE(written.compare(0, kept, fullFile, 0, kept) == 0) << "the bytes before the hole";
      const std::size_t resumed = ResumedAt(written, kept, fullFile);
      ASSERT_NE(resumed, std::string::npos) << "after the hole the file is not the rest of the stream";

      const OggFile rest = ReadOggPages(written.substr(kept));
      ASSERT_EQ(rest.error, "");
      ASSERT_FALSE(rest.pages.empty());
      EXPECT_TRUE(rest.pages.back().endOfStream) << "the file does not end with the end-of-stream page";
      for (std::size_t i = 1; i < rest.pages.size(); ++i) {
        EXPECT_EQ(rest.pages[i].sequenceNumber, rest.pages[i - 1].sequenceNumber + 1) << "page " << i;
      }
      std::uint32_t lastBefore = 0;
      for (const OggPage& page : fullPages.pages) {
        if (page.offset + page.size <= kept) lastBefore = page.sequenceNumber;
      }
      EXPECT_GT(rest.pages.front().sequenceNumber, lastBefore + 1) << "no page is missing";

      const HoleTolerantDecode decoded = DecodeAcrossHoles(path);
      EXPECT_EQ(decoded.error, "");
      EXPECT_EQ(decoded.endPosition, totalFrames) << "libvorbisfile did not read to the end";
      std::printf(
          "[ transient] %zu bytes of the stream lost, resumed at page %u, %zu pages after the hole, "
          "%d hole(s) in the decode\n",
          resumed - kept, rest.pages.front().sequenceNumber, rest.pages.size(), decoded.holes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, TransientWriteFailure, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace tandrel::test
