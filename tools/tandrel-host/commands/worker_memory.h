/* SPDX-License-Identifier: BSD-3-Clause */
// What a batch's workers take of the address space before they encode.
#pragma once

#include <cstddef>

namespace tandrel::host {

// The stack each worker gets under a limit of the address space: the
// plug-in needs less than half of it.
constexpr std::size_t kLimitedWorkerStack = std::size_t{2} << 20;

// The address space each of the C library's memory pools stands for.
constexpr std::size_t kAddressSpacePerPool = std::size_t{256} << 20;

// Under a limit of the address space (ulimit -v), what each worker holds
// whether it encodes or waits must leave room for the tracks: a worker's
// stack (8 MiB by default) and the C library's memory pools (64 MiB of
// address space reserved for each, up to 8 per core) would take it all. So
// threads started from here on get kLimitedWorkerStack, and the pools are
// one per kAddressSpacePerPool of the limit (at least one). Without a
// limit, nothing changes.
void FitWorkersToAddressSpace();

}  // namespace tandrel::host
