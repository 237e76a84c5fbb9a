// SPDX-License-Identifier: BSD-3-Clause
#include "command_support.h"

#include <CLI/Version.hpp>
#include <sndfile.h>
#include <soxr.h>

#include <cstdio>

#include "interrupt.h"
#include "output_path.h"
#include "tandrel_version.h"
#include "track_report.h"

namespace tandrel::host {

void PrintError(const std::string& text) { std::fprintf(stderr, "error: %s.\n", text.c_str()); }

void PrintNote(const CommonOptions& options, const std::string& text) {
  if (!options.quiet) std::fprintf(stderr, "note: %s.\n", text.c_str());
}

std::unique_ptr<PluginModule> LoadPluginOrReport(const CommonOptions& options) {
  const std::string path = options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
  std::string error;
  std::unique_ptr<PluginModule> plugin = PluginModule::Load(path, &error);
  if (!plugin) PrintError(error);
  return plugin;
}

std::unique_ptr<PluginModule> LoadPluginForPreset(const CommonOptions& options, int preset, int* exitStatus) {
  *exitStatus = kExitFailure;
  std::unique_ptr<PluginModule> plugin = LoadPluginOrReport(options);
  if (!plugin) return nullptr;
  const std::string problem = plugin->CheckPreset(preset);
  if (!problem.empty()) {
    PrintError(problem);
    *exitStatus = kExitUsage;
    return nullptr;
  }
  return plugin;
}

std::string MakeOutputDirectory(const CommonOptions& options, const std::string& directory) {
  bool created = false;
  const std::string problem = CreateDirectories(directory, &created);
  if (created) PrintNote(options, "created the directory '" + directory + "'");
  return problem;
}

std::string VersionText() {
  // The encoding itself is done by the plug-in, with whatever Vorbis
  // library it carries; the program reads, converts and drives it.
  return std::string("tandrel-host ") + TANDREL_VERSION + "\nreading with " + sf_version_string() +
         "\nconverting rates with " + soxr_version() + "\ncommand line by CLI11 " + CLI11_VERSION +
         "\nloads the plug-in " + DefaultPluginPath() + " (unless --plugin names another)";
}

bool ShowBars(const CommonOptions& options) {
  return !options.quiet && ProgressBoard::StandardErrorIsTerminal();
}

CommonOptions OptionsForOutput(const CommonOptions& options, const std::string& output) {
  CommonOptions adjusted = options;
  if (output == kStandardStream) adjusted.quiet = true;
  return adjusted;
}

int RunOneTrack(const CommonOptions& options, const std::string& output, int preset, const TrackJob& encode) {
  const CommonOptions common = OptionsForOutput(options, output);
  int failure = kExitFailure;
  std::unique_ptr<PluginModule> plugin = LoadPluginForPreset(common, preset, &failure);
  if (!plugin) return failure;
  ProgressBoard board(ShowBars(common), !common.quiet, 1);
  const TrackOutcome outcome = encode(*plugin, &board);
  board.Stop();
  switch (outcome.status) {
    case TrackOutcome::Status::kDone:
      if (!common.quiet) std::printf("%s\n", SummaryLine(output, outcome).c_str());
      return kExitSuccess;
    case TrackOutcome::Status::kInterrupted:
      PrintError(outcome.error);
      return InterruptedExitStatus();
    case TrackOutcome::Status::kFailed:
      break;
  }
  PrintError(outcome.error);
  return kExitFailure;
}

}  // namespace tandrel::host
