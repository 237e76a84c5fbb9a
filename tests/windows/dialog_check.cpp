// SPDX-License-Identifier: BSD-3-Clause
// The plug-in's two message boxes on a real display: while an entry point
// waits in its box, a watcher thread finds the box by caption, reads its
// owner, text, icon and buttons with Win32 calls and presses OK; the entry
// point's answer is checked once the box is gone.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "release_checks.h"
#include "support/text_lines.h"
#include "tandrel_version.h"

namespace tandrel::wintest {
namespace {

using test::LinesOf;

constexpr char kDialogClass[] = "#32770";
constexpr DWORD kBoxAppearsMs = 30000;
constexpr DWORD kScreenshotMs = 60000;
constexpr DWORD kBoxClosesMs = 15000;
constexpr DWORD kPollMs = 50;

// What the watcher saw of a box.
struct BoxFacts {
  bool found = false;
  HWND owner = nullptr;
  bool ownerDisabled = false;  // the box is modal to its owner
  std::string text;
  int visibleButtons = 0;
  HWND okButton = nullptr;
  HICON icon = nullptr;
};

struct Watch {
  const char* caption = nullptr;
  HWND owner = nullptr;
  std::string markerDir;  // not empty: wait there for a screenshot
  HANDLE answered = nullptr;
  BoxFacts facts;
};

std::string ClassOf(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  std::vector<char> text(static_cast<std::size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
  ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  return text.data();
}

// Button texts carry a mnemonic marker ("&OK" in some systems).
std::string WithoutMnemonic(std::string text) {
  for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at)) text.erase(at, 1);
  return text;
}

BOOL CALLBACK NoteControl(HWND control, LPARAM parameter) {
  auto* facts = reinterpret_cast<BoxFacts*>(parameter);
  if (!::IsWindowVisible(control)) return TRUE;
  const std::string kind = ClassOf(control);
  if (lstrcmpiA(kind.c_str(), "Button") == 0) {
    ++facts->visibleButtons;
    if (::GetDlgCtrlID(control) == IDOK && WithoutMnemonic(TextOf(control)) == "OK")
      facts->okButton = control;
  } else if (lstrcmpiA(kind.c_str(), "Static") == 0) {
    const LONG style = ::GetWindowLongA(control, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
      if (HICON icon = reinterpret_cast<HICON>(::SendMessageA(control, STM_GETICON, 0, 0)))
        facts->icon = icon;
    } else if (::GetWindowTextLengthA(control) > 0) {
      facts->text = TextOf(control);
    }
  }
  return TRUE;
}

HWND WaitForBox(const char* caption) {
  for (DWORD waited = 0; waited < kBoxAppearsMs; waited += kPollMs) {
    HWND box = ::FindWindowA(kDialogClass, caption);
    if (box != nullptr && ::IsWindowVisible(box)) return box;
    ::Sleep(kPollMs);
  }
  return nullptr;
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Tells the script outside that the box is up, and waits for its screenshot.
void HoldForScreenshot(const std::string& markerDir) {
  HANDLE up = ::CreateFileA((markerDir + "\\about-box-up").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(up != INVALID_HANDLE_VALUE, "about box: the marker for the screenshot is written");
  if (up == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(up);
  DWORD waited = 0;
  while (!FileExists(markerDir + "\\screenshot-taken") && waited < kScreenshotMs) {
    ::Sleep(kPollMs);
    waited += kPollMs;
  }
  Check(waited < kScreenshotMs, "about box: the screenshot was taken while it was up");
}

// The watcher thread: records the box, presses OK, and makes sure the entry
// point returns; a box that cannot be dismissed would block the host forever.
DWORD WINAPI WatchForBox(LPVOID parameter) {
  auto* watch = static_cast<Watch*>(parameter);
  HWND box = WaitForBox(watch->caption);
  if (box == nullptr) return 0;
  BoxFacts& facts = watch->facts;
  facts.found = true;
  facts.owner = ::GetWindow(box, GW_OWNER);
  facts.ownerDisabled = watch->owner != nullptr && !::IsWindowEnabled(watch->owner);
  ::EnumChildWindows(box, NoteControl, reinterpret_cast<LPARAM>(&facts));
  if (!watch->markerDir.empty()) HoldForScreenshot(watch->markerDir);
  if (facts.okButton != nullptr) {
    ::SendMessageA(facts.okButton, BM_CLICK, 0, 0);
  } else {
    ::PostMessageA(box, WM_COMMAND, IDOK, 0);  // so that the findings get reported
  }
  if (::WaitForSingleObject(watch->answered, kBoxClosesMs) != WAIT_OBJECT_0) {
    Check(false, std::string("\"") + watch->caption + "\": pressing OK ends the box (it is still up)");
    ::ExitProcess(1);
  }
  return 0;
}

// Runs call (which shows a box) with a watcher; returns the call's answer
// and what the watcher saw of the box.
template <typename Call>
int32_t WithWatchedBox(const char* caption, HWND owner, const std::string& markerDir, Call call,
                       BoxFacts* facts) {
  Watch watch;
  watch.caption = caption;
  watch.owner = owner;
  watch.markerDir = markerDir;
  watch.answered = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE watcher = ::CreateThread(nullptr, 0, WatchForBox, &watch, 0, nullptr);
  Check(watcher != nullptr && watch.answered != nullptr,
        std::string("\"") + caption + "\": a watcher starts");
  if (watcher == nullptr) return -1;
  const int32_t answer = call();
  ::SetEvent(watch.answered);
  ::WaitForSingleObject(watcher, INFINITE);
  ::CloseHandle(watcher);
  ::CloseHandle(watch.answered);
  *facts = watch.facts;
  return answer;
}

// The about text's lines; the last one names the Vorbis library in use, so
// only its beginning is fixed.
void CheckAboutText(const std::string& text) {
  const std::vector<std::string> lines = LinesOf(text);
  const bool endsWithFeed = !text.empty() && text.back() == '\n';
  Check(lines.size() == 8 && endsWithFeed, "about box: eight lines, each ending in a line feed");
  if (lines.size() != 8) return;
  const std::string fixed[7] = {"",
                                "Tandrel Plugin v" TANDREL_VERSION_SHORT " for Bramlow",
                                "",
                                TANDREL_ABOUT_AUTHOR_LINE,
                                TANDREL_ABOUT_DOWNLOAD_LINE,
                                "",
                                "Encodes 44100 Hz stereo audio as Ogg Vorbis"};
  for (std::size_t i = 0; i < 7; ++i) {
    Check(lines[i] == fixed[i], "about box: line " + std::to_string(i + 1) + " is \"" + fixed[i] + "\"");
  }
  const std::string prefix = "Currently using ";
  Check(lines[7].compare(0, prefix.size(), prefix) == 0 && lines[7].size() > prefix.size(),
        "about box: line 8 names the library (\"" + lines[7] + "\")");
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcA(window, message, wParam, lParam);
}

// A visible top-level window of this host, as a host passes its main window.
HWND MakeOwnerWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = OwnerProc;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = "TandrelTestHostWindow";
  ::RegisterClassA(&windowClass);
  HWND window = ::CreateWindowExA(0, windowClass.lpszClassName, "Tandrel test host", WS_OVERLAPPEDWINDOW, 40,
                                  40, 640, 480, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window != nullptr) {
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
  }
  return window;
}

void CheckAboutBox(const loader::EntryPoints& plugIn, const std::string& markerDir) {
  const BRW_DisplayAboutDlg_fn display = plugIn.DisplayAboutDlg;
  HWND owner = MakeOwnerWindow();
  Check(owner != nullptr, "about box: the host's top-level window is created");
  if (owner == nullptr) return;
  BoxFacts box;
  const int32_t answer = WithWatchedBox(
      "About Tandrel", owner, markerDir, [&] { return display(owner); }, &box);
  Check(box.found, "about box: a window \"About Tandrel\" appears");
  if (box.found) {
    Check(box.owner == owner, "about box: owned by the host's window (GetWindow GW_OWNER)");
    Check(box.ownerDisabled, "about box: modal, the host's window is disabled while it is up");
    CheckAboutText(box.text);
    Check(box.icon != nullptr && box.icon == ::LoadIconA(nullptr, IDI_INFORMATION),
          "about box: the information icon");
    Check(box.visibleButtons == 1 && box.okButton != nullptr, "about box: one button, OK");
  }
  Check(answer == BRW_DONE,
        "about box: after OK, BRW_DisplayAboutDlg answers 1 (got " + std::to_string(answer) + ")");
  ::DestroyWindow(owner);
}

// The message for a zero handle: no owner, no icon, one OK button.
void CheckZeroHandleBox(const char* call, const BoxFacts& box) {
  const std::string tag = std::string(call) + " with a zero handle: ";
  Check(box.found, tag + "a window \"TandrelPlugin\" appears");
  if (!box.found) return;
  Check(box.text == "Illegal Stream Handle",
        tag + "the text is \"Illegal Stream Handle\" (\"" + box.text + "\")");
  Check(box.owner == nullptr, tag + "the box has no owner");
  Check(box.icon == nullptr, tag + "no icon");
  Check(box.visibleButtons == 1 && box.okButton != nullptr, tag + "one button, OK");
}

void CheckZeroHandleMessages(const loader::EntryPoints& plugIn) {
  const BRW_WriteBuffer_fn write = plugIn.WriteBuffer;
  const BRW_CloseStream_fn close = plugIn.CloseStream;
  BRW_StreamHandle none = nullptr;
  const int16_t frame[2] = {1, -1};
  BoxFacts box;
  const int32_t written = WithWatchedBox(
      "TandrelPlugin", nullptr, "", [&] { return write(&none, 1, frame); }, &box);
  CheckZeroHandleBox("BRW_WriteBuffer", box);
  Check(written == BRW_STREAM_REFUSED,
        "BRW_WriteBuffer with a zero handle: after OK it answers 1 (got " + std::to_string(written) + ")");
  const int32_t closed = WithWatchedBox(
      "TandrelPlugin", nullptr, "", [&] { return close(&none); }, &box);
  CheckZeroHandleBox("BRW_CloseStream", box);
  Check(closed == BRW_STREAM_WRITE_FAILED,
        "BRW_CloseStream with a zero handle: after OK it answers 4 (got " + std::to_string(closed) + ")");
  Check(none == nullptr, "zero handle: the host's variable is left at zero");
}

}  // namespace

void CheckMessageBoxes(const loader::EntryPoints& plugIn, const std::string& markerDir) {
  CheckAboutBox(plugIn, markerDir);
  CheckZeroHandleMessages(plugIn);
}

}  // namespace tandrel::wintest
