/* SPDX-License-Identifier: BSD-3-Clause */
// The count of frames nobody can tell before the end, shared by the input
// that cannot tell it and the progress display that shows it as unknown.
#pragma once

#include <cstdint>

namespace tandrel::host {

// expectedFrames() of a source whose length nobody can tell before its end
// (a pipe, a stream written without a length).
constexpr int64_t kUnknownFrames = -1;

}  // namespace tandrel::host
