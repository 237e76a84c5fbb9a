// SPDX-License-Identifier: BSD-3-Clause
// The libraries' allocation functions and StreamMemory::Run, where a
// stream's calls cannot reach: sizes that overflow, nested streams on one
// thread, a Run that failed before. (Memory running out in whole streams:
// tests/reliability/allocation_failure_test.cpp.)
#include "stream/stream_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace tandrel::stream {
namespace {

// A request whose answer does not matter: it must not come back.
void Discard(void* block) { tandrel_codec_free(block); }

// Requests no allocator can meet; each must come back to the Run.
TEST(StreamMemory, RequestsThatCannotBeMetEndTheRunAndBreakTheStream) {
  struct Request {
    const char* what;
    void (*ask)();
  };
  const Request requests[] = {
      {"malloc", [] { Discard(tandrel_codec_malloc(SIZE_MAX - 8)); }},
      {"calloc", [] { Discard(tandrel_codec_calloc(SIZE_MAX / 2 + 1, 2)); }},
      {"realloc", [] { Discard(tandrel_codec_realloc(tandrel_codec_malloc(16), SIZE_MAX - 8)); }},
  };
  for (const Request& request : requests) {
    StreamMemory memory;
    bool returned = false;
    EXPECT_FALSE(memory.Run([&] {
      request.ask();
      returned = true;
    })) << request.what;
    EXPECT_FALSE(returned) << request.what << ": the failed request came back to its caller";
    EXPECT_TRUE(memory.broken()) << request.what;
    bool ranAgain = false;
    EXPECT_FALSE(memory.Run([&] { ranAgain = true; })) << request.what;
    EXPECT_FALSE(ranAgain) << request.what << ": a broken stream ran again";
  }
}

// A stream's call inside another's (two streams on one thread): a failure
// in the inner one breaks it alone, and the outer one's blocks and failures
// are its own again afterwards.
TEST(StreamMemory, NestedRunsAnswerForTheirOwnStream) {
  StreamMemory outer;
  StreamMemory inner;
  bool innerResult = true;
  bool outerGoesOn = false;
  EXPECT_FALSE(outer.Run([&] {
    auto* kept = static_cast<char*>(tandrel_codec_malloc(32));
    std::memcpy(kept, "outer", 6);
    innerResult = inner.Run([] { Discard(tandrel_codec_calloc(SIZE_MAX / 2 + 1, 2)); });
    outerGoesOn = true;
    kept = static_cast<char*>(tandrel_codec_realloc(kept, 4096));
    EXPECT_STREQ("outer", kept);
    Discard(tandrel_codec_malloc(SIZE_MAX - 8));  // back to the outer Run, not into the finished inner one
  }));
  EXPECT_FALSE(innerResult);
  EXPECT_TRUE(outerGoesOn);
  EXPECT_TRUE(inner.broken());
  EXPECT_TRUE(outer.broken());
  // The outer stream's blocks (one reallocated) are freed with it: a leak or
  // a broken list shows under ASan.
}

}  // namespace
}  // namespace tandrel::stream
