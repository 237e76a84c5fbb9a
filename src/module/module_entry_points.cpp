// Module-level entry points that hold no state: initialise, close, the about
// box and the advanced configuration, which has nothing to show.
#include "TandrelPlugIn.h"
#include "module/about_text.h"
#include "platform/platform.h"

extern "C" BRW_EXPORT int32_t BRW_CALL BRW_InitPlugInDLL(void) noexcept { return BRW_DONE; }

extern "C" BRW_EXPORT int32_t BRW_CALL BRW_ClosePlugInDLL(void) noexcept { return BRW_DONE; }

extern "C" BRW_EXPORT int32_t BRW_CALL BRW_DisplayAdvancedConfigDlg(void) noexcept { return BRW_DONE; }

extern "C" BRW_EXPORT int32_t BRW_CALL BRW_DisplayAboutDlg(BRW_WindowHandle owner) noexcept {
  return tandrel::platform::ShowMessage(owner, tandrel::module::kAboutText, tandrel::module::kAboutCaption,
                                        tandrel::platform::MessageStyle::kInformation);
}
