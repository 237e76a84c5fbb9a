#include "support/plugin_module.h"

#include <dlfcn.h>

namespace tandrel::test {

PluginModule::PluginModule(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    error_ = std::string("cannot load ") + path + ": " + dlerror();
    return;
  }
  Resolve("BRW_InitPlugInDLL", &InitPlugInDLL);
  Resolve("BRW_ClosePlugInDLL", &ClosePlugInDLL);
  Resolve("BRW_GetPlugInInfo", &GetPlugInInfo);
  Resolve("BRW_GetPlugInSupportInfo", &GetPlugInSupportInfo);
  Resolve("BRW_DisplayAboutDlg", &DisplayAboutDlg);
  Resolve("BRW_DisplayAdvancedConfigDlg", &DisplayAdvancedConfigDlg);
  Resolve("BRW_GetFormatInfo", &GetFormatInfo);
  Resolve("BRW_InitStream", &InitStream);
  Resolve("BRW_WriteBuffer", &WriteBuffer);
  Resolve("BRW_CloseStream", &CloseStream);
}

PluginModule::~PluginModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string PluginModule::DefaultPath() { return TANDREL_PLUGIN_PATH; }

template <typename Fn>
void PluginModule::Resolve(const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(dlsym(handle_, name));
  if (*fn == nullptr) error_ += std::string("missing entry point ") + name + "; ";
}

PluginModule& Plugin() {
  static PluginModule module;
  return module;
}

}  // namespace tandrel::test
