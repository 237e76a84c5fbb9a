/* SPDX-License-Identifier: BSD-3-Clause */
// How many file descriptors the process holds: a stream that failed or was
// closed must not keep one.
#pragma once

namespace tandrel::test {

int OpenDescriptorCount();

}  // namespace tandrel::test
