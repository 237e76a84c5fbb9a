// SPDX-License-Identifier: BSD-3-Clause
// The stack alignment the bundled libogg and libvorbis are built to expect.
//
// 32-bit Windows promises a called function only a 4-byte aligned stack.
// The libraries' 32-bit Windows build takes 16 bytes as given, as SSE2's
// spills want (cmake/tandrel_codecs.cmake), so every entry point through
// which a host's call reaches them aligns the stack first; what the
// plug-in calls from there keeps that alignment. Elsewhere the platform's
// own alignment is already 16 bytes, and this is empty.
#pragma once

#if defined(_WIN32) && defined(__i386__) && defined(__GNUC__)
#define TANDREL_ALIGNS_STACK __attribute__((force_align_arg_pointer))
#else
#define TANDREL_ALIGNS_STACK
#endif
