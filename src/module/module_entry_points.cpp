// SPDX-License-Identifier: BSD-3-Clause
// Module-level entry points that hold no state: initialise, close, the about
// box and the advanced configuration, which has nothing to show.
#include <vorbis/codec.h>

#include <cstdio>

#include "TandrelPlugIn.h"
#include "module/about_text.h"
#include "platform/platform.h"
#include "stream/codec_stack.h"

extern "C" BRW_EXPORT int32_t BRW_CALL BRW_InitPlugInDLL(void) noexcept { return BRW_DONE; }

extern "C" BRW_EXPORT int32_t BRW_CALL BRW_ClosePlugInDLL(void) noexcept { return BRW_DONE; }

extern "C" BRW_EXPORT int32_t BRW_CALL BRW_DisplayAdvancedConfigDlg(void) noexcept { return BRW_DONE; }

// Reads libvorbis's version, so it aligns the stack as the stream entry points do.
extern "C" BRW_EXPORT TANDREL_ALIGNS_STACK int32_t BRW_CALL
BRW_DisplayAboutDlg(BRW_WindowHandle owner) noexcept {
  using namespace tandrel::module;
  char text[kAboutTextCapacity];
  (void)std::snprintf(text, sizeof text, "%s%.*s\n", kAboutTextBeforeLibrary, kLibraryNameMax,
                      vorbis_version_string());
  return tandrel::platform::ShowMessage(owner, text, kAboutCaption,
                                        tandrel::platform::MessageStyle::kInformation);
}
