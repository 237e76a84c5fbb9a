// SPDX-License-Identifier: BSD-3-Clause
#include "errno_changing_allocator.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {
// Backs the program's global operator new and delete with malloc and free, and lets a switch make
// successful allocations disturb errno too.
std::atomic<bool> g_changeErrno{false};
}  // namespace

void* operator new(std::size_t size) {
  if (g_changeErrno.load(std::memory_order_relaxed)) errno = ENOMEM;
  // malloc(0) may return null, which would be mistaken for exhausted memory, so an empty request
  // asks for one byte.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace tandrel::test {

void SetAllocationsChangeErrno(bool on) { g_changeErrno = on; }

}  // namespace tandrel::test
