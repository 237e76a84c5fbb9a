// Pieces the commands share: loading the plug-in and reporting errors.
#pragma once

#include <memory>
#include <string>

#include "commands.h"
#include "plugin_module.h"

namespace tandrel::host {

// Prints "error: TEXT." on standard error.
void PrintError(const std::string& text);

// Loads the plug-in named by the options (or the default one); prints the
// error and returns null when it cannot be loaded.
std::unique_ptr<PluginModule> LoadPluginOrReport(const CommonOptions& options);

// Loads the plug-in and checks the preset; null (error printed) on failure,
// with *exitStatus set: a preset the plug-in lacks is a wrong use (2).
std::unique_ptr<PluginModule> LoadPluginForPreset(const CommonOptions& options, int preset, int* exitStatus);

// "tandrel-host VERSION" and the versions of the libraries it runs on, one a line.
std::string VersionText();

// Whether progress bars are drawn: a terminal and not quiet.
bool ShowBars(const CommonOptions& options);

}  // namespace tandrel::host
