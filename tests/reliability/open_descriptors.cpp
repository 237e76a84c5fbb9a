// SPDX-License-Identifier: BSD-3-Clause
#include "open_descriptors.h"

#include <filesystem>
#include <iterator>

namespace tandrel::test {

// Counts the process's open descriptors by walking /proc/self/fd.
int OpenDescriptorCount() {
  // The walk's own descriptor is counted too, so only differences between two calls are exact.
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

}  // namespace tandrel::test
