/* SPDX-License-Identifier: BSD-3-Clause */
// The Windows builds of the plug-in under Wine, for the fault tests: the
// DLL and its fault host (tests/windows/fault_host.cpp) of one architecture,
// run one job per Wine process with the process's file size limited from
// here. The DLLs are found under TANDREL_WINE_BUILD_DIR (scripts/test-windows
// sets it, beside WINEPREFIX); without it the Wine cases are skipped.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tandrel::test {

struct WineBuild {
  std::string arch;    // "i686" or "x86_64"
  std::string host;    // tandrel-win-fault-host.exe
  std::string dll;     // TandrelPlugIn.dll
  std::string loader;  // the Wine loader that runs host in its own process
};

// Finds the build of arch; returns why it cannot run here, or "" when it can.
std::string FindWineBuild(const std::string& arch, WineBuild* build);

// The name of a file of this system as a Windows program sees it ("Z:\...").
std::string WinePath(const std::string& unixPath);

struct WineRun {
  bool exitedNormally = false;
  int exitCode = -1;
  int signal = 0;
  std::vector<std::string> lines;  // the host's standard output and error, line by line
  bool Clean() const { return exitedNormally && exitCode == 0; }
  std::string Describe() const;
};

struct WineOptions {
  rlim_t fileSizeLimit = RLIM_INFINITY;  // SIGXFSZ is ignored: a write past it fails
  // When the host says "lift", the limit is raised to none and the host is
  // told to go on (a disk full for a while).
  bool liftOnRequest = false;
  std::string prefix;  // another WINEPREFIX than the environment's, when not empty
  // Another locale than the environment's, when not empty: LC_ALL, which
  // gives Wine its ANSI code page ("ru_RU.UTF-8": Windows-1251), found in
  // localeDir (LOCPATH) when that is not empty.
  std::string locale;
  std::string localeDir;
};

// Runs "wine HOST JOB DLL ARGS..." and waits for it. The first run in a
// prefix starts its server for good ("wineserver -p"): whoever runs these
// ends it ("wineserver -k"), as scripts/test-windows does.
WineRun RunWineHost(const WineBuild& build, const std::string& job, const std::vector<std::string>& args,
                    const WineOptions& options = {});

// Calls job(i) for every i below count, on as many threads as Wine
// processes may run at once (TANDREL_WINE_JOBS, else one per core).
void ForEachWineJob(std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace tandrel::test
