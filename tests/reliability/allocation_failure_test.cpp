// SPDX-License-Identifier: BSD-3-Clause
// Memory that runs out, at every allocation of a whole stream: the test
// build of the module (TandrelPlugInAllocationFaults) fails the n-th
// allocation, of the plug-in or of libogg and libvorbis, alone or with every
// later one, one stream per n. No run may crash, answer anything but 0 or 1
// at set-up and 0 or 4 afterwards, or answer 0 for every call of a stream
// whose allocation failed; the call that asked for the failing allocation
// answers it, after it nothing of the stream allocates, and its file is the
// reference file cut at a page. Run here, and for both DLLs under Wine (the
// same sweep in the Windows fault host, judged here).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/wine_process.h"
#include "support/host.h"
#include "support/ogg_pages.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

// One call of a stream: its result, the allocations made up to its end and
// the file's size after it.
struct Call {
  std::int32_t result;
  long allocations;
  long long fileSize;
};

struct StreamCalls {
  std::vector<Call> calls;  // set-up, writes, close; set-up alone when it failed
  std::string file;         // where the stream's file is
};

struct Sweep {
  const char* name;
  bool persist;  // every allocation from the n-th on fails, not the n-th alone
};

const Sweep kSweeps[] = {{"OneAllocation", false}, {"EveryLaterAllocation", true}};

// Judges the reference stream (no failure) and runAt(n) for every allocation
// n that the reference made.
void JudgeSweep(const StreamCalls& reference, const std::function<StreamCalls(long)>& runAt) {
  ASSERT_GT(reference.calls.size(), 2u);
  for (const Call& call : reference.calls) ASSERT_EQ(BRW_STREAM_OK, call.result);
  const std::string referenceBytes = ReadFileBytes(reference.file);
  const long total = reference.calls.back().allocations;
  // The session alone is one; libvorbis's set-up alone is hundreds.
  ASSERT_GT(total, 100) << "the libraries' allocations do not reach the module's allocator";
  // After every call the file ends at the end of a page (-1: no file).
  std::vector<long long> pageEnds = {-1, 0};
  for (const OggPage& page : ReadOggPages(referenceBytes).pages) {
    pageEnds.push_back(static_cast<long long>(page.offset + page.size));
  }
  const auto endsWithAPage = [&](const std::vector<Call>& calls) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_NE(pageEnds.end(), std::find(pageEnds.begin(), pageEnds.end(), calls[i].fileSize))
          << "after call " << i << " the file (" << calls[i].fileSize << " bytes) ends inside a page";
    }
  };
  endsWithAPage(reference.calls);

  std::vector<bool> failedIn(reference.calls.size(), false);  // by the call that met the failure
  std::size_t expectedFirst = 0;  // the call that asks for the failing allocation in the reference
  for (long failing = 1; failing <= total; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(total));
    while (reference.calls[expectedFirst].allocations < failing) ++expectedFirst;
    const StreamCalls run = runAt(failing);
    const std::vector<Call>& calls = run.calls;
    ASSERT_FALSE(calls.empty());
    endsWithAPage(calls);
    std::size_t first = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::int32_t failure = i == 0 ? BRW_STREAM_REFUSED : BRW_STREAM_WRITE_FAILED;
      ASSERT_TRUE(calls[i].result == BRW_STREAM_OK || calls[i].result == failure)
          << "call " << i << " answered " << calls[i].result;
      if (calls[i].result != BRW_STREAM_OK && first == calls.size()) first = i;
    }
    // Until the failure the stream is the reference stream, so the failing
    // allocation is asked for and that call must answer it.
    ASSERT_LT(first, calls.size()) << "every call answered 0 although an allocation failed";
    ASSERT_EQ(expectedFirst, first) << "the call that met the failure did not answer it";
    failedIn[first] = true;
    if (first == 0) {
      EXPECT_EQ(1u, calls.size());
      EXPECT_FALSE(FileExists(run.file)) << "a set-up that ran out of memory left its file";
      continue;
    }
    ASSERT_EQ(reference.calls.size(), calls.size());
    for (std::size_t i = first + 1; i < calls.size(); ++i) {
      EXPECT_EQ(BRW_STREAM_WRITE_FAILED, calls[i].result) << "call " << i << " after the failure";
      EXPECT_EQ(calls[first].allocations, calls[i].allocations) << "call " << i << " touched the broken encoder";
    }
    const std::string bytes = ReadFileBytes(run.file);
    ASSERT_LE(bytes.size(), referenceBytes.size());
    EXPECT_EQ(referenceBytes.substr(0, bytes.size()), bytes) << "the file is not the reference's beginning";
    const OggFile pages = ReadOggPages(bytes);
    EXPECT_EQ("", pages.error);
    EXPECT_EQ(0u, pages.trailingBytes);
    EXPECT_LE(calls[first].fileSize, static_cast<long long>(bytes.size())) << "the close lost pages of the file";
  }
  // The sweep met set-up, writes and the close.
  EXPECT_TRUE(failedIn.front());
  EXPECT_TRUE(failedIn.back());
  EXPECT_NE(failedIn.end() - 1, std::find(failedIn.begin() + 1, failedIn.end() - 1, true))
      << "no write met a failure";
  std::printf("%ld allocations, one stream failing at each\n", total);
}

