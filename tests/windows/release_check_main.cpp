// SPDX-License-Identifier: BSD-3-Clause
// tandrel-win-release-check.exe: runs one group of the release checks
// against a DLL under Wine (see release_checks.h).
//
//   tandrel-win-release-check.exe version DLL_PATH
//   tandrel-win-release-check.exe dialogs DLL_PATH [MARKER_DIR]   (needs a display)
//   tandrel-win-release-check.exe ansi-path DLL_PATH OUTPUT_DIR
//
// Exit status 0 when every check passed.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "plugin_loader.h"
#include "release_checks.h"

namespace {

// Picks one check group from the command line and runs it against the DLL. The version group reads
// the file and ends before any loading; the other two open the DLL as a module and pass its entry
// points to the group's function. Results gather in the counter behind FailureCount, which Finish
// turns into exit status 0 or 1, while 2 marks a bad command line or code page.
constexpr UINT kExpectedCodePage = 1252;

int Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s version DLL_PATH\n"
               "       %s dialogs DLL_PATH [MARKER_DIR]\n"
               "       %s ansi-path DLL_PATH OUTPUT_DIR\n",
               self, self, self);
  return 2;
}

int Finish() {
  const int failures = tandrel::wintest::FailureCount();
  std::printf("%s: %d failure(s)\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage(argv[0]);
  const std::string group = argv[1];
  const std::string dllPath = argv[2];
  if (group == "version" && argc == 3) {
    tandrel::wintest::CheckVersionResource(dllPath);
    return Finish();
  }
  const bool dialogs = group == "dialogs" && (argc == 3 || argc == 4);
  const bool ansiPath = group == "ansi-path" && argc == 4;
  if (!dialogs && !ansiPath) return Usage(argv[0]);
  // The output name is given as Windows-1252 bytes, which another ANSI code page would read as
  // different characters, so this stops before the DLL is opened.
  if (ansiPath && ::GetACP() != kExpectedCodePage) {
    std::fprintf(stderr,
                 "error: the ANSI code page is %u, not Windows-1252: run Wine with LANG=en_US.UTF-8\n",
                 ::GetACP());
    return 2;
  }
  tandrel::loader::LoadFailure failure;
  std::unique_ptr<tandrel::loader::Module> module = tandrel::loader::Module::Open(dllPath, &failure);
  if (!module) {
    std::fprintf(stderr, "error: %s\n", failure.Describe(dllPath).c_str());
    return 1;
  }
  if (dialogs) {
    tandrel::wintest::CheckMessageBoxes(module->entryPoints(), argc == 4 ? argv[3] : "");
  } else {
    tandrel::wintest::EncodeToAnsiPath(module->entryPoints(), argv[3]);
  }
  // The module goes before the verdict is printed, so a crash while it is released cannot follow a
  // PASSED line.
  module.reset();
  return Finish();
}
