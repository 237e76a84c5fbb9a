// SPDX-License-Identifier: BSD-3-Clause
// A link planted at the output path while streams are set up: a process of
// its own plants a link to a file of this test's directory at the path
// (symbolic, or a hard link: another name of the same file), again and
// again, while the plug-in clears the path and creates its file there.
// Whatever the timing, the link's target is never written: the set-up
// creates a new file or answers 1. The Linux module runs the
// set-ups in a forked child; each DLL in a Wine process (fault_host.cpp,
// job "race"), with the link planted on the Unix side.
//
// Wine shows a Unix symbolic link to Windows programs as the file it leads
// to: its attributes, its size, and a deletion (also through a handle opened
// with FILE_FLAG_OPEN_REPARSE_POINT) all reach the target. So a link that
// stands at the path when a DLL clears it takes its target with it, as a
// file standing there would go; the DLLs are held only to never writing
// through the link, the Linux module also to never removing the target.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "support/child_process.h"
#include "support/host.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"
#include "wine_process.h"

namespace tandrel::test {
namespace {

constexpr int kLinuxTrials = 2000;
constexpr int kWineTrials = 500;
constexpr char kTargetText[] = "the file a planted link leads to; never to be written";

enum class LinkKind { kSymbolic, kHard };

// A forked process that plants a link to target at path for as long as it
// lives; ended (SIGKILL) and reaped when this goes.
class LinkPlanter {
 public:
  LinkPlanter(const std::string& target, const std::string& path, LinkKind kind) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (kind == LinkKind::kHard) {
        for (;;) (void)::link(target.c_str(), path.c_str());
      }
      for (;;) (void)::symlink(target.c_str(), path.c_str());
    }
  }
  ~LinkPlanter() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    (void)::waitpid(pid_, &status, 0);
  }
  LinkPlanter(const LinkPlanter&) = delete;
  LinkPlanter& operator=(const LinkPlanter&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

struct RaceTally {
  int trials = 0;
  int opened = 0;         // set-ups that answered 0
  int targetWritten = 0;  // trials after which the target held other bytes
  int targetRemoved = 0;  // trials after which the target was gone
};

// The Linux module's trials, in a forked child that reports the tally.
RaceTally RaceHere(const std::string& path, const std::string& target, int trials) {
  Child child([&](int fd) {
    const PluginModule& plugin = Plugin();
    const TrackInfo track = MakeTrack("Race", "Tandrel", "Links", 0);
    RaceTally tally;
    tally.trials = trials;
    for (int trial = 0; trial < trials; ++trial) {
      BRW_StreamHandle handle = nullptr;
      if (plugin.InitStream(path.c_str(), 0, 0, 0, &track, &handle) == BRW_STREAM_OK) {
        ++tally.opened;
        (void)plugin.CloseStream(&handle);
      }
      const bool there = FileExists(target);
      if (!there || ReadFileBytes(target) != kTargetText) {
        ++(there ? tally.targetWritten : tally.targetRemoved);
        WriteFileBytes(target, kTargetText);
      }
    }
    SendAll(fd, &tally, sizeof tally);
  });
  const ChildOutcome outcome = child.Wait();
  RaceTally tally;
  if (outcome.Clean() && outcome.report.size() == sizeof tally) {
    std::memcpy(&tally, outcome.report.data(), sizeof tally);
  } else {
    ADD_FAILURE() << outcome.Describe();
  }
  return tally;
}

RaceTally RaceUnderWine(const WineBuild& build, const std::string& path, const std::string& target,
                        int trials) {
  const WineRun run = RunWineHost(build, "race", {WinePath(path), WinePath(target), std::to_string(trials)});
  RaceTally tally;
  if (!run.Clean() || run.lines.empty() ||
      std::sscanf(run.lines.back().c_str(), "race %d %d %d %d", &tally.trials, &tally.opened,
                  &tally.targetWritten, &tally.targetRemoved) != 4) {
    ADD_FAILURE() << run.Describe();
  }
  return tally;
}

using RaceParam = std::tuple<const char*, LinkKind>;

class LinkRace : public ::testing::TestWithParam<RaceParam> {
 protected:
  void SetUp() override {
    const std::string build = std::get<0>(GetParam());
    if (build == "Linux") {
      ASSERT_TRUE(Plugin().error().empty()) << Plugin().error();
      return;
    }
    const std::string why = FindWineBuild(build == "WineI686" ? "i686" : "x86_64", &wine_);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  WineBuild wine_;
};

TEST_P(LinkRace, APlantedLinkIsNeverFollowed) {
  TempDir dir;
  const std::string target = dir.File("target.txt");
  const std::string path = dir.File("out.ogg");
  WriteFileBytes(target, kTargetText);
  const bool here = wine_.arch.empty();
  const LinkKind kind = std::get<1>(GetParam());
  RaceTally tally;
  {
    const LinkPlanter planter(target, path, kind);
    ASSERT_TRUE(planter.started());
    tally = here ? RaceHere(path, target, kLinuxTrials) : RaceUnderWine(wine_, path, target, kWineTrials);
  }
  std::printf(
      "[ race     ] %s, %s link: %d trials, %d set-ups answered 0, %d answered 1; %d wrote the link's target, "
      "%d removed it\n",
      std::get<0>(GetParam()), kind == LinkKind::kHard ? "hard" : "symbolic", tally.trials, tally.opened, tally.trials - tally.opened, tally.targetWritten, tally.targetRemoved);
  ASSERT_EQ(tally.trials, here ? kLinuxTrials : kWineTrials);
  EXPECT_EQ(tally.targetWritten, 0) << "the plug-in wrote through a link planted at its path";
  // (Removing a hard link leaves its file under its other name, on Wine too.)
  if (here || kind == LinkKind::kHard) {
    EXPECT_EQ(tally.targetRemoved, 0) << "the plug-in removed the target of a link at its path";
  }
  // The race was met: a link stood at the path when the file was created.
  EXPECT_GT(tally.trials - tally.opened, 0) << "the planted link never met a set-up";
}

INSTANTIATE_TEST_SUITE_P(Builds, LinkRace,
                         ::testing::Combine(::testing::Values("Linux", "WineI686", "WineX86_64"),
                                            ::testing::Values(LinkKind::kSymbolic, LinkKind::kHard)),
                         [](const ::testing::TestParamInfo<RaceParam>& info) {
                           return std::string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == LinkKind::kHard ? "_HardLink" : "_SymbolicLink");
                         });

}  // namespace
}  // namespace tandrel::test
