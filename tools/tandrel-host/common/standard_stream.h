/* SPDX-License-Identifier: BSD-3-Clause */
// The name that stands for standard input (as INPUT) or standard output (as
// OUTPUT), known to the reading and the writing side alike.
#pragma once

namespace tandrel::host {

constexpr const char kStandardStream[] = "-";

}  // namespace tandrel::host
