// Win32 side of the platform layer: the system's own message box, file
// deletion, string functions and code-page conversion.
#include <windows.h>

#include <climits>
#include <new>
#include <string>

#include "platform/platform.h"

namespace tandrel::platform {
namespace {

UINT MessageBoxStyle(MessageStyle style) {
  return style == MessageStyle::kInformation ? MB_ICONINFORMATION : MB_OK;
}

// The text in the process code page as UTF-16; false when it cannot be read.
bool AnsiToWide(const char* text, int length, std::wstring* wide) {
  const int needed = ::MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  if (needed <= 0) return false;
  wide->resize(static_cast<std::size_t>(needed));
  return ::MultiByteToWideChar(CP_ACP, 0, text, length, wide->data(), needed) == needed;
}

bool WideToUtf8(const std::wstring& wide, std::string* utf8) {
  const int wideLength = static_cast<int>(wide.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  utf8->resize(static_cast<std::size_t>(needed));
  return ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8->data(), needed, nullptr, nullptr) ==
         needed;
}

}  // namespace

int ShowMessage(void* owner, const char* text, const char* caption, MessageStyle style) {
  // Both styles have a single OK button, so a dismissed box answers IDOK;
  // a failure is 0 on Windows (Wine answers -1).
  const int answer = ::MessageBoxA(static_cast<HWND>(owner), text, caption, MessageBoxStyle(style));
  return answer == IDOK ? 1 : 0;
}

bool ClearPathForNewFile(const char* path) {
  (void)::DeleteFileA(path);  // removes files only
  return true;
}

void DeleteFileAtPath(const char* path) { (void)::DeleteFileA(path); }

void PrintText(char* dest, std::size_t /*capacity*/, const char* text) {
  (void)::wsprintfA(dest, "%s", text);
}

void CopyText(char* dest, std::size_t /*capacity*/, const char* text) { (void)::lstrcpyA(dest, text); }

bool AnsiToUtf8(const char* text, std::size_t length, std::string* utf8) {
  try {
    utf8->clear();
    if (length == 0) return true;
    if (length > static_cast<std::size_t>(INT_MAX)) return false;
    std::wstring wide;
    return AnsiToWide(text, static_cast<int>(length), &wide) && WideToUtf8(wide, utf8);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace tandrel::platform
