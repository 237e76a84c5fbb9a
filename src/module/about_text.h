/* SPDX-License-Identifier: BSD-3-Clause */
// The about box's text and caption. Lines are separated by a single line
// feed; the text begins with an empty line and ends with a line feed. The
// last line names the Vorbis library the module runs with, as that library
// reports itself, so it is completed when the box is shown.
#pragma once

#include <cstddef>

#include "tandrel_version.h"

// The authorship and download lines are the build's (the CMake cache
// variables of the same names, which hold their defaults).
#if !defined(TANDREL_ABOUT_AUTHOR_LINE) || !defined(TANDREL_ABOUT_DOWNLOAD_LINE)
#error "TANDREL_ABOUT_AUTHOR_LINE and TANDREL_ABOUT_DOWNLOAD_LINE come from CMakeLists.txt"
#endif

namespace tandrel::module {

constexpr const char kAboutCaption[] = "About Tandrel";

// Everything up to the library's own name in the last line.
constexpr const char kAboutTextBeforeLibrary[] =
    "\n"
    "Tandrel Plugin v" TANDREL_VERSION_SHORT
    " for Bramlow\n"
    "\n" TANDREL_ABOUT_AUTHOR_LINE "\n" TANDREL_ABOUT_DOWNLOAD_LINE
    "\n"
    "\n"
    "Encodes 44100 Hz stereo audio as Ogg Vorbis\n"
    "Currently using ";

// The longest library name shown; "Xiph.Org libVorbis 1.3.7" is 24 bytes.
constexpr int kLibraryNameMax = 200;

// Room for the whole text: the fixed part, the name, the final line feed
// and the terminator.
constexpr std::size_t kAboutTextCapacity = sizeof kAboutTextBeforeLibrary + kLibraryNameMax + 1;

}  // namespace tandrel::module
