// SPDX-License-Identifier: BSD-3-Clause
// The Win32 platform layer's output paths (platform::SystemPath), as the
// DLLs' compiler builds it: the host's ANSI bytes read in the process's code
// page and given to the wide functions, a path of the disk in its "\\?\"
// form, made whole as the system makes it whole; device names and the other
// paths of the object namespace not usable. Wine takes long paths without
// the "\\?\" form too, so the form itself is checked here, where a real
// Windows would refuse them. Run under Wine by scripts/test-windows in the
// Windows-1252 code page; exit status 0 when every case holds.
//
//   tandrel-win-system-path-test.exe
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace {

struct Case {
  const char* host;      // the host's bytes (Windows-1252)
  const wchar_t* system;  // what the wide functions get; null: not usable
};

// Relative paths are made whole against the current directory, whatever it
// is: "%CWD%" in an expected path stands for it, "%UP%" for its parent. The
// drive Z: is every Wine prefix's root.
const Case kCases[] = {
    {"Z:\\music\\a.ogg", L"\\\\?\\Z:\\music\\a.ogg"},
    {"z:/music/./x/../a.ogg", L"\\\\?\\z:\\music\\a.ogg"},
    {"Z:\\music\\trailing. . ", L"\\\\?\\Z:\\music\\trailing"},
    {"Z:\\music\\Caf\xE9 \x80.ogg", L"\\\\?\\Z:\\music\\Caf\u00E9 \u20AC.ogg"},
    {"relative.ogg", L"\\\\?\\%CWD%\\relative.ogg"},
    {"..\\up.ogg", L"\\\\?\\%UP%\\up.ogg"},
    {"\\\\server\\share\\a.ogg", L"\\\\?\\UNC\\server\\share\\a.ogg"},
    {"//server/share/b.ogg", L"\\\\?\\UNC\\server\\share\\b.ogg"},
    {"\\\\?\\Z:\\music\\as-is.ogg", L"\\\\?\\Z:\\music\\as-is.ogg"},
    {"//?/Z:/music/as-is.ogg", L"//?/Z:/music/as-is.ogg"},
    {"\\\\?\\UNC\\server\\share\\as-is.ogg", L"\\\\?\\UNC\\server\\share\\as-is.ogg"},
    {"\\\\.\\Z:\\music\\dot.ogg", L"\\\\.\\Z:\\music\\dot.ogg"},
    {"Z:\\music\\COM0.ogg", nullptr},
    {"Z:\\music\\lpt0", nullptr},
    {"Z:\\music\\COM\xB9.ogg", nullptr},
    {"Z:\\music\\Lpt\xB3 .x", nullptr},
    {"C:com1", nullptr},
    {"nul", nullptr},
    {"\\\\.\\pipe\\tandrel", nullptr},
    {"\\\\?\\GLOBALROOT\\Device\\Null", nullptr},
    {"\\??\\pipe\\tandrel", nullptr},
    {"Z:\\music\\COM00.ogg", L"\\\\?\\Z:\\music\\COM00.ogg"},
    {"Z:\\music\\COM\xB9\xB9.ogg", L"\\\\?\\Z:\\music\\COM\u00B9\u00B9.ogg"},
};

std::string Printable(const wchar_t* text) {
  if (text == nullptr) return "(not usable)";
  std::string out;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    char unit[16];
    if (*p >= 0x20 && *p < 0x7F) {
      out += static_cast<char>(*p);
    } else {
      std::snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned>(*p));
      out += unit;
    }
  }
  return out;
}

// expected with "%CWD%" and "%UP%" replaced by the current directory and its parent.
std::wstring Expected(const wchar_t* expected, const std::wstring& cwd, const std::wstring& up) {
  std::wstring text = expected;
  for (const auto& [mark, value] : {std::pair<std::wstring, std::wstring>{L"%CWD%", cwd}, {L"%UP%", up}}) {
    const std::size_t at = text.find(mark);
    if (at != std::wstring::npos) text.replace(at, mark.size(), value);
  }
  return text;
}

}  // namespace

int main() {
  if (::GetACP() != 1252) {
    std::fprintf(stderr, "error: the ANSI code page is %u, the cases are Windows-1252\n", ::GetACP());
    return 2;
  }
  // The paths are only worked out, never opened: nothing is made on disk.
  wchar_t current[4096];
  const DWORD length = ::GetCurrentDirectoryW(sizeof current / sizeof current[0], current);
  const std::wstring cwd(current, length);
  const std::size_t slash = cwd.rfind(L'\\');
  if (length == 0 || length >= sizeof current / sizeof current[0] || slash == std::wstring::npos ||
      slash + 1 == cwd.size()) {
    std::fprintf(stderr, "error: the current directory must be a directory below a drive's root\n");
    return 2;
  }
  const std::wstring up = slash == 2 ? cwd.substr(0, 2) : cwd.substr(0, slash);
  int failures = 0;
  for (const Case& c : kCases) {
    const tandrel::platform::SystemPath path(c.host);
    const auto* got = static_cast<const wchar_t*>(path.path());
    const std::wstring expected = c.system == nullptr ? std::wstring() : Expected(c.system, cwd, up);
    const bool same = got == nullptr || c.system == nullptr ? got == c.system : expected == got;
    if (!same) {
      std::printf("FAILED: '%s' gave %s, expected %s\n", c.host, Printable(got).c_str(),
                  Printable(c.system == nullptr ? nullptr : expected.c_str()).c_str());
      ++failures;
    }
  }
  std::printf("%s: %d of %d output paths as expected\n", failures == 0 ? "ok" : "FAILED",
              static_cast<int>(sizeof kCases / sizeof kCases[0]) - failures,
              static_cast<int>(sizeof kCases / sizeof kCases[0]));
  return failures == 0 ? 0 : 1;
}
