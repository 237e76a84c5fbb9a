/* SPDX-License-Identifier: BSD-3-Clause */
// The four commands of tandrel-host. Each returns the program's exit status:
// 0 when everything was done, 1 when something failed, 2 for a wrong use of
// the command line, 128 + the signal's number when stopped by one (130 for
// Ctrl-C).
#pragma once

#include <string>
#include <vector>

#include "track_encoder.h"
#include "track_tags.h"

namespace tandrel::host {

struct CommonOptions {
  std::string pluginPath;  // empty: the default
  bool quiet = false;
};

struct EncodeOptions {
  CommonOptions common;
  std::string input;   // "-": standard input
  std::string output;  // empty: INPUT with the extension .ogg; "-": standard output
  bool outputFromPosition = false;      // OUTPUT was the second name, not -o
  std::vector<std::string> extraFiles;  // names after INPUT and OUTPUT (refused)
  TagOverrides tags;
  EncodeSettings settings;
};

struct BatchOptions {
  CommonOptions common;
  std::vector<std::string> inputs;     // files and folders
  std::vector<std::string> nameLists;  // --files-from: more of them, one a line ("-": standard input)
  bool nulSeparated = false;           // the lists' names end in NUL bytes, not line feeds
  bool update = false;                 // pass over tracks whose output is newer than their input
  std::string outputDirectory;
  int jobs = 0;  // 0: one per core
  TagOverrides tags;
  EncodeSettings settings;
};

struct DemoOptions {
  CommonOptions common;
  std::string program = "tandrel-host";  // as the user started it, for the closing hint
  std::string output;
  EncodeSettings settings;
};

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char kDefaultDemoOutput[] = "tandrel-demo.ogg";

int RunInfo(const CommonOptions& options);
int RunEncode(const EncodeOptions& options);
int RunBatch(const BatchOptions& options);
int RunDemo(const DemoOptions& options);

}  // namespace tandrel::host
