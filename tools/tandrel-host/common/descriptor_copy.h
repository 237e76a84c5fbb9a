/* SPDX-License-Identifier: BSD-3-Clause */
// Plain descriptor work shared by the input and output sides: whole-stream
// copies, the scratch directory and the text of the last system error.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tandrel::host {

enum class CopyResult { kDone, kReadFailed, kWriteFailed };

// Copies everything from one descriptor to another until the source ends,
// retrying interrupted calls; errno tells the cause of a failure.
CopyResult CopyAll(int from, int to);

// Writes all count bytes, retrying interrupted and short writes; false on
// a failure (errno tells why).
bool WriteAll(int fd, const char* bytes, std::size_t count);

// As WriteAll, at offset at of the file, which keeps its own offset.
bool PwriteAll(int fd, const char* bytes, std::size_t count, off_t at);

// Reads up to count bytes, retrying interrupted and short reads; fewer only
// at the end of the data or on a failure. Returns the bytes read.
std::size_t ReadAll(int fd, char* bytes, std::size_t count);

// $TMPDIR, or /tmp when it is not set.
std::string TemporaryDirectory();

// The system's words for an error number. Take errno into a variable right
// after the call that failed: building a message may change it.
std::string ErrnoText(int error);


}  // namespace tandrel::host
