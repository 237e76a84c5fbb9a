// SPDX-License-Identifier: BSD-3-Clause
// Win32 side of the platform layer: the system's own message box, thread-local
// storage, files through the wide functions, string functions and code-page
// conversion.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "stream/stream_memory.h"  // the module's one allocation, for the wide paths

namespace tandrel::platform {
namespace {

UINT MessageBoxStyle(MessageStyle style) {
  return style == MessageStyle::kInformation ? MB_ICONINFORMATION : MB_OK;
}

// The module's thread-local slot (ThreadValue): taken at load, given back
// at unload, by DllMain; no other code writes it.
DWORD gThreadSlot = TLS_OUT_OF_INDEXES;

// A run of wide characters from the module's allocation, released with it;
// null when there was no memory.
class WideText {
 public:
  WideText() = default;
  explicit WideText(std::size_t units)
      : text_(units <= SIZE_MAX / sizeof(wchar_t)
                  ? static_cast<wchar_t*>(stream::AllocateMemory(units * sizeof(wchar_t)))
                  : nullptr) {}
  WideText(WideText&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
  WideText& operator=(WideText&&) = delete;
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  ~WideText() { stream::ReleaseMemory(text_); }

  wchar_t* get() const { return text_; }
  wchar_t* release() {
    wchar_t* text = text_;
    text_ = nullptr;
    return text;
  }

 private:
  wchar_t* text_ = nullptr;
};

// The host's path in UTF-16, read in the process's ANSI code page as the A
// functions read it. Null when it cannot be converted.
WideText FromAnsiCodePage(const char* path) {
  const int units = ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);  // with the terminator
  if (units <= 0) return {};
  WideText wide(static_cast<std::size_t>(units));
  if (wide.get() == nullptr || ::MultiByteToWideChar(CP_ACP, 0, path, -1, wide.get(), units) != units) return {};
  return wide;
}

// The names that Windows takes for a device in any directory, whatever the
// extension and case, with trailing spaces or dots: "aux.ogg", "COM1 .x",
// "con..." all name a device, and so do the ports 0 and the superscript
// digits one to three. Compared with the path in UTF-16, so that a
// superscript is one in whatever ANSI code page the host's path is written
// (Windows-1252's 0xB9 is U+00B9, Windows-1251's the number sign U+2116).
constexpr const wchar_t* kDeviceNames[] = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"CONIN$", L"CONOUT$", L"COM0",     L"COM1",     L"COM2",
    L"COM3", L"COM4", L"COM5", L"COM6", L"COM7",   L"COM8",    L"COM9",     L"COM\u00B9", L"COM\u00B2",
    L"COM\u00B3", L"LPT0", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7",
    L"LPT8", L"LPT9", L"LPT\u00B9", L"LPT\u00B2", L"LPT\u00B3",
};

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether name equals upper, ASCII letters in either case.
bool SameNameAnyCase(std::wstring_view name, std::wstring_view upper) {
  if (name.size() != upper.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (AsciiUpper(name[i]) != upper[i]) return false;
  }
  return true;
}

// The last part of path up to its first dot or colon, without trailing spaces.
std::wstring_view DeviceStem(const wchar_t* path) {
  const wchar_t* name = IsAsciiLetter(path[0]) && path[1] == L':' ? path + 2 : path;
  for (const wchar_t* p = name; *p != L'\0'; ++p) {
    if (IsSlash(*p)) name = p + 1;
  }
  std::size_t length = std::wcscspn(name, L".:");
  while (length > 0 && name[length - 1] == L' ') --length;
  return std::wstring_view(name, length);
}

bool NamesDosDevice(const wchar_t* path) {
  const std::wstring_view stem = DeviceStem(path);
  for (const wchar_t* device : kDeviceNames) {
    if (SameNameAnyCase(stem, device)) return true;
  }
  return false;
}

// "\\.\" and "\\?\" open the system's object namespace (pipes, volumes,
// disks), in any mix of slashes ("//./", "\\?/"): Windows reads a forward
// slash there as a backslash. "\??\" is the same namespace by its own
// name.
bool InDeviceNamespace(const wchar_t* path) {
  const bool win32Namespace =
      IsSlash(path[0]) && IsSlash(path[1]) && (path[2] == L'.' || path[2] == L'?') && IsSlash(path[3]);
  return win32Namespace || std::wcsncmp(path, L"\\??\\", 4) == 0;
}

// Of the namespace only a drive path ("\\?\C:\...") or a share
// ("\\?\UNC\server\share\...") names a file.
bool NamesNamespaceDisk(const wchar_t* path) {
  const wchar_t* rest = path + 4;
  const bool drive = IsAsciiLetter(rest[0]) && rest[1] == L':' && IsSlash(rest[2]);
  const bool share = std::wcslen(rest) > 3 && SameNameAnyCase(std::wstring_view(rest, 3), L"UNC") && IsSlash(rest[3]);
  return drive || share;
}

// The "\\?\" form of a path of the disk, which the wide functions take up
// to 32,767 characters (a plain path: MAX_PATH). The path is first made
// whole as the system itself would (GetFullPathNameW: against the current
// directory, forward slashes as backslashes, "." and ".." resolved, the
// last part's trailing dots and spaces dropped), since "\\?\" has the
// system take a path exactly as it stands. Null when that gives no drive
// path or share, as for a device name.
WideText LongForm(const wchar_t* path) {
  const DWORD units = ::GetFullPathNameW(path, 0, nullptr, nullptr);  // with the terminator
  if (units == 0) return {};
  WideText full(units);
  if (full.get() == nullptr) return {};
  const DWORD length = ::GetFullPathNameW(path, units, full.get(), nullptr);
  if (length == 0 || length >= units) return {};
  const wchar_t* whole = full.get();
  const bool drive = IsAsciiLetter(whole[0]) && whole[1] == L':' && whole[2] == L'\\';
  const bool share = whole[0] == L'\\' && whole[1] == L'\\' && whole[2] != L'\0' && whole[2] != L'.' &&
                     whole[2] != L'?' && whole[2] != L'\\';
  if (!drive && !share) return {};
  // "C:\x" becomes "\\?\C:\x"; "\\server\share" becomes "\\?\UNC\server\share".
  const std::wstring_view prefix = drive ? L"\\\\?\\" : L"\\\\?\\UNC";
  const wchar_t* kept = drive ? whole : whole + 1;
  const std::size_t keptUnits = length - static_cast<std::size_t>(kept - whole) + 1;  // with the terminator
  WideText form(prefix.size() + keptUnits);
  if (form.get() == nullptr) return {};
  std::wmemcpy(form.get(), prefix.data(), prefix.size());
  std::wmemcpy(form.get() + prefix.size(), kept, keptUnits);
  return form;
}

// The host's path as the wide functions are given it (see SystemPath).
WideText WidePathFor(const char* path) {
  WideText wide = FromAnsiCodePage(path);
  // A device name is never looked at: opening it, even without access
  // rights, reaches the device.
  if (wide.get() == nullptr || NamesDosDevice(wide.get())) return {};
  if (InDeviceNamespace(wide.get())) return NamesNamespaceDisk(wide.get()) ? std::move(wide) : WideText();
  return LongForm(wide.get());
}

const wchar_t* Wide(const SystemPath& path) { return static_cast<const wchar_t*>(path.path()); }

// The answer of a look-up for a name that is not there. Any other failure
// (a file whose deletion is pending answers "access denied") is not nothing.
bool NoName(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

enum class Standing { kNothing, kDiskFile, kOther };

// What the system says stands at path: opened with no access rights (no
// data is read or written, and a link is looked at, not followed).
Standing WhatStandsAt(const wchar_t* path) {
  const DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return NoName(::GetLastError()) ? Standing::kNothing : Standing::kOther;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Standing::kOther;
  HANDLE handle =
      ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Standing::kOther;
  const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  ::CloseHandle(handle);
  return disk ? Standing::kDiskFile : Standing::kOther;
}

// Whether another handle has the file open: an open that asks to delete it
// and shares nothing then fails. Such a file is left as it is rather than
// marked for a deletion that would wait for the other handle.
bool HeldOpenElsewhere(const wchar_t* path) {
  HANDLE handle =
      ::CreateFileW(path, DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

int ShowMessage(void* owner, const char* text, const char* caption, MessageStyle style) {
  // Both styles have a single OK button, so a dismissed box answers IDOK;
  // a failure is 0 on Windows (Wine answers -1).
  const int answer = ::MessageBoxA(static_cast<HWND>(owner), text, caption, MessageBoxStyle(style));
  return answer == IDOK ? 1 : 0;
}

void TakeThreadSlot() { gThreadSlot = ::TlsAlloc(); }

void ReturnThreadSlot() {
  if (gThreadSlot != TLS_OUT_OF_INDEXES) (void)::TlsFree(gThreadSlot);
  gThreadSlot = TLS_OUT_OF_INDEXES;
}

void* ThreadValue() { return gThreadSlot != TLS_OUT_OF_INDEXES ? ::TlsGetValue(gThreadSlot) : nullptr; }

bool SetThreadValue(void* value) { return gThreadSlot != TLS_OUT_OF_INDEXES && ::TlsSetValue(gThreadSlot, value) != 0; }

SystemPath::SystemPath(const char* hostPath) : path_(WidePathFor(hostPath).release()) {}

SystemPath::~SystemPath() { stream::ReleaseMemory(const_cast<void*>(path_)); }

bool ClearPathForNewFile(const SystemPath& systemPath) {
  if (!systemPath.usable()) return false;
  const wchar_t* path = Wide(systemPath);
  switch (WhatStandsAt(path)) {
    case Standing::kNothing:
      return true;
    case Standing::kOther:
      return false;
    case Standing::kDiskFile:
      break;
  }
  if (HeldOpenElsewhere(path)) return false;
  (void)::DeleteFileW(path);
  // A file held open elsewhere with delete sharing is only marked for
  // deletion: a new file written now would vanish with the other handle.
  // (Also where it was opened since the look above, or cannot be deleted.)
  return ::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES && NoName(::GetLastError());
}

FileHandle CreateNewFile(const SystemPath& path) {
  if (!path.usable()) return kNoFile;
  // CREATE_NEW fails on anything at the path, a link (a reparse point) too.
  // No security attributes: the handle is not inherited. The sharing is
  // that of the C runtime's fopen.
  HANDLE handle = ::CreateFileW(Wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

bool WriteAt(FileHandle file, std::uint64_t offset, const void* bytes, std::size_t length) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX) || length > MAXDWORD) return false;
  // On a handle opened for plain (not overlapped) writing, the offset in
  // OVERLAPPED places the write and WriteFile returns when it is done.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD written = 0;
  const BOOL done = ::WriteFile(reinterpret_cast<HANDLE>(file), bytes, static_cast<DWORD>(length), &written, &at);
  return done != 0 && written == length;
}

bool CutFileTo(FileHandle file, std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(length);
  const auto handle = reinterpret_cast<HANDLE>(file);
  return ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(handle) != 0;
}

bool CloseFile(FileHandle file) { return ::CloseHandle(reinterpret_cast<HANDLE>(file)) != 0; }

void DeleteFileAtPath(const SystemPath& path) {
  if (path.usable()) (void)::DeleteFileW(Wide(path));
}

void PrintText(char* dest, std::size_t /*capacity*/, const char* text) {
  (void)::wsprintfA(dest, "%s", text);
}

void CopyText(char* dest, std::size_t /*capacity*/, const char* text) { (void)::lstrcpyA(dest, text); }

bool AnsiToUtf8(const char* text, std::size_t length, char* utf8, std::size_t capacity, std::size_t* written) {
  *written = 0;
  if (length == 0) return true;
  if (length > kMaxAnsiText) return false;
  // A byte of a single- or double-byte code page gives at most one unit.
  wchar_t wide[kMaxAnsiText];
  const int units = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide, kMaxAnsiText);
  if (units <= 0) return false;
  const int room = capacity > kMaxAnsiText * 3 ? static_cast<int>(kMaxAnsiText * 3) : static_cast<int>(capacity);
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, room, nullptr, nullptr);
  if (bytes <= 0) return false;
  *written = static_cast<std::size_t>(bytes);
  return true;
}

}  // namespace tandrel::platform
