/* SPDX-License-Identifier: BSD-3-Clause */
// The fault shim (fault_shim.c, whose head describes its environment) as a
// test hands it to a child process: the environment that preloads it with
// a table of faults, and the record of the faults it met.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tandrel::test {

// One row of the table: the nth call of call (counting the calls on paths
// that contain the shim's path part) fails with error (a name such as
// "EIO"); with onward, every later one too.
struct Fault {
  std::string call;
  long nth = 1;
  bool onward = false;
  std::string error = "EIO";
};

// The built shim.
std::string FaultShimPath();

// LD_PRELOAD and the shim's variables for faults on files whose path
// contains pathPart, recording each fault met in log. Also tells a sanitizer
// runtime not to insist on coming first.
std::vector<std::pair<std::string, std::string>> FaultShimEnvironment(const std::vector<Fault>& faults,
                                                                      const std::string& pathPart,
                                                                      const std::string& log);

// The faults met, one "CALL NTH ERRNO PATH" line each, from the log.
std::vector<std::string> FaultsMet(const std::string& log);

}  // namespace tandrel::test
