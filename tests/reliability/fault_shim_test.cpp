// SPDX-License-Identifier: BSD-3-Clause
// The fault shim (support/fault_shim.c) does what its table says: a probe
// (fault_shim_probe.c) makes each call the shim can fail on one file, and
// each row of faults must fail exactly its calls, the how-many-th time, with
// its errno, on that file only, and record each in the log; a close that
// fails has still released its descriptor; a table that cannot be read ends
// the process instead of passing as no fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/fault_shim.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

// The probe's calls, in its order.
const char* const kProbeCalls[] = {"fdopen",    "fflush", "fseeko", "fclose", "ftruncate", "ftruncate",
                                   "fallocate", "pwrite", "close",  "close",  "rename",    "unlinkat"};

const std::map<std::string, int> kErrnos = {{"ENOMEM", ENOMEM}, {"ENOSPC", ENOSPC}, {"EINVAL", EINVAL},
                                            {"EIO", EIO},       {"EPERM", EPERM},   {"EOPNOTSUPP", EOPNOTSUPP},
                                            {"EXDEV", EXDEV},   {"EBUSY", EBUSY},   {"EROFS", EROFS}};

struct ShimCase {
  const char* name;
  std::vector<Fault> faults;
};

void PrintTo(const ShimCase& row, std::ostream* out) { *out << row.name; }

const ShimCase kCases[] = {
    {"EveryCallItsFirstTime",
     {{"fdopen", 1, false, "ENOMEM"},
      {"fflush", 1, false, "ENOSPC"},
      {"fseeko", 1, false, "EINVAL"},
      {"fclose", 1, false, "EIO"},
      {"ftruncate", 1, false, "EPERM"},
      {"fallocate", 1, false, "EOPNOTSUPP"},
      {"pwrite", 1, false, "EIO"},
      {"close", 1, false, "EIO"},
      {"rename", 1, false, "EXDEV"},
      {"unlinkat", 1, false, "EBUSY"}}},
    {"SecondTimeAndLater", {{"ftruncate", 2, true, "EROFS"}, {"close", 2, false, "EIO"}}},
    {"FromTheFirstOn", {{"ftruncate", 1, true, "EPERM"}}},
    {"NoFault", {}},
};

std::string RunProbe(const std::vector<std::pair<std::string, std::string>>& environment, const std::string& dir,
                     const std::string& name, ChildOutcome* outcome) {
  Child child([&](int fd) {
    if (::dup2(fd, STDOUT_FILENO) < 0) throw std::runtime_error("dup2");
    for (const auto& [key, value] : environment) ::setenv(key.c_str(), value.c_str(), 1);
    ::execl(TANDREL_FAULT_SHIM_PROBE_PATH, TANDREL_FAULT_SHIM_PROBE_PATH, dir.c_str(), name.c_str(),
            static_cast<char*>(nullptr));
    throw std::runtime_error("execl");
  });
  *outcome = child.Wait();
  return outcome->report;
}

// What the probe prints when the row's faults hit the calls on its file.
std::string Expected(const std::vector<Fault>& faults) {
  std::ostringstream out;
  std::map<std::string, long> counts;
  for (const char* call : kProbeCalls) {
    const long nth = ++counts[call];
    int error = 0;
    for (const Fault& fault : faults) {
      if (fault.call == call && (nth == fault.nth || (fault.onward && nth > fault.nth))) error = kErrnos.at(fault.error);
    }
    out << call << ' ' << (error != 0 ? -1 : 0) << ' ' << error << '\n';
    if (error != 0 && (std::string(call) == "close" || std::string(call) == "fclose")) {
      out << "released " << call << " 1\n";
    }
  }
  return out.str();
}

class FaultShim : public ::testing::TestWithParam<ShimCase> {};

TEST_P(FaultShim, FailsTheCallsOfItsTableOnTheChosenFileOnly) {
  const ShimCase& row = GetParam();
  TempDir dir;
  const std::string log = dir.File("faults.log");
  const auto environment = FaultShimEnvironment(row.faults, "chosen", log);
  ChildOutcome outcome;
  EXPECT_EQ(Expected(row.faults), RunProbe(environment, dir.path(), "chosen.bin", &outcome));
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
  EXPECT_EQ(Expected({}), RunProbe(environment, dir.path(), "other.bin", &outcome)) << "a file the table does not name";
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();

  // One line per fault met, naming the call, its count, the errno and the file.
  std::vector<std::string> expectedLog;
  std::map<std::string, long> counts;
  for (const char* call : kProbeCalls) {
    const long nth = ++counts[call];
    for (const Fault& fault : row.faults) {
      if (fault.call == call && (nth == fault.nth || (fault.onward && nth > fault.nth))) {
        const std::string file = dir.File("chosen.bin");
        expectedLog.push_back(std::string(call) + ' ' + std::to_string(nth) + ' ' +
                              std::to_string(kErrnos.at(fault.error)) + ' ' + file);
      }
    }
  }
  EXPECT_EQ(expectedLog, FaultsMet(log));
}

INSTANTIATE_TEST_SUITE_P(Tables, FaultShim, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShimCase>& info) { return info.param.name; });

TEST(FaultShim, ATableItCannotReadEndsTheProcess) {
  TempDir dir;
  for (const char* table : {"close:0:EIO", "close:1:ENOSUCH", "clos:1:EIO", "close:1", "close:x:EIO", "close:1:SHORT"}) {
    auto environment = FaultShimEnvironment({}, "chosen", dir.File("faults.log"));
    for (auto& [key, value] : environment) {
      if (key == "TANDREL_FAULTS") value = table;
    }
    ChildOutcome outcome;
    RunProbe(environment, dir.path(), "chosen.bin", &outcome);
    EXPECT_TRUE(outcome.exitedNormally && outcome.exitCode == 99) << table << ": " << outcome.Describe();
  }
}

}  // namespace
}  // namespace tandrel::test
