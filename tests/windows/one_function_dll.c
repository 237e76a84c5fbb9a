/* SPDX-License-Identifier: BSD-3-Clause */
/* The yardstick of what loading costs: a plain C DLL with one export, linked
   like the plug-in (static libgcc, msvcrt) and importing the same system
   DLLs, USER32 among them (loading USER32 alone costs a process's heaps some
   30 KiB under Wine). */
#include <windows.h>

__declspec(dllexport) int OneFunction(const char* text) { return MessageBoxA(NULL, text, "", MB_OK); }
