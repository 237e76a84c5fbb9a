// SPDX-License-Identifier: BSD-3-Clause
// The workers of a batch without a process in between: the queue of its
// tracks (the number at once lowered when one runs short of resources), and
// the stacks and memory pools of the workers under an address-space limit.
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "commands/track_queue.h"
#include "commands/worker_memory.h"

namespace tandrel::host {
namespace {

// Tracks as workers take them: at most the number at once; one short of
// resources beside others is put back, the number lowered to the others
// still running (and at least by one); alone, its failure is final.
TEST(TrackQueue, LowersTheNumberAtOnceAndPutsBackATrackThatRanShortBesideOthers) {
  TrackQueue queue(5, 3);
  const auto never = [] { return false; };
  EXPECT_EQ(queue.Take(never), 0);
  EXPECT_EQ(queue.Take(never), 1);
  EXPECT_EQ(queue.Take(never), 2);
  TrackQueue::Ending ending = queue.Finish(1, true);
  EXPECT_TRUE(ending.again);
  EXPECT_EQ(ending.ranWith, 3);
  EXPECT_EQ(ending.atOnce, 2);
  ending = queue.Finish(0, false);
  EXPECT_FALSE(ending.again);
  EXPECT_EQ(ending.ranWith, 2);
  EXPECT_EQ(queue.Take(never), 1) << "the track put back comes first";
  ending = queue.Finish(1, true);  // beside track 2
  EXPECT_TRUE(ending.again);
  EXPECT_EQ(ending.atOnce, 1);
  ending = queue.Finish(2, false);
  EXPECT_EQ(queue.Take(never), 1);
  ending = queue.Finish(1, true);  // alone now
  EXPECT_FALSE(ending.again) << "a track short of resources alone has failed";
  EXPECT_EQ(ending.atOnce, 1);
  EXPECT_EQ(queue.Take(never), 3);
  EXPECT_EQ(queue.Finish(3, false).atOnce, 1);
  EXPECT_EQ(queue.Take([] { return true; }), -1) << "a stop ends the taking";
  EXPECT_EQ(queue.Take(never), 4);
  queue.Finish(4, false);
  EXPECT_EQ(queue.Take(never), -1);
}

// Tracks put back are taken again in the order they were put back.
TEST(TrackQueue, TakesTheTracksPutBackInTheirOrder) {
  TrackQueue queue(3, 3);
  const auto never = [] { return false; };
  EXPECT_EQ(queue.Take(never), 0);
  EXPECT_EQ(queue.Take(never), 1);
  EXPECT_EQ(queue.Take(never), 2);
  EXPECT_TRUE(queue.Finish(1, true).again);
  EXPECT_TRUE(queue.Finish(0, true).again);
  queue.Finish(2, false);
  EXPECT_EQ(queue.Take(never), 1);
  queue.Finish(1, false);
  EXPECT_EQ(queue.Take(never), 0);
  queue.Finish(0, false);
  EXPECT_EQ(queue.Take(never), -1);
}

// A track short beside others that have ended meanwhile, and one that ran
// alone while more were allowed: the number at once never goes below one,
// and a track that had company at any time in its run is tried again.
TEST(TrackQueue, CountsCompanyOverTheWholeRunOfATrack) {
  TrackQueue queue(3, 4);
  const auto never = [] { return false; };
  EXPECT_EQ(queue.Take(never), 0);
  EXPECT_EQ(queue.Take(never), 1);
  queue.Finish(1, false);
  TrackQueue::Ending ending = queue.Finish(0, true);  // track 1 ran beside it, and ended first
  EXPECT_TRUE(ending.again);
  EXPECT_EQ(ending.ranWith, 1);
  EXPECT_EQ(ending.atOnce, 1);
  EXPECT_EQ(queue.Take(never), 0);
  EXPECT_FALSE(queue.Finish(0, true).again);
  EXPECT_EQ(queue.Take(never), 2);
  EXPECT_FALSE(queue.Finish(2, true).again) << "alone from its start to its end";
}

// With the number at once running, a further Take waits: here until its
// stop is asked for, which it then answers with -1, not with a track.
TEST(TrackQueue, TakesNoTrackBeyondTheNumberAtOnce) {
  TrackQueue queue(3, 2);
  const auto never = [] { return false; };
  EXPECT_EQ(queue.Take(never), 0);
  EXPECT_EQ(queue.Take(never), 1);
  std::atomic<bool> stop{false};
  int third = -2;
  std::thread taker([&] { third = queue.Take([&] { return stop.load(); }); });
  stop = true;
  queue.Wake();
  taker.join();
  EXPECT_EQ(third, -1) << "a third track was taken while two ran, at two at once";
  queue.Finish(0, false);
  EXPECT_EQ(queue.Take(never), 2);
}

// What a worker started after FitWorkersToAddressSpace() gets: its default
// stack size, and the memory pools of eight threads allocating at once.
struct WorkerMemory {
  std::size_t stack = 0;
  std::size_t stackBefore = 0;
  int pools = 0;
};

// Measured in a child process under an address-space limit (0: none), so
// that neither the limit nor the settings outlive it. Eight threads are all
// alive while each allocates, so the C library gives each a pool of its own
// as long as it may.
WorkerMemory MeasureWorkers(rlim_t addressSpace) {
  int results[2];
  if (::pipe(results) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(results[0]);
    WorkerMemory measured;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) == 0) {
      ::pthread_attr_getstacksize(&attributes, &measured.stackBefore);
      ::pthread_attr_destroy(&attributes);
    }
    if (addressSpace != 0) {
      const rlimit limit{addressSpace, addressSpace};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    }
    FitWorkersToAddressSpace();
    if (::pthread_getattr_default_np(&attributes) == 0) {
      ::pthread_attr_getstacksize(&attributes, &measured.stack);
      ::pthread_attr_destroy(&attributes);
    }
    constexpr int kThreads = 8;
    pthread_barrier_t allAllocated;
    ::pthread_barrier_init(&allAllocated, nullptr, kThreads + 1);
    std::vector<pthread_t> threads(kThreads);
    const auto allocate = [](void* barrier) -> void* {
      // Written to and given back, so that the compiler keeps the allocation.
      char* volatile block = static_cast<char*>(std::malloc(1000));
      block[0] = 1;
      ::pthread_barrier_wait(static_cast<pthread_barrier_t*>(barrier));  // all alive, each with its block
      ::pthread_barrier_wait(static_cast<pthread_barrier_t*>(barrier));  // counted
      return block;
    };
    for (pthread_t& thread : threads) {
      if (::pthread_create(&thread, nullptr, +allocate, &allAllocated) != 0) ::_exit(3);
    }
    ::pthread_barrier_wait(&allAllocated);
    char* report = nullptr;
    std::size_t reportSize = 0;
    std::FILE* out = ::open_memstream(&report, &reportSize);
    ::malloc_info(0, out);
    std::fclose(out);
    for (const char* at = std::strstr(report, "<heap nr="); at != nullptr; at = std::strstr(at + 1, "<heap nr=")) {
      ++measured.pools;
    }
    std::free(report);
    ::pthread_barrier_wait(&allAllocated);
    for (pthread_t& thread : threads) {
      void* block = nullptr;
      ::pthread_join(thread, &block);
      std::free(block);
    }
    const ssize_t wrote = ::write(results[1], &measured, sizeof measured);
    ::_exit(wrote == sizeof measured ? 0 : 4);
  }
  ::close(results[1]);
  WorkerMemory measured;
  const ssize_t got = ::read(results[0], &measured, sizeof measured);
  ::close(results[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the measuring child failed: " << status;
  EXPECT_EQ(got, static_cast<ssize_t>(sizeof measured));
  return measured;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

// Under 512 MiB of address space: 2 MiB stacks and two pools for eight
// threads; without a limit, the stacks as they were and a pool per thread.
TEST(FitWorkersToAddressSpace, GivesSmallerStacksAndFewerPoolsOnlyUnderALimit) {
  if (kOwnAllocator) GTEST_SKIP() << "a sanitizer's allocator keeps no pools of the C library";
  const WorkerMemory limited = MeasureWorkers(rlim_t{512} << 20);
  EXPECT_EQ(limited.stack, kLimitedWorkerStack);
  EXPECT_GE(limited.pools, 1);
  EXPECT_LE(limited.pools, 2);
  const WorkerMemory unlimited = MeasureWorkers(0);
  EXPECT_EQ(unlimited.stack, unlimited.stackBefore);
  EXPECT_NE(unlimited.stack, kLimitedWorkerStack);
  EXPECT_EQ(unlimited.pools, 9) << "the main thread's pool and one for each of the eight";
}
}  // namespace
}  // namespace tandrel::host
