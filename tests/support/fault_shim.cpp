// SPDX-License-Identifier: BSD-3-Clause
#include "support/fault_shim.h"

#include <fstream>

namespace tandrel::test {

std::string FaultShimPath() { return TANDREL_FAULT_SHIM_PATH; }

std::vector<std::pair<std::string, std::string>> FaultShimEnvironment(const std::vector<Fault>& faults,
                                                                      const std::string& pathPart,
                                                                      const std::string& log) {
  std::string table;
  for (const Fault& fault : faults) {
    if (!table.empty()) table += ',';
    table += fault.call + ':' + std::to_string(fault.nth) + (fault.onward ? "+" : "") + ':' + fault.error;
  }
  return {{"LD_PRELOAD", FaultShimPath()},
          {"TANDREL_FAULTS", table},
          {"TANDREL_FAULTS_PATH", pathPart},
          {"TANDREL_FAULTS_LOG", log},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
}

std::vector<std::string> FaultsMet(const std::string& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tandrel::test
