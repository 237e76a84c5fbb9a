/* SPDX-License-Identifier: BSD-3-Clause */
// Memory of one stream. The plug-in and the encoding libraries allocate
// through the C library only, and every failure is a result:
//
// - The plug-in's own allocations (AllocateMemory) answer null on failure.
// - libogg and libvorbis, in the build of them made for the module,
//   allocate through the four tandrel_codec_* functions below (their
//   _ogg_malloc and friends). They do not check what they get, so a failed
//   allocation never returns to them: it jumps back to the StreamMemory::Run
//   that started the call, across the libraries' C frames and the plug-in's
//   own, none of which owns anything that would need to be released. Every
//   block is recorded in the stream's StreamMemory, so that a stream broken
//   this way can be freed without calling back into the libraries.
//
// Which stream a block belongs to is the stream whose Run is active on the
// calling thread (the platform's value per thread, set and restored by Run);
// a block allocated outside any Run belongs to no stream and is freed as
// usual. Where the platform has no such value for the module (Win32: no
// thread-local slot was left when it was loaded), every Run fails.
// Calls for one stream come one at a time, so a stream's record needs no lock.
#pragma once

#include <csetjmp>
#include <cstddef>

// What the bundled libraries call for _ogg_malloc, _ogg_calloc, _ogg_realloc
// and _ogg_free (cmake/codecs/allocation.cmake declares them for them).
extern "C" {
void* tandrel_codec_malloc(std::size_t size);
void* tandrel_codec_calloc(std::size_t count, std::size_t size);
void* tandrel_codec_realloc(void* block, std::size_t size);
void tandrel_codec_free(void* block);
}

namespace tandrel::stream {

// The C library's allocation, one road for every allocation of the module.
// Null when there is no memory.
void* AllocateMemory(std::size_t size);
void ReleaseMemory(void* block);

// Header of every block the libraries allocate: its neighbours in the list of
// its stream, or itself twice when it belongs to none. Two pointers keep the
// bytes after it aligned for everything the libraries keep there (doubles
// and pointers; on x86_64 as the C library's own blocks are, at 16 bytes).
struct CodecBlock {
  CodecBlock* previous;
  CodecBlock* next;
};
static_assert(sizeof(CodecBlock) % alignof(double) == 0 && sizeof(CodecBlock) % alignof(void*) == 0,
              "the libraries' data after the header stays aligned");

// The jump back to a Run. MinGW's C library would unwind through the
// system's exception machinery for it; the compiler's own jump just restores
// the Run's frame, as the C library's does elsewhere (where sanitizers also
// know it).
#if defined(_WIN32) && defined(__GNUC__)
using JumpBuffer = void* [5];
#define TANDREL_MEMORY_SETJMP(buffer) __builtin_setjmp(buffer)
#define TANDREL_MEMORY_LONGJMP(buffer) __builtin_longjmp(buffer, 1)
#else
using JumpBuffer = std::jmp_buf;
#define TANDREL_MEMORY_SETJMP(buffer) setjmp(buffer)
#define TANDREL_MEMORY_LONGJMP(buffer) std::longjmp(buffer, 1)
#endif

class StreamMemory {
 public:
  StreamMemory();
  // Frees every block still recorded.
  ~StreamMemory();
  StreamMemory(const StreamMemory&) = delete;
  StreamMemory& operator=(const StreamMemory&) = delete;

  // Runs operation() with this stream's allocations recorded here. False
  // when an allocation failed on the way (the operation then stopped where it
  // was) or had failed in an earlier Run, or when the Run could not be made
  // the thread's active one (the operation then did not start): the
  // libraries' state of this stream is then unusable and only ReleaseAll may
  // follow.
  template <typename Operation>
  bool Run(Operation&& operation);

  bool broken() const { return broken_; }

  // Frees every block recorded, without the libraries.
  void ReleaseAll();

  // The anchor of the list of this stream's blocks. Internal to the
  // allocation functions.
  CodecBlock* blocks() { return &blocks_; }

  // Where a failed allocation returns to; a Run's own. Internal to the
  // allocation functions.
  struct Frame {
    StreamMemory* memory;
    JumpBuffer* failure;
    Frame* outer;
  };

 private:
  // Makes frame the thread's active Run; false when it cannot be.
  bool Enter(Frame* frame);
  void Leave(Frame* frame);

  CodecBlock blocks_;  // the list's anchor
  bool broken_ = false;
};

template <typename Operation>
bool StreamMemory::Run(Operation&& operation) {
  if (broken_) return false;
  JumpBuffer failure;
  Frame frame{this, &failure, nullptr};
  if (!Enter(&frame)) {
    broken_ = true;
    return false;
  }
  if (TANDREL_MEMORY_SETJMP(failure) != 0) {
    Leave(&frame);
    broken_ = true;
    return false;
  }
  operation();
  Leave(&frame);
  return true;
}

}  // namespace tandrel::stream
