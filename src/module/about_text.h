// The about box's text and caption. Lines are separated by a single line
// feed; the text begins with an empty line and ends with a line feed.
#pragma once

#include "tandrel_version.h"

#ifndef TANDREL_ABOUT_AUTHOR_LINE
#define TANDREL_ABOUT_AUTHOR_LINE "Written by the Tandrel team"
#endif
#ifndef TANDREL_ABOUT_DOWNLOAD_LINE
#define TANDREL_ABOUT_DOWNLOAD_LINE "The latest version can be downloaded from the Tandrel release page"
#endif

namespace tandrel::module {

constexpr const char kAboutCaption[] = "About Tandrel";

constexpr const char kAboutText[] =
    "\n"
    "Tandrel Plugin v" TANDREL_VERSION_SHORT " for Bramlow\n"
    "\n" TANDREL_ABOUT_AUTHOR_LINE "\n" TANDREL_ABOUT_DOWNLOAD_LINE
    "\n"
    "\n"
    "Encodes 44100 Hz stereo audio as Ogg Vorbis\n"
    "Currently using OggVorbis v1.0 (beta4)\n";

}  // namespace tandrel::module
