// SPDX-License-Identifier: BSD-3-Clause
// Win32 side of the platform layer: the system's own message box, file
// deletion, string functions and code-page conversion.
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/platform.h"

namespace tandrel::platform {
namespace {

UINT MessageBoxStyle(MessageStyle style) {
  return style == MessageStyle::kInformation ? MB_ICONINFORMATION : MB_OK;
}

// The names that Windows takes for a device in any directory, whatever the
// extension and case, with trailing spaces or dots: "aux.ogg", "COM1 .x",
// "con..." all name a device. The superscript digits are Windows-1252.
constexpr const char* kDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1",    "COM2",    "COM3",    "COM4",
    "COM5", "COM6", "COM7", "COM8", "COM9",   "COM\xB9", "COM\xB2", "COM\xB3", "LPT1",    "LPT2",
    "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8",    "LPT9",    "LPT\xB9", "LPT\xB2", "LPT\xB3",
};

// The last part of path up to its first dot or colon, without trailing spaces.
std::string_view DeviceStem(const char* path) {
  const char* name =
      std::isalpha(static_cast<unsigned char>(path[0])) != 0 && path[1] == ':' ? path + 2 : path;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  std::size_t length = std::strcspn(name, ".:");
  while (length > 0 && name[length - 1] == ' ') --length;
  return std::string_view(name, length);
}

bool NamesDosDevice(const char* path) {
  const std::string_view stem = DeviceStem(path);
  for (const char* device : kDeviceNames) {
    if (stem.size() == std::strlen(device) && _strnicmp(stem.data(), device, stem.size()) == 0) return true;
  }
  return false;
}

bool IsSlash(char c) { return c == '\\' || c == '/'; }

// "\\.\" and "\\?\" open the system's object namespace (pipes, volumes,
// disks), in any mix of slashes ("//./", "\\?/"): Windows reads a forward
// slash there as a backslash. "\??\" is the same namespace by its own
// name. Of it only a drive path ("\\?\C:\...") or a share
// ("\\?\UNC\server\share\...") names a file.
bool NamesDeviceNamespace(const char* path) {
  const bool win32Namespace =
      IsSlash(path[0]) && IsSlash(path[1]) && (path[2] == '.' || path[2] == '?') && IsSlash(path[3]);
  const bool ntNamespace = std::strncmp(path, "\\??\\", 4) == 0;
  if (!win32Namespace && !ntNamespace) return false;
  const char* rest = path + 4;
  const bool drive = std::isalpha(static_cast<unsigned char>(rest[0])) != 0 && rest[1] == ':' && IsSlash(rest[2]);
  const bool share = _strnicmp(rest, "UNC", 3) == 0 && IsSlash(rest[3]);
  return !drive && !share;
}

// The answer of a look-up for a name that is not there. Any other failure
// (a file whose deletion is pending answers "access denied") is not nothing.
bool NoName(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

enum class Standing { kNothing, kDiskFile, kOther };

// What the system says stands at path: opened with no access rights (no
// data is read or written, and a link is looked at, not followed).
Standing WhatStandsAt(const char* path) {
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return NoName(::GetLastError()) ? Standing::kNothing : Standing::kOther;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Standing::kOther;
  HANDLE handle =
      ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Standing::kOther;
  const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
  ::CloseHandle(handle);
  return disk ? Standing::kDiskFile : Standing::kOther;
}

// Whether another handle has the file open: an open that asks to delete it
// and shares nothing then fails. Such a file is left as it is rather than
// marked for a deletion that would wait for the other handle.
bool HeldOpenElsewhere(const char* path) {
  HANDLE handle =
      ::CreateFileA(path, DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

bool ClearPathForNewFile(const char* path) {
  // A device name is never checked against the disk: opening it, even
  // without access rights, reaches the device.
  if (NamesDosDevice(path) || NamesDeviceNamespace(path)) return false;
  switch (WhatStandsAt(path)) {
    case Standing::kNothing:
      return true;
    case Standing::kOther:
      return false;
    case Standing::kDiskFile:
      break;
  }
  if (HeldOpenElsewhere(path)) return false;
  (void)::DeleteFileA(path);
  // A file held open elsewhere with delete sharing is only marked for
  // deletion: a new file written now would vanish with the other handle.
  // (Also where it was opened since the look above, or cannot be deleted.)
  return ::GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && NoName(::GetLastError());
}

FileHandle CreateNewFile(const char* path) {
  // CREATE_NEW fails on anything at the path, a link (a reparse point) too.
  // No security attributes: the handle is not inherited. The sharing is
  // that of the C runtime's fopen.
  HANDLE handle = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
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

void DeleteFileAtPath(const char* path) { (void)::DeleteFileA(path); }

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
