// SPDX-License-Identifier: BSD-3-Clause
// Memory that runs out, at every allocation of a whole stream: the test
// build of the module (TandrelPlugInAllocationFaults) fails the n-th
// allocation, of the plug-in or of libogg and libvorbis, alone or with every
// later one, one stream per n. No run may crash, answer anything but 0 or 1
// at set-up and 0 or 4 afterwards, or answer 0 for every call of a stream
// whose allocation failed; after the failing call nothing of the stream
// allocates or writes, and its file is the reference file cut at a page.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/host.h"
#include "support/ogg_pages.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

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

// One call of a stream: its result, the allocations made up to its end and
// the file's size after it.
struct Call {
  std::int32_t result;
  long allocations;
  std::size_t fileSize;
};

std::size_t FileSize(const std::string& path) { return FileExists(path) ? ReadFileBytes(path).size() : 0; }

// Set-up, the writes and the close, with the n-th allocation failing (0:
// none). Stops after a set-up that fails, as a host does.
std::vector<Call> RunStream(const FaultModule& faults, const std::string& path, long failing, bool persist) {
  static const TrackInfo track = MakeTrack("Caf\xE9 del Mar", "Motörhead", "Live \x80", 6);
  static const std::vector<unsigned char> frames = MakeFrames(kTotalFrames, 7);
  const PluginModule& plugin = faults.plugin();
  std::vector<Call> calls;
  auto* const marker = reinterpret_cast<BRW_StreamHandle>(static_cast<std::uintptr_t>(0x5A5A));
  BRW_StreamHandle handle = marker;
  faults.Fail(failing, persist);
  const std::int32_t init = plugin.InitStream(path.c_str(), 0, 2, 0, &track, &handle);
  calls.push_back({init, faults.Made(), FileSize(path)});
  if (init != BRW_STREAM_OK) {
    EXPECT_EQ(marker, handle) << "a failed set-up wrote the host's handle variable";
    return calls;
  }
  for (std::int32_t done = 0; done < kTotalFrames; done += kBufferFrames) {
    const std::int32_t count = std::min(kBufferFrames, kTotalFrames - done);
    const std::int32_t result =
        plugin.WriteBuffer(&handle, count, frames.data() + static_cast<std::size_t>(done) * BRW_BYTES_PER_FRAME);
    calls.push_back({result, faults.Made(), FileSize(path)});
  }
  const std::int32_t close = plugin.CloseStream(&handle);
  calls.push_back({close, faults.Made(), FileSize(path)});
  return calls;
}

struct Sweep {
  const char* name;
  bool persist;  // every allocation from the n-th on fails, not the n-th alone
};

class AllocationFailure : public ::testing::TestWithParam<Sweep> {};

TEST_P(AllocationFailure, AtEveryAllocationOfAStreamIsAResultAndLeavesWholePages) {
  const FaultModule faults;
  ASSERT_TRUE(faults.ready()) << faults.plugin().error();
  TempDir dir;
  const std::string referencePath = dir.File("reference.ogg");
  const std::vector<Call> reference = RunStream(faults, referencePath, 0, false);
  for (const Call& call : reference) ASSERT_EQ(BRW_STREAM_OK, call.result);
  const std::string referenceBytes = ReadFileBytes(referencePath);
  const long total = reference.back().allocations;
  // The session alone is one; libvorbis's set-up alone is hundreds.
  ASSERT_GT(total, 100) << "the libraries' allocations do not reach the module's allocator";

  const std::string path = dir.File("stream.ogg");
  std::vector<bool> failedIn(reference.size(), false);  // by the call that met the failure
  std::size_t expectedFirst = 0;  // the call that asks for the failing allocation in the reference
  for (long failing = 1; failing <= total; ++failing) {
    while (reference[expectedFirst].allocations < failing) ++expectedFirst;
    SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(total));
    const std::vector<Call> calls = RunStream(faults, path, failing, GetParam().persist);
    std::size_t first = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::int32_t failure = i == 0 ? BRW_STREAM_REFUSED : BRW_STREAM_WRITE_FAILED;
      ASSERT_TRUE(calls[i].result == BRW_STREAM_OK || calls[i].result == failure)
          << "call " << i << " answered " << calls[i].result;
      if (calls[i].result != BRW_STREAM_OK && first == calls.size()) first = i;
    }
    // Until the failure the stream is the reference stream, so the failing
    // allocation is asked for and some call must answer it.
    ASSERT_LT(first, calls.size()) << "every call answered 0 although an allocation failed";
    ASSERT_EQ(expectedFirst, first) << "the call that met the failure did not answer it";
    failedIn[first] = true;
    if (first == 0) {
      EXPECT_FALSE(FileExists(path)) << "a set-up that ran out of memory left its file";
      continue;
    }
    for (std::size_t i = first + 1; i < calls.size(); ++i) {
      EXPECT_EQ(BRW_STREAM_WRITE_FAILED, calls[i].result) << "call " << i << " after the failure";
      EXPECT_EQ(calls[first].allocations, calls[i].allocations) << "call " << i << " touched the broken encoder";
    }
    const std::string bytes = ReadFileBytes(path);
    ASSERT_LE(bytes.size(), referenceBytes.size());
    EXPECT_EQ(referenceBytes.substr(0, bytes.size()), bytes) << "the file is not the reference's beginning";
    const OggFile pages = ReadOggPages(bytes);
    EXPECT_EQ("", pages.error);
    EXPECT_EQ(0u, pages.trailingBytes);
    EXPECT_LE(calls[first].fileSize, bytes.size()) << "the close lost pages of the file";
  }
  // The sweep met set-up, writes and the close.
  EXPECT_TRUE(failedIn.front());
  EXPECT_TRUE(failedIn.back());
  EXPECT_NE(failedIn.end() - 1, std::find(failedIn.begin() + 1, failedIn.end() - 1, true)) << "no write met a failure";
  std::printf("%ld allocations, one failing in each run\n", total);
}

INSTANTIATE_TEST_SUITE_P(Modes, AllocationFailure,
                         ::testing::Values(Sweep{"OneAllocation", false}, Sweep{"EveryLaterAllocation", true}),
                         [](const ::testing::TestParamInfo<Sweep>& info) { return info.param.name; });
#else
TEST(AllocationFailure, NeedsTheBundledLibraries) {
  GTEST_SKIP() << "built with the system's libogg and libvorbis, whose allocation the module cannot route";
}
#endif

}  // namespace
}  // namespace tandrel::test
