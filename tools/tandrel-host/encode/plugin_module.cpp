// SPDX-License-Identifier: BSD-3-Clause
#include "encode/plugin_module.h"

#include <sys/stat.h>

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tandrel::host {
namespace {

#ifdef _WIN32
std::string ExecutableDirectory() {
  char buffer[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A return equal to the buffer size means the path was cut short, so it counts as unknown.
  if (length == 0 || length == MAX_PATH) return {};
  std::string path(buffer, length);
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
#else
std::string ExecutableDirectory() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  // readlink writes no terminating zero, so the length it returned has to bound the text.
  std::string path(buffer, static_cast<std::size_t>(length));
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
#endif

// stat follows links, so a link whose target is gone counts as absent.
bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, Failure* error) {
  // Checked before opening, so that a missing file gets its own words and advice rather than the
  // loader's.
  if (!FileExists(path)) {
    *error = MakeFailure(FailureKind::kLoadPlugin, path, 0, "no such file");
    // RenderFailure shows a reason only when there is no system cause, hence the 0 passed above.
    error->reason = "build the project, or give its path with --plugin PATH";
    return nullptr;
  }
  loader::LoadFailure failure;
  std::unique_ptr<loader::Module> module = loader::Module::Open(path, &failure);
  if (!module) {
    *error = MakeFailure(FailureKind::kUnusablePlugin, path, 0, failure.Describe(path));
    error->reason = "rebuild it, or give another with --plugin PATH";
    return nullptr;
  }
  // Reached only with an open module, so each InitPlugInDLL is matched by the ClosePlugInDLL in
  // the destructor.
  module->entryPoints().InitPlugInDLL();
  return std::unique_ptr<PluginModule>(new PluginModule(std::move(module)));
}

PluginModule::PluginModule(std::unique_ptr<loader::Module> module) : module_(std::move(module)) {}

// The body runs before module_ is destroyed, so the plug-in is closed while its module is still
// held.
PluginModule::~PluginModule() { module_->entryPoints().ClosePlugInDLL(); }

PlugInInfo PluginModule::Identity() const {
  // Zeroed first, so a formatCount the plug-in does not fill in reads as 0 and Presets() comes out
  // empty.
  PlugInInfo info{};
  api().GetPlugInInfo(0, &info);
  return info;
}

std::vector<FormatInfo> PluginModule::Presets() const {
  std::vector<FormatInfo> presets;
  const int32_t count = Identity().formatCount;
  for (int32_t index = 0; index < count; ++index) {
    FormatInfo format{};
    // Stops at the first refusal instead of skipping it, so that a position in the list stays the
    // plug-in's own preset index.
    if (api().GetFormatInfo(0, index, &format) != BRW_DONE) break;
    // A text that fills its whole array would have no end; the last byte is given up for the zero.
    format.description[sizeof format.description - 1] = '\0';
    format.extension[sizeof format.extension - 1] = '\0';
    presets.push_back(format);
  }
  return presets;
}

MaybeFailure PluginModule::CheckPreset(int index) const {
  // Counts the presets actually described, not formatCount: if 5 are announced but index 3 is
  // refused, only 0 to 2 pass.
  const int count = static_cast<int>(Presets().size());
  if (index >= 0 && index < count) return {};
  Failure missing = MakeFailure(FailureKind::kNoPreset, std::string(), 0,
                                std::to_string(index) + "; the plug-in has presets 0 to " + std::to_string(count - 1));
  missing.reason = "see 'tandrel-host info'";
  return missing;
}

std::string DefaultPluginPath() {
  const std::string executableDirectory = ExecutableDirectory();
  if (!executableDirectory.empty()) {
    // Beside the program, then where it is installed (in the build tree, a
    // link there to the module built there: see CMakeLists.txt).
    for (const std::string& candidate : {executableDirectory + "/" + loader::ModuleFileName(),
                                         executableDirectory + "/" + TANDREL_INSTALLED_PLUGIN_FROM_BINDIR}) {
      if (FileExists(candidate)) return candidate;
    }
  }
  // With neither candidate present a path is still returned; Load() then finds no file there and
  // reports it.
  return executableDirectory + "/" + TANDREL_INSTALLED_PLUGIN_FROM_BINDIR;  // named in the load error
}

}  // namespace tandrel::host
