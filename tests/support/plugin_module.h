/* SPDX-License-Identifier: BSD-3-Clause */
// Loads the built plug-in module with the project's loader and resolves its
// ten entry points, as a host does. The entry points are members named as in
// the header's table: Plugin().InitStream(...) calls BRW_InitStream.
#pragma once

#include <memory>
#include <string>

#include "TandrelPlugIn.h"
#include "plugin_loader.h"

namespace tandrel::test {

class PluginModule : public loader::EntryPoints {
 public:
  // Loads the module at path (default: the one this build produced).
  explicit PluginModule(const std::string& path = DefaultPath());
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  static std::string DefaultPath();
  // Empty when every entry point was found; otherwise what went wrong.
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<loader::Module> module_;
  std::string error_;
};

// The module shared by all tests of one test program.
PluginModule& Plugin();

}  // namespace tandrel::test
