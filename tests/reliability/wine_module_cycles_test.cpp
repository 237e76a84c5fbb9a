// SPDX-License-Identifier: BSD-3-Clause
// The Windows DLLs under Wine, loaded and unloaded as a host does that loads
// the plug-in for every track: 2,000 cycles of LoadLibraryA, one short
// stream and FreeLibrary in one process leave the process's handles, its
// TLS indices and its heaps as the first cycle left them, and the last
// cycle's file is complete. (A thread-local variable of the module would be
// MinGW's emulated TLS, which keeps an index and a semaphore per load: the
// process ran out of TLS indices after about 1,085 loads.) And a process
// without a free TLS index still loads the DLL, whose streams are then
// refused, not crashed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "TandrelPlugIn.h"
#include "complete_file.h"
#include "support/temp_dir.h"
#include "wine_process.h"

namespace tandrel::test {
namespace {

constexpr int kCycles = 2000;

// What a probe may rise by from the first cycle to the last: a few handles
// (a value rises by 4 per handle) or TLS indices that the system itself
// takes late, and a few KiB of heap. A leak of one per cycle rises by 2,000.
const std::map<std::string, long long> kSlack = {
    {"handles", 4}, {"handle-value", 16}, {"tls-index", 2}, {"heap-bytes", 4096}};

class WineModuleCycles : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string why = FindWineBuild(GetParam(), &build_);
    if (!why.empty()) GTEST_SKIP() << why;
  }

  WineBuild build_;
  TempDir dir_;
};

TEST_P(WineModuleCycles, TwoThousandLoadsEachWithAStreamLeaveNothingBehind) {
  const WineRun run = RunWineHost(build_, "cycles", {WinePath(dir_.path()), std::to_string(kCycles)});
  ASSERT_TRUE(run.Clean()) << run.Describe();
  std::map<std::string, std::pair<long long, long long>> probes;
  int cycles = 0;
  long long frames = 0;
  char file[64] = {};
  for (const std::string& line : run.lines) {
    char name[32] = {};
    long long first = 0;
    long long last = 0;
    if (std::sscanf(line.c_str(), "probe %31s %lld %lld", name, &first, &last) == 3) probes[name] = {first, last};
    (void)std::sscanf(line.c_str(), "cycles %d %lld %63s", &cycles, &frames, file);
  }
  EXPECT_EQ(cycles, kCycles) << run.Describe();
  ASSERT_EQ(probes.size(), kSlack.size()) << run.Describe();
  for (const auto& [name, slack] : kSlack) {
    const auto [first, last] = probes[name];
    EXPECT_GE(first, 0) << name << " could not be read";
    EXPECT_LE(last - first, slack) << name << " after the first cycle " << first << ", after the last " << last;
  }
  EXPECT_TRUE(IsCompleteFile(dir_.File(file), frames));
}

TEST_P(WineModuleCycles, WithoutAFreeTlsIndexTheModuleLoadsAndRefusesStreams) {
  const WineRun run = RunWineHost(build_, "no-slot", {WinePath(dir_.path())});
  ASSERT_TRUE(run.Clean()) << run.Describe();
  ASSERT_EQ(run.lines.size(), 3u) << run.Describe();
  // The preset query answers; the set-up refuses, keeps the host's handle
  // variable and makes no file.
  EXPECT_EQ(run.lines[0], "without-slot " + std::to_string(BRW_DONE) + " " + std::to_string(BRW_STREAM_REFUSED) +
                              " 1 0");
  // With an index again, the next load encodes.
  long long frames = 0;
  ASSERT_EQ(std::sscanf(run.lines[1].c_str(), "with-slot 0 0 0 %lld", &frames), 1) << run.lines[1];
  EXPECT_TRUE(IsCompleteFile(dir_.File("with-slot.ogg"), frames));
  int taken = 0;
  ASSERT_EQ(std::sscanf(run.lines[2].c_str(), "slots-taken %d", &taken), 1) << run.lines[2];
  EXPECT_GT(taken, 0);
  EXPECT_FALSE(FileExists(dir_.File("no-slot.ogg")));
}

INSTANTIATE_TEST_SUITE_P(Dlls, WineModuleCycles, ::testing::Values("i686", "x86_64"));

}  // namespace
}  // namespace tandrel::test
