/* SPDX-License-Identifier: BSD-3-Clause */
// Matches the host's error lines by the kind of failure and its subject;
// the words of each kind are pinned once, in failure_wording_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/failure.h"

namespace tandrel::test {

// Whether err holds an error line for a failure of kind about subject.
inline ::testing::AssertionResult HasFailureLine(const std::string& err, host::FailureKind kind,
                                                 const std::string& subject) {
  const std::string head = "error: " + host::RenderFailure(host::MakeFailure(kind, subject));
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(head, 0) == 0) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no line beginning '" << head << "' in:\n" << err;
}

}  // namespace tandrel::test
