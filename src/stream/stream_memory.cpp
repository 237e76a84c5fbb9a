// SPDX-License-Identifier: BSD-3-Clause
// The module's allocation: the C library's, checked, and for the encoding
// libraries recorded per stream (see stream_memory.h).
#include "stream/stream_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

#ifdef TANDREL_ALLOCATION_FAULTS
#include <atomic>

#include "TandrelPlugIn.h"
#endif

namespace tandrel::stream {
namespace {

#ifdef TANDREL_ALLOCATION_FAULTS
// The test build of the module only: every allocation is counted, and from
// the chosen one on (or that one alone) each fails.
std::atomic<long> gAllocations{0};
std::atomic<long> gFailingAllocation{0};  // 0: none fails
std::atomic<bool> gFailuresPersist{false};

bool AllocationFails() {
  const long number = ++gAllocations;
  const long failing = gFailingAllocation.load();
  if (failing == 0) return false;
  return gFailuresPersist.load() ? number >= failing : number == failing;
}
#else
constexpr bool AllocationFails() { return false; }
#endif

void* ResizeMemory(void* block, std::size_t size) {
  if (AllocationFails()) return nullptr;
  return std::realloc(block, size);
}

// The Run active on this thread, innermost first: the platform's value per
// thread, null outside any Run.
StreamMemory::Frame* ActiveRun() { return static_cast<StreamMemory::Frame*>(platform::ThreadValue()); }

constexpr std::size_t kHeader = sizeof(CodecBlock);

void* Payload(CodecBlock* block) { return reinterpret_cast<unsigned char*>(block) + kHeader; }

CodecBlock* HeaderOf(void* payload) {
  return reinterpret_cast<CodecBlock*>(static_cast<unsigned char*>(payload) - kHeader);
}

void LinkBlock(CodecBlock* block, StreamMemory::Frame* run) {
  if (run == nullptr) {
    block->previous = block;
    block->next = block;
    return;
  }
  CodecBlock* anchor = run->memory->blocks();
  block->previous = anchor;
  block->next = anchor->next;
  anchor->next->previous = block;
  anchor->next = block;
}

void UnlinkBlock(CodecBlock* block) {
  block->previous->next = block->next;
  block->next->previous = block->previous;
}

// A library asked for memory that cannot be had: back to the Run that
// started this call, or (outside any Run) the null the library would get
// from the C library.
void* NoMemory() {
  StreamMemory::Frame* run = ActiveRun();
  if (run != nullptr) TANDREL_MEMORY_LONGJMP(*run->failure);
  return nullptr;
}

void* AllocateCodecBlock(std::size_t size) {
  if (size > SIZE_MAX - kHeader) return NoMemory();
  auto* block = static_cast<CodecBlock*>(AllocateMemory(kHeader + size));
  if (block == nullptr) return NoMemory();
  LinkBlock(block, ActiveRun());
  return Payload(block);
}

}  // namespace

void* AllocateMemory(std::size_t size) {
  if (AllocationFails()) return nullptr;
  return std::malloc(size);
}

void ReleaseMemory(void* block) { std::free(block); }

StreamMemory::StreamMemory() {
  blocks_.previous = &blocks_;
  blocks_.next = &blocks_;
}

StreamMemory::~StreamMemory() { ReleaseAll(); }

void StreamMemory::ReleaseAll() {
  CodecBlock* block = blocks_.next;
  while (block != &blocks_) {
    CodecBlock* next = block->next;
    ReleaseMemory(block);
    block = next;
  }
  blocks_.previous = &blocks_;
  blocks_.next = &blocks_;
}

bool StreamMemory::Enter(Frame* frame) {
  frame->outer = ActiveRun();
  return platform::SetThreadValue(frame);
}

void StreamMemory::Leave(Frame* frame) { (void)platform::SetThreadValue(frame->outer); }

}  // namespace tandrel::stream

using tandrel::stream::CodecBlock;

extern "C" {

void* tandrel_codec_malloc(std::size_t size) { return tandrel::stream::AllocateCodecBlock(size); }

void* tandrel_codec_calloc(std::size_t count, std::size_t size) {
  if (count != 0 && size > SIZE_MAX / count) return tandrel::stream::NoMemory();
  void* payload = tandrel::stream::AllocateCodecBlock(count * size);
  if (payload != nullptr) std::memset(payload, 0, count * size);
  return payload;
}

void* tandrel_codec_realloc(void* payload, std::size_t size) {
  using namespace tandrel::stream;
  if (payload == nullptr) return AllocateCodecBlock(size);
  if (size > SIZE_MAX - kHeader) return NoMemory();
  CodecBlock* block = HeaderOf(payload);
  CodecBlock* const previous = block->previous;
  CodecBlock* const next = block->next;
  const bool alone = previous == block;
  auto* moved = static_cast<CodecBlock*>(ResizeMemory(block, kHeader + size));
  // On failure the block stays where it was, still in its list.
  if (moved == nullptr) return NoMemory();
  if (alone) {
    moved->previous = moved;
    moved->next = moved;
  } else {
    moved->previous = previous;
    moved->next = next;
    previous->next = moved;
    next->previous = moved;
  }
  return Payload(moved);
}

void tandrel_codec_free(void* payload) {
  using namespace tandrel::stream;
  if (payload == nullptr) return;
  CodecBlock* block = HeaderOf(payload);
  UnlinkBlock(block);
  ReleaseMemory(block);
}

#ifdef TANDREL_ALLOCATION_FAULTS
// The test build's controls. tandrel_fail_allocation: the allocation that
// fails, counted from 1 from this call on (0: none), and whether every later
// one fails too. tandrel_allocations_made: allocations asked for since then,
// failed ones included.
BRW_EXPORT void tandrel_fail_allocation(long failing, int persist) {
  using namespace tandrel::stream;
  gFailingAllocation.store(0);
  gAllocations.store(0);
  gFailuresPersist.store(persist != 0);
  gFailingAllocation.store(failing);
}

BRW_EXPORT long tandrel_allocations_made(void) { return tandrel::stream::gAllocations.load(); }
#endif

}  // extern "C"