#ifdef TANDREL_ALLOCATION_FAULTS_MODULE
using FailAllocationFn = void (*)(long failing, int persist);
using AllocationsMadeFn = long (*)();

class FaultModule {
 public:
  FaultModule() : module_(TANDREL_ALLOCATION_FAULTS_MODULE) {
    handle_ = dlopen(TANDREL_ALLOCATION_FAULTS_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (handle_ != nullptr) {
      fail_ = reinterpret_cast<FailAllocationFn>(dlsym(handle_, "tandrel_fail_allocation"));
      made_ = reinterpret_cast<AllocationsMadeFn>(dlsym(handle_, "tandrel_allocations_made"));
    }
  }
  ~FaultModule() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool ready() const { return module_.error().empty() && fail_ != nullptr && made_ != nullptr; }
  const PluginModule& plugin() const { return module_; }
  void Fail(long failing, bool persist) const { fail_(failing, persist ? 1 : 0); }
  long Made() const { return made_(); }

 private:
  PluginModule module_;
  void* handle_ = nullptr;
  FailAllocationFn fail_ = nullptr;
  AllocationsMadeFn made_ = nullptr;
};

constexpr std::int32_t kBufferFrames = 6000;
constexpr std::int32_t kTotalFrames = 4 * kBufferFrames + 1500;

long long FileSize(const std::string& path) {
  return FileExists(path) ? static_cast<long long>(ReadFileBytes(path).size()) : -1;
}

// Set-up, the writes (the last of no frames) and the close, with the n-th allocation failing (0:
// none). Stops after a set-up that fails, as a host does.
StreamCalls RunStream(const FaultModule& faults, const std::string& path, long failing, bool persist) {
  static const TrackInfo track = MakeTrack("Caf\xE9 del Mar", "Motörhead", "Live \x80", 6);
  static const std::vector<unsigned char> frames = MakeFrames(kTotalFrames, 7);
  const PluginModule& plugin = faults.plugin();
  StreamCalls run{{}, path};
  auto* const marker = reinterpret_cast<BRW_StreamHandle>(static_cast<std::uintptr_t>(0x5A5A));
  BRW_StreamHandle handle = marker;
  faults.Fail(failing, persist);
  const std::int32_t init = plugin.InitStream(path.c_str(), 0, 2, 0, &track, &handle);
  run.calls.push_back({init, faults.Made(), FileSize(path)});
  if (init != BRW_STREAM_OK) {
    EXPECT_EQ(marker, handle) << "a failed set-up wrote the host's handle variable";
    return run;
  }
  for (std::int32_t done = 0; done < kTotalFrames; done += kBufferFrames) {
    const std::int32_t count = std::min(kBufferFrames, kTotalFrames - done);
    const std::int32_t result =
        plugin.WriteBuffer(&handle, count, frames.data() + static_cast<std::size_t>(done) * BRW_BYTES_PER_FRAME);
    run.calls.push_back({result, faults.Made(), FileSize(path)});
  }
  // No frames: 0 for a sound stream, and still 4 for a broken one.
  const std::int32_t empty = plugin.WriteBuffer(&handle, 0, nullptr);
  run.calls.push_back({empty, faults.Made(), FileSize(path)});
  const std::int32_t close = plugin.CloseStream(&handle);
  run.calls.push_back({close, faults.Made(), FileSize(path)});
  return run;
}

class AllocationFailure : public ::testing::TestWithParam<Sweep> {};

TEST_P(AllocationFailure, AtEveryAllocationOfAStreamIsAResultAndLeavesWholePages) {
  const FaultModule faults;
  ASSERT_TRUE(faults.ready()) << faults.plugin().error();
  TempDir dir;
  const std::string path = dir.File("stream.ogg");
  JudgeSweep(RunStream(faults, dir.File("reference.ogg"), 0, false),
             [&](long failing) { return RunStream(faults, path, failing, GetParam().persist); });
}

INSTANTIATE_TEST_SUITE_P(Modes, AllocationFailure, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<Sweep>& info) { return info.param.name; });
#else
TEST(AllocationFailure, NeedsTheBundledLibraries) {
  GTEST_SKIP() << "built with the system's libogg and libvorbis, whose allocation the module cannot route";
}
#endif

