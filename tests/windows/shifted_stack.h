// SPDX-License-Identifier: BSD-3-Clause
// The stream entry points called as a 32-bit Windows host may call them:
// with the stack aligned to 4 bytes only, which is all that platform
// promises. A 32-bit build of the plug-in must align it itself before its
// SSE2 code keeps values there; a fault in such code ends the host.
#pragma once

#include "plugin_loader.h"

namespace tandrel::wintest {

// On 32-bit Windows: the entry points of `ep` with BRW_InitStream,
// BRW_WriteBuffer and BRW_CloseStream replaced by callers that enter each
// with the stack 16-byte aligned or off by 4, 8 or 12 bytes, in turn, call
// after call. Elsewhere the platform requires the alignment, and this is
// `ep` itself. The replacements call the entry points of the last `ep`
// given, so only one module at a time may use them.
tandrel::loader::EntryPoints WithShiftedStacks(const tandrel::loader::EntryPoints& ep);

// The shifts at which the stack pointer stood at the replacements' calls so
// far, one bit per shift (bit 0: aligned, bit 1: 4 bytes, bit 2: 8, bit 3: 12).
unsigned ShiftsUsed();

}  // namespace tandrel::wintest
