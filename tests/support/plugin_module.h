// Loads the built plug-in module with dlopen and resolves its ten entry
// points, as a host does.
#pragma once

#include <string>

#include "TandrelPlugIn.h"

namespace tandrel::test {

class PluginModule {
 public:
  // Loads the module at path (default: the one this build produced).
  explicit PluginModule(const std::string& path = DefaultPath());
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  static std::string DefaultPath();
  // Empty when every entry point was found; otherwise what went wrong.
  const std::string& error() const { return error_; }

  BRW_InitPlugInDLL_fn InitPlugInDLL = nullptr;
  BRW_ClosePlugInDLL_fn ClosePlugInDLL = nullptr;
  BRW_GetPlugInInfo_fn GetPlugInInfo = nullptr;
  BRW_GetPlugInSupportInfo_fn GetPlugInSupportInfo = nullptr;
  BRW_DisplayAboutDlg_fn DisplayAboutDlg = nullptr;
  BRW_DisplayAdvancedConfigDlg_fn DisplayAdvancedConfigDlg = nullptr;
  BRW_GetFormatInfo_fn GetFormatInfo = nullptr;
  BRW_InitStream_fn InitStream = nullptr;
  BRW_WriteBuffer_fn WriteBuffer = nullptr;
  BRW_CloseStream_fn CloseStream = nullptr;

 private:
  template <typename Fn>
  void Resolve(const char* name, Fn* fn);

  void* handle_ = nullptr;
  std::string error_;
};

// The module shared by all tests of one test program.
PluginModule& Plugin();

}  // namespace tandrel::test