// The fault host's report of one sweep: "run N", "call RESULT ALLOCATIONS
// SIZE"..., "end", for N from 0 on; files DIR/run-N.ogg.
std::vector<StreamCalls> ParseSweep(const std::vector<std::string>& lines, const std::string& dir) {
  std::vector<StreamCalls> runs;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "run") {
      long number = -1;
      words >> number;
      if (number != static_cast<long>(runs.size())) break;
      runs.push_back({{}, dir + "/run-" + std::to_string(number) + ".ogg"});
    } else if (word == "call" && !runs.empty()) {
      Call call{};
      words >> call.result >> call.allocations >> call.fileSize;
      runs.back().calls.push_back(call);
    }
  }
  return runs;
}

class WineAllocationFailure : public ::testing::TestWithParam<std::tuple<const char*, Sweep>> {};

TEST_P(WineAllocationFailure, AtEveryAllocationOfAStreamIsAResultAndLeavesWholePages) {
  WineBuild build;
  const std::string why = FindWineBuild(std::get<0>(GetParam()), &build);
  if (!why.empty()) GTEST_SKIP() << why;
  // The test build of the DLL, beside the release one.
  build.dll = build.dll.substr(0, build.dll.rfind('/') + 1) + "TandrelPlugInAllocationFaults.dll";
  ASSERT_TRUE(FileExists(build.dll)) << build.dll << " is missing (scripts/build-windows builds it)";
  TempDir dir;
  const WineRun host =
      RunWineHost(build, "allocation", {WinePath(dir.path()), std::get<1>(GetParam()).persist ? "1" : "0"});
  ASSERT_TRUE(host.Clean()) << host.Describe();
  const std::vector<StreamCalls> runs = ParseSweep(host.lines, dir.path());
  ASSERT_FALSE(runs.empty()) << host.Describe();
  JudgeSweep(runs.front(), [&](long failing) {
    EXPECT_LT(static_cast<std::size_t>(failing), runs.size()) << "the host's sweep ended early";
    return static_cast<std::size_t>(failing) < runs.size() ? runs[static_cast<std::size_t>(failing)]
                                                           : StreamCalls{};
  });
}

INSTANTIATE_TEST_SUITE_P(Dlls, WineAllocationFailure,
                         ::testing::Combine(::testing::Values("i686", "x86_64"), ::testing::ValuesIn(kSweeps)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, Sweep>>& info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tandrel::test
