// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host encode: one input file to one Ogg Vorbis file.
#include <unistd.h>

#include "command_support.h"
#include "commands.h"
#include "output_path.h"

namespace tandrel::host {
namespace {

// Where the stream goes: as asked; for standard input without an OUTPUT,
// standard output unless it is a terminal; empty when an OUTPUT is needed.
std::string OutputFor(const EncodeOptions& options) {
  if (options.input != kStandardStream || !options.output.empty()) {
    return ChooseOutput(options.input, options.output);
  }
  return ::isatty(STDOUT_FILENO) == 1 ? std::string() : std::string(kStandardStream);
}

}  // namespace

int RunEncode(const EncodeOptions& options) {
  if (NamesDirectory(options.output)) {
    const std::string problem = MakeOutputDirectory(options.common, options.output);
    if (!problem.empty()) {
      PrintError("cannot write into '" + options.output + "': " + problem);
      return kExitFailure;
    }
  }
  const std::string output = OutputFor(options);
  if (output.empty()) {
    PrintError(
        "reading standard input needs an OUTPUT: name the Ogg file to write, or pipe standard "
        "output on with '-'");
    return kExitUsage;
  }
  return RunOneTrack(options.common, output, options.settings.preset,
                     [&](const PluginModule& plugin, ProgressBoard* board) {
                       return EncodeFile(plugin, options.input, output, options.tags, options.settings, board);
                     });
}

}  // namespace tandrel::host
