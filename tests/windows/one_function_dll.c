/* SPDX-License-Identifier: BSD-3-Clause */
/* The yardstick of what loading costs: a plain C DLL with one export,
   linked like the plug-in (static libgcc, msvcrt). */
__declspec(dllexport) int OneFunction(int value) { return value + 1; }
