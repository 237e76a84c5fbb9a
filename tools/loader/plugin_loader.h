/* SPDX-License-Identifier: BSD-3-Clause */
// Loads a plug-in module at run time and resolves every entry point of the
// host contract by name, as a host does: dlopen/dlsym on POSIX systems,
// LoadLibraryA/GetProcAddress on Windows. The one loader of tandrel-host, the
// tests, the benchmark tools and the Windows test host.
#pragma once

#include <memory>
#include <string>

#include "TandrelPlugIn.h"

namespace tandrel::loader {

// One pointer per entry point of BRW_ENTRY_POINTS, named as in the table
// (InitStream for BRW_InitStream, ...).
struct EntryPoints {
#define TANDREL_LOADER_FIELD(name, result, params) BRW_##name##_fn name = nullptr;
  BRW_ENTRY_POINTS(TANDREL_LOADER_FIELD)
#undef TANDREL_LOADER_FIELD
};

// Why a module could not be loaded.
struct LoadFailure {
  // The system's own message when the module could not be opened; empty
  // when it was opened but lacks an entry point.
  std::string systemMessage;
  // The first entry point of the table that the module does not export, or
  // null when the module could not be opened at all.
  const char* missingEntryPoint = nullptr;

  // One sentence naming the path and the cause.
  std::string Describe(const std::string& path) const;
};

// A loaded module and its resolved entry points. The loader calls none of
// them; the module is unloaded when this is destroyed.
class Module {
 public:
  // Opens the module at path and resolves every entry point. Returns null on
  // failure and, when failure is given, says why there.
  static std::unique_ptr<Module> Open(const std::string& path, LoadFailure* failure);

  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const { return path_; }
  const EntryPoints& entryPoints() const { return entryPoints_; }

  // Unloads the module now; true when the system reported success. The
  // entry points must not be called afterwards. Later calls return true.
  bool Unload();

 private:
  Module(void* handle, std::string path, const EntryPoints& entryPoints);

  void* handle_;
  std::string path_;
  EntryPoints entryPoints_;
};

// The module's file name on this system: libTandrelPlugIn.so or
// TandrelPlugIn.dll.
const char* ModuleFileName();

}  // namespace tandrel::loader
