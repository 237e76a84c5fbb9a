// SPDX-License-Identifier: BSD-3-Clause
#include "common/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tandrel::host {
namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_firstSignal{SIGINT};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
constexpr int kSignalExitBase = 128;

// The registry: blocks of slots, each slot a pointer to a path of its own.
// Blocks are added only when every slot is taken and are never freed, so the
// handler walks memory that stays valid; a path is freed only after its slot
// is cleared and no handler is walking the list.
constexpr int kSlotsPerBlock = 64;

struct Block {
  std::atomic<char*> paths[kSlotsPerBlock] = {};
  std::atomic<Block*> next{nullptr};
};
static_assert(std::atomic<char*>::is_always_lock_free, "slots are read from a signal handler");

Block g_firstBlock;
std::atomic<int> g_handlersWalking{0};

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveRegisteredFiles() {
  for (Block* block = &g_firstBlock; block != nullptr; block = block->next.load(std::memory_order_acquire)) {
    for (std::atomic<char*>& slot : block->paths) {
      const char* path = slot.load();
      if (path != nullptr) ::unlink(path);
    }
  }
}

extern "C" void OnStopSignal(int signal) {
  if (!g_interrupted.load(std::memory_order_acquire)) {
    g_firstSignal.store(signal, std::memory_order_relaxed);
    g_interrupted.store(true, std::memory_order_release);
    return;
  }
  // The second stop: the user does not want to wait for a clean finish.
  g_handlersWalking.fetch_add(1);  // before any path is read
  RemoveRegisteredFiles();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

bool IgnoredByParent(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// A free slot, taken for path; a new block when all are taken.
std::atomic<char*>* TakeSlot(char* path) {
  Block* block = &g_firstBlock;
  while (true) {
    for (std::atomic<char*>& slot : block->paths) {
      char* expected = nullptr;
      if (slot.compare_exchange_strong(expected, path, std::memory_order_acq_rel)) return &slot;
    }
    Block* next = block->next.load(std::memory_order_acquire);
    if (next == nullptr) {
      Block* fresh = new Block;
      if (block->next.compare_exchange_strong(next, fresh, std::memory_order_acq_rel)) {
        next = fresh;
      } else {
        delete fresh;  // another thread added one first; next is that one
      }
    }
    block = next;
  }
}

}  // namespace

void InstallInterruptHandler() {
  for (const int signal : kHandledSignals) {
    if (IgnoredByParent(signal)) continue;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kHandledSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool InterruptRequested() { return g_interrupted.load(std::memory_order_relaxed); }

int InterruptedExitStatus() { return kSignalExitBase + g_firstSignal.load(std::memory_order_relaxed); }

TemporaryFileRegistration::TemporaryFileRegistration(const std::string& path) {
  char* copy = new char[path.size() + 1];
  std::memcpy(copy, path.c_str(), path.size() + 1);
  slot_ = TakeSlot(copy);
}

TemporaryFileRegistration::~TemporaryFileRegistration() {
  auto* slot = static_cast<std::atomic<char*>*>(slot_);
  char* path = slot->exchange(nullptr);
  // A handler on another thread may still read the path; it ends the
  // program when done, so the memory is only left to it then.
  if (g_handlersWalking.load() == 0) delete[] path;
}

int RegisteredTemporaryFiles() {
  int count = 0;
  for (Block* block = &g_firstBlock; block != nullptr; block = block->next.load(std::memory_order_acquire)) {
    for (std::atomic<char*>& slot : block->paths) count += slot.load(std::memory_order_acquire) != nullptr;
  }
  return count;
}

}  // namespace tandrel::host
