/* SPDX-License-Identifier: BSD-3-Clause */
// The promise every stream closed with 0 must keep: a complete Ogg Vorbis
// file that decodes to exactly the frames pushed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tandrel::test {

// Whole pages with valid CRCs, one serial number, headers and end-of-stream
// mark where they belong, and a decode by libvorbisfile of exactly frames
// frames, agreeing with the last granule position.
::testing::AssertionResult IsCompleteFile(const std::string& path, std::int64_t frames);

}  // namespace tandrel::test
