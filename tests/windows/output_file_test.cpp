// SPDX-License-Identifier: BSD-3-Clause
// The Win32 platform layer's output file, as the DLLs' compiler builds it:
// a page written at its offset, also past 4 GiB (the high half of the
// offset), the file cut back, and a close that the system refuses reported.
// Run under Wine by scripts/test-windows in a directory of its own (the
// file past 4 GiB is sparse there); exit status 0 when every case holds.
//
//   tandrel-win-output-file-test.exe DIRECTORY
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

int failures = 0;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::printf("FAILED: %s\n", what);
  ++failures;
}

std::int64_t SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The count bytes at offset of the file at path, or "" when they cannot be read.
std::string BytesAt(const std::string& path, std::uint64_t offset, DWORD count) {
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "";
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  std::string bytes(count, '\0');
  DWORD got = 0;
  const bool read = ::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) != 0 &&
                    ::ReadFile(handle, &bytes[0], count, &got, nullptr) != 0 && got == count;
  ::CloseHandle(handle);
  return read ? bytes : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  namespace platform = tandrel::platform;
  const std::string path = std::string(argv[1]) + "\\output-file-test.ogg";
  ::DeleteFileA(path.c_str());
  const std::uint64_t beyond4GiB = (std::uint64_t{1} << 32) + 6;  // past 4 GiB, the low half 6

  const platform::FileHandle file = platform::CreateNewFile(platform::SystemPath(path.c_str()));
  Check(file != platform::kNoFile, "the file is created");
  if (file == platform::kNoFile) return 1;
  Check(platform::WriteAt(file, 0, "OggS", 4), "a write at offset 0 is taken whole");
  Check(platform::WriteAt(file, 2, "gg", 2), "a write at offset 2 is taken whole");
  Check(platform::WriteAt(file, beyond4GiB, "page", 4), "a write past 4 GiB is taken whole");
  Check(SizeOf(path) == static_cast<std::int64_t>(beyond4GiB + 4), "the write past 4 GiB lands at its offset");
  Check(BytesAt(path, beyond4GiB, 4) == "page", "the bytes past 4 GiB are the page's");
  Check(BytesAt(path, 0, 4) == "Oggg", "each write lands at its own offset");
  Check(platform::CutFileTo(file, 3), "the file is cut");
  Check(SizeOf(path) == 3, "the cut leaves 3 bytes");
  Check(platform::WriteAt(file, 3, "S", 1), "a write after the cut is taken whole");
  Check(BytesAt(path, 0, 4) == "OggS" && SizeOf(path) == 4, "the write after the cut follows the 3 bytes");
  Check(platform::CloseFile(file), "the close succeeds");
  // The handle is closed now: the system refuses a second close, and that
  // must be said.
  Check(!platform::CloseFile(file), "a close the system refuses is reported");
  ::DeleteFileA(path.c_str());
  std::printf("%s: the output file (%d failure(s))\n", failures == 0 ? "ok" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
