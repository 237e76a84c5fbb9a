#include "interrupt.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace tandrel::host {
namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_firstSignal{SIGINT};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
constexpr int kSignalExitBase = 128;

// Fixed slots, so that the handler reads no memory that could be freed under
// it: a slot's path is only read while its state says it is complete.
constexpr int kSlots = 1100;  // more than the most tracks a batch encodes at once
enum SlotState : int { kFree, kWriting, kRegistered };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "slot states are read from a signal handler");

std::array<Slot, kSlots> g_slots;

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveRegisteredFiles() {
  for (Slot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) == kRegistered) ::unlink(slot.path);
  }
}

extern "C" void OnStopSignal(int signal) {
  if (!g_interrupted.load(std::memory_order_acquire)) {
    g_firstSignal.store(signal, std::memory_order_relaxed);
    g_interrupted.store(true, std::memory_order_release);
    return;
  }
  // The second stop: the user does not want to wait for a clean finish.
  RemoveRegisteredFiles();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

bool IgnoredByParent(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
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
}

bool InterruptRequested() { return g_interrupted.load(std::memory_order_relaxed); }

int InterruptedExitStatus() { return kSignalExitBase + g_firstSignal.load(std::memory_order_relaxed); }

TemporaryFileRegistration::TemporaryFileRegistration(const std::string& path) : slot_(-1) {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    Slot& slot = g_slots[static_cast<std::size_t>(i)];
    if (!slot.state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kRegistered, std::memory_order_release);
    slot_ = i;
    return;
  }
}

TemporaryFileRegistration::~TemporaryFileRegistration() {
  if (slot_ >= 0) g_slots[static_cast<std::size_t>(slot_)].state.store(kFree, std::memory_order_release);
}

}  // namespace tandrel::host
