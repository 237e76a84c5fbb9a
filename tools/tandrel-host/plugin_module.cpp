/*
 * Loads the plug-in's shared library, looks up its entry points by name and wraps them in an
 * object whose lifetime brackets the plug-in's own start and close calls. The platform differences
 * end at four small helpers and a module name; the code after them is common. Load runs the
 * plug-in's start call only once the whole table is resolved, and the destructor undoes the steps
 * in reverse.
 */
#include "plugin_module.h"

#include <sys/stat.h>

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace tandrel::host {
namespace {

#ifdef _WIN32
constexpr const char kModuleFileName[] = "TandrelPlugIn.dll";

void* OpenModule(const std::string& path, std::string* cause) {
  HMODULE module = ::LoadLibraryA(path.c_str());
  // The error code belongs to the thread's last Windows call, so it is read at once.
  if (module == nullptr) *cause = "Windows error " + std::to_string(::GetLastError());
  return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module) { ::FreeLibrary(static_cast<HMODULE>(module)); }

std::string ExecutableDirectory() {
  char buffer[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A result equal to the buffer size means that the path was cut off, so it counts as unknown.
  if (length == 0 || length == MAX_PATH) return {};
  std::string path(buffer, length);
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
#else
constexpr const char kModuleFileName[] = "libTandrelPlugIn.so";

void* OpenModule(const std::string& path, std::string* cause) {
  // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps the
  // module's symbols out of the lookup of libraries loaded afterwards.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* message = ::dlerror();
    *cause = message != nullptr ? message : "unknown loader error";
  }
  return module;
}

void* FindSymbol(void* module, const char* name) { return ::dlsym(module, name); }

void CloseModule(void* module) { ::dlclose(module); }

std::string ExecutableDirectory() {
  char buffer[4096];
  // readlink adds no terminating null, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(length));
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
#endif

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

template <typename Fn>
bool Resolve(void* module, const char* name, Fn* fn, std::string* missing) {
  *fn = reinterpret_cast<Fn>(FindSymbol(module, name));
  if (*fn == nullptr) *missing = name;
  return *fn != nullptr;
}

// The chain stops at the first name not found, which is the one left in *missing. On success no
// pointer is null, so callers need not test them.
bool ResolveAll(void* module, PluginEntryPoints* api, std::string* missing) {
  return Resolve(module, "BRW_InitPlugInDLL", &api->initPlugIn, missing) &&
         Resolve(module, "BRW_ClosePlugInDLL", &api->closePlugIn, missing) &&
         Resolve(module, "BRW_GetPlugInInfo", &api->getPlugInInfo, missing) &&
         Resolve(module, "BRW_GetPlugInSupportInfo", &api->getPlugInSupportInfo, missing) &&
         Resolve(module, "BRW_DisplayAboutDlg", &api->displayAboutDlg, missing) &&
         Resolve(module, "BRW_DisplayAdvancedConfigDlg", &api->displayAdvancedConfigDlg, missing) &&
         Resolve(module, "BRW_GetFormatInfo", &api->getFormatInfo, missing) &&
         Resolve(module, "BRW_InitStream", &api->initStream, missing) &&
         Resolve(module, "BRW_WriteBuffer", &api->writeBuffer, missing) &&
         Resolve(module, "BRW_CloseStream", &api->closeStream, missing);
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string* error) {
  // Tested before the loader is tried, so that a wrong path gets advice instead of a loader
  // message.
  if (!FileExists(path)) {
    *error = "cannot load the plug-in '" + path +
             "': no such file (build the project, or give its path with --plugin PATH)";
    return nullptr;
  }
  std::string cause;
  void* handle = OpenModule(path, &cause);
  if (handle == nullptr) {
    *error = "cannot load the plug-in '" + path + "': " + cause;
    return nullptr;
  }
  PluginEntryPoints api;
  std::string missing;
  if (!ResolveAll(handle, &api, &missing)) {
    // No PluginModule owns the handle yet. The plug-in's close call is left out because its start
    // call has not run.
    CloseModule(handle);
    *error = "the plug-in '" + path + "' has no entry point " + missing +
             ", so it is not a complete Tandrel plug-in (rebuild it, or give another with --plugin PATH)";
    return nullptr;
  }
  api.initPlugIn();
  return std::unique_ptr<PluginModule>(new PluginModule(handle, path, api));
}

PluginModule::PluginModule(void* handle, std::string path, const PluginEntryPoints& api)
    : handle_(handle), path_(std::move(path)), api_(api) {}

PluginModule::~PluginModule() {
  // The plug-in must close while its code is still mapped; after CloseModule the pointers in api_
  // lead nowhere.
  api_.closePlugIn();
  CloseModule(handle_);
}

PlugInInfo PluginModule::Identity() const {
  // Zeroed first, so a field the plug-in leaves alone reads as zero; a formatCount of 0 gives an
  // empty preset list.
  PlugInInfo info{};
  api_.getPlugInInfo(0, &info);
  return info;
}

std::vector<FormatInfo> PluginModule::Presets() const {
  std::vector<FormatInfo> presets;
  const int32_t count = Identity().formatCount;
  for (int32_t index = 0; index < count; ++index) {
    FormatInfo format{};
    // Stopping at the first refusal, not skipping it, keeps each position in the vector equal to
    // the plug-in's preset index.
    if (api_.getFormatInfo(0, index, &format) != BRW_DONE) break;
    // The text fields come from the plug-in, so they are terminated here whatever it wrote.
    format.description[sizeof format.description - 1] = '\0';
    format.extension[sizeof format.extension - 1] = '\0';
    presets.push_back(format);
  }
  return presets;
}

std::string DefaultPluginPath() {
  const std::string besideExecutable = ExecutableDirectory();
  if (!besideExecutable.empty()) {
    const std::string candidate = besideExecutable + "/" + kModuleFileName;
    if (FileExists(candidate)) return candidate;
  }
  // Returned without a test for existence; Load reports a missing file.
  return TANDREL_DEFAULT_PLUGIN;
}

}  // namespace tandrel::host
