// SPDX-License-Identifier: BSD-3-Clause
#include "support/plugin_module.h"

namespace tandrel::test {

// Opens the module during construction and copies its entry points into the base class, so callers
// invoke them directly; a failed load leaves module_ empty and error_ describing why.
PluginModule::PluginModule(const std::string& path) {
  loader::LoadFailure failure;
  module_ = loader::Module::Open(path, &failure);
  if (!module_) {
    error_ = failure.Describe(path);
    return;
  }
  static_cast<loader::EntryPoints&>(*this) = module_->entryPoints();
}

PluginModule::~PluginModule() = default;

std::string PluginModule::DefaultPath() { return TANDREL_PLUGIN_PATH; }

PluginModule& Plugin() {
  static PluginModule module;
  return module;
}

}  // namespace tandrel::test
