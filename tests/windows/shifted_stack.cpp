// SPDX-License-Identifier: BSD-3-Clause
#include "shifted_stack.h"

#include <cstdint>

namespace tandrel::wintest {

#if defined(__i386__)

namespace {

// Calls fn(args[0], ..., args[count - 1]) (cdecl, 32-bit words) with the
// stack pointer `pad` bytes below a 16-byte boundary before the arguments
// are pushed, and records where it stood at the call (modulo 16) in
// tandrel_stack_at_call.
extern "C" uint32_t tandrel_call_with_pad(const void* fn, const uint32_t* args, uint32_t count, uint32_t pad);
extern "C" uint32_t tandrel_stack_at_call;
// Written by the assembly just before each call and read by ShiftedCall after it, so calls must
// not overlap between threads.
uint32_t tandrel_stack_at_call = 0;
// Arguments are pushed last to first, which leaves args[0] at the lowest address. The final leal
// takes the stack pointer back from ebp, since the andl dropped an amount that depends on the
// caller.
__asm__(
    ".text\n"
    ".globl _tandrel_call_with_pad\n"
    "_tandrel_call_with_pad:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  movl 8(%ebp), %eax\n"
    "  movl 12(%ebp), %esi\n"
    "  movl 16(%ebp), %ecx\n"
    "  andl $-16, %esp\n"
    "  subl 20(%ebp), %esp\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  pushl -4(%esi,%ecx,4)\n"
    "  decl %ecx\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl %esp, %edx\n"
    "  andl $15, %edx\n"
    "  movl %edx, _tandrel_stack_at_call\n"
    "  call *%eax\n"
    "  leal -4(%ebp), %esp\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");

tandrel::loader::EntryPoints target;
// Shared by the three replacements, so the shift moves on with each call, whichever function it
// enters.
unsigned nextShift = 0;
unsigned shiftsUsed = 0;

template <std::size_t N>
int32_t ShiftedCall(const void* fn, const uint32_t (&args)[N]) {
  const uint32_t shift = 4 * nextShift;  // where the stack pointer is to stand at the call, modulo 16
  nextShift = (nextShift + 1) % 4;
  // Pad and arguments together must come to minus shift, modulo 16. For WriteBuffer N is 3: with
  // shift 8 the pad is -(8 + 12) & 15 = 12, and 12 + 12 = 24 bytes below a boundary is 8 modulo
  // 16.
  const uint32_t pad = (0u - (shift + 4 * static_cast<uint32_t>(N))) & 15u;
  const auto result = static_cast<int32_t>(tandrel_call_with_pad(fn, args, N, pad));
  shiftsUsed |= 1u << (tandrel_stack_at_call / 4);  // where it stood
  return result;
}

// A pointer fits one word because this branch is built for i386 only.
uint32_t Word(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }
uint32_t Word(int32_t value) { return static_cast<uint32_t>(value); }

int32_t BRW_CALL InitStream(const char* path, int32_t unused2, int32_t presetIndex, int32_t unused4,
                            const TrackInfo* track, BRW_StreamHandle* handleOut) {
  const uint32_t args[] = {Word(path),    Word(unused2), Word(presetIndex),
                           Word(unused4), Word(track),   Word(handleOut)};
  return ShiftedCall(reinterpret_cast<const void*>(target.InitStream), args);
}

int32_t BRW_CALL WriteBuffer(BRW_StreamHandle* handle, int32_t frameCount, const void* frames) {
  const uint32_t args[] = {Word(handle), Word(frameCount), Word(frames)};
  return ShiftedCall(reinterpret_cast<const void*>(target.WriteBuffer), args);
}

int32_t BRW_CALL CloseStream(BRW_StreamHandle* handle) {
  const uint32_t args[] = {Word(handle)};
  return ShiftedCall(reinterpret_cast<const void*>(target.CloseStream), args);
}

}  // namespace

tandrel::loader::EntryPoints WithShiftedStacks(const tandrel::loader::EntryPoints& ep) {
  // ep must hold a module's own functions: given an already shifted set, the replacements would
  // call themselves without end.
  target = ep;
  tandrel::loader::EntryPoints shifted = ep;
  shifted.InitStream = InitStream;
  shifted.WriteBuffer = WriteBuffer;
  shifted.CloseStream = CloseStream;
  return shifted;
}

// Four calls in a row set all four bits, which gives 15.
unsigned ShiftsUsed() { return shiftsUsed; }

#else

tandrel::loader::EntryPoints WithShiftedStacks(const tandrel::loader::EntryPoints& ep) { return ep; }

unsigned ShiftsUsed() { return 0; }

#endif

}  // namespace tandrel::wintest
