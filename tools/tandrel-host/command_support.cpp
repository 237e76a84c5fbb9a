/*
 * Loads the plug-in for a command and prints what went wrong, so that a caller given null has only
 * to return an exit status. The preset check builds on the plain load, because it needs a loaded
 * plug-in to ask. PrintError adds the full stop, so texts come without one.
 */
#include "command_support.h"

#include <sndfile.h>
#include <vorbis/codec.h>

#include <cstdio>

#include "progress_board.h"
#include "tandrel_version.h"
#include "track_encoder.h"

namespace tandrel::host {

void PrintError(const std::string& text) { std::fprintf(stderr, "error: %s.\n", text.c_str()); }

std::unique_ptr<PluginModule> LoadPluginOrReport(const CommonOptions& options) {
  const std::string path = options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
  std::string error;
  std::unique_ptr<PluginModule> plugin = PluginModule::Load(path, &error);
  if (!plugin) PrintError(error);
  return plugin;
}

// *exitStatus is still kExitFailure after a success, so it has a meaning only when null is
// returned.
std::unique_ptr<PluginModule> LoadPluginForPreset(const CommonOptions& options, int preset, int* exitStatus) {
  *exitStatus = kExitFailure;
  std::unique_ptr<PluginModule> plugin = LoadPluginOrReport(options);
  if (!plugin) return nullptr;
  const std::string problem = CheckPreset(*plugin, preset);
  if (!problem.empty()) {
    PrintError(problem);
    *exitStatus = kExitUsage;
    return nullptr;
  }
  return plugin;
}

std::string VersionText() {
  return std::string("tandrel-host ") + TANDREL_VERSION + "\nencoding with " + vorbis_version_string() +
         "\nreading with " + sf_version_string();
}

bool ShowBars(const CommonOptions& options) {
  return !options.quiet && ProgressBoard::StandardErrorIsTerminal();
}

}  // namespace tandrel::host
