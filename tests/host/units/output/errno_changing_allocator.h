/* SPDX-License-Identifier: BSD-3-Clause */
// Linked into a test program, this replaces operator new: while switched on,
// every allocation sets errno to ENOMEM, as an allocator under pressure may
// (glibc's does when it falls back from one way of getting memory to another).
#pragma once

namespace tandrel::test {

void SetAllocationsChangeErrno(bool on);

}  // namespace tandrel::test
