/* SPDX-License-Identifier: BSD-3-Clause */
// Checks of the DLL as users get it, beyond the host contract that
// win_host.cpp runs: its version resource, its message boxes on a display,
// and an output path outside ASCII. tandrel-win-release-check.exe runs one
// group per invocation (release_check_main.cpp).
#pragma once

#include <windows.h>

#include <string>

#include "plugin_loader.h"

namespace tandrel::wintest {

// Prints "ok" or "FAIL" with what was checked and counts the failures
// (the test host of win_host.cpp reports through the same two).
void Check(bool ok, const std::string& what);
int FailureCount();

// VERSIONINFO of the DLL file, read back with GetFileVersionInfoA.
void CheckVersionResource(const std::string& dllPath);

// The about box and the zero-handle message on a display. When markerDir is
// not empty, the about box stays up until the file "screenshot-taken"
// appears there (the box announces itself with "about-box-up").
void CheckMessageBoxes(const loader::EntryPoints& plugIn, const std::string& markerDir);

// Encodes a track to a file in dir whose name lies outside ASCII, given in
// the ANSI code page (Windows-1252).
void EncodeToAnsiPath(const loader::EntryPoints& plugIn, const std::string& dir);

}  // namespace tandrel::wintest
