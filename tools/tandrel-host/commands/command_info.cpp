// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host info: the plug-in's identity record and its preset table.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/command_support.h"
#include "commands/commands.h"

namespace tandrel::host {

// Loads the plug-in and prints its identity record, then one row per preset, all to standard
// output. A failed load has already been told by LoadPluginOrReport, so only the exit status is
// left to return.
int RunInfo(const CommonOptions& options) {
  std::unique_ptr<PluginModule> plugin = LoadPluginOrReport(options);
  if (!plugin) return kExitFailure;
  const PlugInInfo identity = plugin->Identity();
  const auto support = static_cast<uint32_t>(plugin->api().GetPlugInSupportInfo());
  std::printf("plug-in       %s\n", plugin->path().c_str());
  // strnlen stops at the end of the field, so a name that fills it with no closing NUL is copied
  // without reading beyond it.
  const std::string longName(identity.longName,
                             strnlen(identity.longName, sizeof identity.longName));
  const std::string shortName(identity.shortName,
                              strnlen(identity.shortName, sizeof identity.shortName));
  std::printf("long name     %s\n", longName.c_str());
  std::printf("short name    %s\n", shortName.c_str());
  std::printf("presets       %d\n", identity.formatCount);
  std::printf("support word  0x%08X\n", support);
  std::printf("record values leading %d, trailing %d\n", identity.leadingValue, identity.trailingValue);
  std::printf("\n%-5s  %-40s  %-9s  %-11s  %s\n", "index", "description", "extension", "rate figure",
              "kbit/s");
  int index = 0;
  for (const FormatInfo& format : plugin->Presets()) {
    // The index counts from 0, as settings->preset does; the shift drops any fraction of a kbit/s.
    std::printf("%-5d  %-40s  %-9s  %-11d  %d\n", index++, format.description, format.extension,
                format.scaledRate, format.scaledRate >> BRW_SCALED_RATE_SHIFT);
  }
  return kExitSuccess;
}

}  // namespace tandrel::host
