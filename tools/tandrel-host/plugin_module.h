// The plug-in as a host sees it: a module loaded at run time whose ten BRW_
// entry points are resolved by name. Nothing else of the plug-in is used.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"

namespace tandrel::host {

// The ten entry points, resolved from one loaded module.
struct PluginEntryPoints {
  BRW_InitPlugInDLL_fn initPlugIn = nullptr;
  BRW_ClosePlugInDLL_fn closePlugIn = nullptr;
  BRW_GetPlugInInfo_fn getPlugInInfo = nullptr;
  BRW_GetPlugInSupportInfo_fn getPlugInSupportInfo = nullptr;
  BRW_DisplayAboutDlg_fn displayAboutDlg = nullptr;
  BRW_DisplayAdvancedConfigDlg_fn displayAdvancedConfigDlg = nullptr;
  BRW_GetFormatInfo_fn getFormatInfo = nullptr;
  BRW_InitStream_fn initStream = nullptr;
  BRW_WriteBuffer_fn writeBuffer = nullptr;
  BRW_CloseStream_fn closeStream = nullptr;
};

// One loaded plug-in module. Loading calls BRW_InitPlugInDLL; destruction
// calls BRW_ClosePlugInDLL and unloads the module. Every open stream must be
// closed before the module is destroyed.
class PluginModule {
 public:
  // Loads the module at path and resolves every entry point. On failure
  // returns null and sets *error to one sentence naming the path and cause.
  static std::unique_ptr<PluginModule> Load(const std::string& path, std::string* error);

  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  const std::string& path() const { return path_; }
  const PluginEntryPoints& api() const { return api_; }

  // The identity record as the plug-in fills it.
  PlugInInfo Identity() const;

  // The preset table: every index from 0 for which BRW_GetFormatInfo answers,
  // up to the count the identity record reports.
  std::vector<FormatInfo> Presets() const;

 private:
  PluginModule(void* handle, std::string path, const PluginEntryPoints& api);

  void* handle_;
  std::string path_;
  PluginEntryPoints api_;
};

// Where the plug-in is looked for when no --plugin is given: beside the
// executable first, then where the build put it. Returns the first that
// exists, or the build location when none does.
std::string DefaultPluginPath();

}  // namespace tandrel::host
