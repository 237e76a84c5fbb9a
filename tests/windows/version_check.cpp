// SPDX-License-Identifier: BSD-3-Clause
// Reads the DLL's VERSIONINFO back the way Windows' file properties and
// hosts do, and compares it with the project version the build was made from.
#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "release_checks.h"
#include "tandrel_version.h"

namespace tandrel::wintest {
namespace {

// Checks the version resource of a DLL file without running the DLL. CheckVersionResource copies
// the resource into a buffer, in which CheckFixedInfo and CheckStrings then look up blocks; the
// pointers VerQueryValueA hands back lead into that buffer, so it must outlive their use. Results
// go through Check, and where a block is missing the function returns early, since the next lines
// would read through its pointer. The string lookups need the listed language and code page first,
// as these form part of their path.
struct Translation {
  WORD language;
  WORD codePage;
};

// The string value name of the block for translation, "" when it is missing.
std::string StringValue(const std::vector<char>& info, const Translation& translation, const char* name) {
  char path[128];
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation.language,
                translation.codePage, name);
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(info.data(), path, &value, &length) || value == nullptr || length == 0) return "";
  return static_cast<const char*>(value);
}

void CheckFixedInfo(const std::vector<char>& info) {
  void* value = nullptr;
  UINT length = 0;
  const bool found =
      ::VerQueryValueA(info.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO);
  Check(found, "version: the fixed file information is there");
  if (!found) return;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  const DWORD major = TANDREL_VERSION_MAJOR, minor = TANDREL_VERSION_MINOR, patch = TANDREL_VERSION_PATCH;
  // Each DWORD packs two 16-bit numbers: version 1.2.3 becomes ms 0x00010002 and ls 0x00030000,
  // the fourth number being 0.
  const DWORD ms = (major << 16) | minor, ls = patch << 16;
  Check(fixed->dwSignature == 0xFEEF04BD, "version: fixed information signature");
  Check(fixed->dwFileVersionMS == ms && fixed->dwFileVersionLS == ls,
        "version: numeric file version " TANDREL_VERSION ".0");
  Check(fixed->dwProductVersionMS == ms && fixed->dwProductVersionLS == ls,
        "version: numeric product version " TANDREL_VERSION ".0");
  Check(fixed->dwFileType == VFT_DLL, "version: the file type is a DLL");
}

void CheckStrings(const std::vector<char>& info) {
  void* value = nullptr;
  UINT length = 0;
  const bool found = ::VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &length) &&
                     length >= sizeof(Translation);
  Check(found, "version: a translation is listed");
  if (!found) return;
  // The list may hold several pairs; the first alone is used.
  const Translation translation = *static_cast<const Translation*>(value);
  Check(StringValue(info, translation, "FileVersion") == TANDREL_VERSION,
        "version: FileVersion " TANDREL_VERSION);
  Check(StringValue(info, translation, "ProductVersion") == TANDREL_VERSION,
        "version: ProductVersion " TANDREL_VERSION);
  // The file's name stands in all three name fields, as the host's users
  // see it in the file's properties.
  for (const char* field : {"OriginalFilename", "ProductName", "FileDescription"}) {
    const std::string value = StringValue(info, translation, field);
    // The value found goes into the message, so a FAIL line shows what stood there instead.
    Check(value == "TandrelPlugIn.dll",
          std::string("version: ") + field + " TandrelPlugIn.dll (\"" + value + "\")");
  }
}

}  // namespace

void CheckVersionResource(const std::string& dllPath) {
  DWORD ignored = 0;
  // The size is also 0 when the file cannot be found, so a wrong path fails the first check.
  const DWORD size = ::GetFileVersionInfoSizeA(dllPath.c_str(), &ignored);
  Check(size > 0, "version: " + dllPath + " has a version resource");
  if (size == 0) return;
  std::vector<char> info(size);
  const bool read = ::GetFileVersionInfoA(dllPath.c_str(), 0, size, info.data()) != 0;
  Check(read, "version: GetFileVersionInfoA reads it");
  if (!read) return;
  CheckFixedInfo(info);
  CheckStrings(info);
}

}  // namespace tandrel::wintest
