// SPDX-License-Identifier: BSD-3-Clause
#include "plugin_loader.h"

#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tandrel::loader {
namespace {

#ifdef _WIN32
// Returns null on failure and only then sets the message.
void* OpenLibrary(const std::string& path, std::string* message) {
  HMODULE module = ::LoadLibraryA(path.c_str());
  if (module == nullptr)
    *message = "LoadLibraryA failed with Windows error " + std::to_string(::GetLastError());
  return reinterpret_cast<void*>(module);
}

// Through the generic function type, which GCC accepts as a cast target for
// any function pointer.
using AnyFunction = void (*)();

AnyFunction FindSymbol(void* module, const char* name) {
  return reinterpret_cast<AnyFunction>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

// FreeLibrary reports success with a nonzero value, dlclose with zero. Both versions of this
// function turn that into true.
bool CloseLibrary(void* module) { return ::FreeLibrary(static_cast<HMODULE>(module)) != 0; }
#else
void* OpenLibrary(const std::string& path, std::string* message) {
  // RTLD_NOW binds the library's undefined functions right away, so an unresolved one fails here
  // and not in the middle of a later call. RTLD_LOCAL keeps its symbols from serving libraries
  // loaded afterwards.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* text = ::dlerror();
    *message = text != nullptr ? text : "unknown dynamic loader error";
  }
  return module;
}

// dlsym answers an object pointer; POSIX guarantees that it converts to a
// function pointer of the same size.
using AnyFunction = void (*)();

AnyFunction FindSymbol(void* module, const char* name) {
  void* symbol = ::dlsym(module, name);
  AnyFunction function = nullptr;
  static_assert(sizeof symbol == sizeof function, "dlsym results convert to function pointers");
  // Copies the pointer's bytes, which avoids a direct cast between object and function pointers.
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

bool CloseLibrary(void* module) { return ::dlclose(module) == 0; }
#endif

template <typename Fn>
bool Resolve(void* module, const char* name, Fn* fn, const char** missing) {
  *fn = reinterpret_cast<Fn>(FindSymbol(module, name));
  // Keeps the first name only, which requires *missing to be null before the first lookup. The
  // name is a string literal of the loader, so it stays valid after the library is closed.
  if (*fn == nullptr && *missing == nullptr) *missing = name;
  return *fn != nullptr;
}

// Every entry point in table order; *missing names the first one not found.
bool ResolveAll(void* module, EntryPoints* entryPoints, const char** missing) {
  // In the macro the lookup stands to the left of &&, so it runs for each entry even after one has
  // failed.
  bool all = true;
#define TANDREL_LOADER_RESOLVE(name, result, params) \
  all = Resolve(module, "BRW_" #name, &entryPoints->name, missing) && all;
  BRW_ENTRY_POINTS(TANDREL_LOADER_RESOLVE)
#undef TANDREL_LOADER_RESOLVE
  return all;
}

}  // namespace

// A missing entry point means that the library did load, so it takes precedence over the system's
// message.
std::string LoadFailure::Describe(const std::string& path) const {
  if (missingEntryPoint != nullptr) return "'" + path + "' has no entry point " + missingEntryPoint;
  return "cannot load '" + path + "': " + systemMessage;
}

std::unique_ptr<Module> Module::Open(const std::string& path, LoadFailure* failure) {
  LoadFailure local;
  // Callers may pass null when they do not want the reason. The report is reset first, which
  // clears anything left from an earlier attempt.
  LoadFailure* report = failure != nullptr ? failure : &local;
  *report = LoadFailure{};
  void* handle = OpenLibrary(path, &report->systemMessage);
  if (handle == nullptr) return nullptr;
  EntryPoints entryPoints;
  // A library with an incomplete table is closed again, so Open returns either a module with every
  // entry point or null with nothing left loaded.
  if (!ResolveAll(handle, &entryPoints, &report->missingEntryPoint)) {
    CloseLibrary(handle);
    return nullptr;
  }
  return std::unique_ptr<Module>(new Module(handle, path, entryPoints));
}

Module::Module(void* handle, std::string path, const EntryPoints& entryPoints)
    : handle_(handle), path_(std::move(path)), entryPoints_(entryPoints) {}

// Discards the result of closing. A caller that needs it calls Unload beforehand, and this call
// then does nothing.
Module::~Module() { Unload(); }

bool Module::Unload() {
  if (handle_ == nullptr) return true;
  // The table is emptied before the code behind it goes away. Copies of it made earlier are not
  // reset and must not be used after this.
  entryPoints_ = EntryPoints{};
  const bool closed = CloseLibrary(handle_);
  // Cleared even if closing failed, so the library is not closed twice; a further Unload answers
  // true.
  handle_ = nullptr;
  return closed;
}

// The bare file name, without a directory, for the platform this is built for.
const char* ModuleFileName() {
#ifdef _WIN32
  return "TandrelPlugIn.dll";
#else
  return "libTandrelPlugIn.so";
#endif
}

}  // namespace tandrel::loader
