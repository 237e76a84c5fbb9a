/* SPDX-License-Identifier: BSD-3-Clause */
// The plug-in as a host sees it: a module loaded at run time whose ten BRW_
// entry points are resolved by name. Nothing else of the plug-in is used.
#pragma once

#include <memory>
#include <string>

#include "failure.h"
#include <vector>

#include "TandrelPlugIn.h"
#include "plugin_loader.h"

namespace tandrel::host {

// The entry points, resolved from one loaded module.
using PluginEntryPoints = loader::EntryPoints;

// One loaded plug-in module. Loading calls BRW_InitPlugInDLL; destruction
// calls BRW_ClosePlugInDLL and unloads the module. Every open stream must be
// closed before the module is destroyed.
class PluginModule {
 public:
  // Loads the module at path and resolves every entry point. On failure
  // returns null and sets *error, about the path and with the cause.
  static std::unique_ptr<PluginModule> Load(const std::string& path, Failure* error);

  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  const std::string& path() const { return module_->path(); }
  const PluginEntryPoints& api() const { return module_->entryPoints(); }

  // The identity record as the plug-in fills it.
  PlugInInfo Identity() const;

  // The preset table: every index from 0 for which BRW_GetFormatInfo answers,
  // up to the count the identity record reports.
  std::vector<FormatInfo> Presets() const;

  // Empty when index names one of the Presets(), else one sentence.
  std::string CheckPreset(int index) const;

 private:
  explicit PluginModule(std::unique_ptr<loader::Module> module);

  std::unique_ptr<loader::Module> module_;
};

// Where the plug-in is looked for when no --plugin is given: beside the
// executable, then where an installation puts it relative to the executable
// (the private directory ../lib/tandrel/, ../lib/<triplet>/tandrel/ for
// /usr on Debian; the build tree has a link to its module there). Returns
// the first that exists, or the installed location when none does.
std::string DefaultPluginPath();

}  // namespace tandrel::host
