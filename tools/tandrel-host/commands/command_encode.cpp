// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host encode: one input file to one Ogg Vorbis file.
#include <unistd.h>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "output/output_path.h"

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

// "tandrel-host batch 'a.wav' 'b.wav' --out DIR", for files meant to be encoded each.
std::string BatchHint(const std::vector<std::string>& files) {
  std::string command = "tandrel-host batch";
  for (const std::string& file : files) command += " '" + file + "'";
  return command + " --out DIR";
}

}  // namespace

int RunEncode(const EncodeOptions& options) {
  if (!options.extraFiles.empty()) {
    std::vector<std::string> files{options.input};
    if (!options.output.empty()) files.push_back(options.output);
    files.insert(files.end(), options.extraFiles.begin(), options.extraFiles.end());
    PrintError("encode takes one INPUT and an optional OUTPUT; to encode each of these files, use '" +
               BatchHint(files) + "'");
    return kExitUsage;
  }
  if (options.input == kStandardStream && NamesDirectory(options.output)) {
    PrintError("standard input has no file name to give a file in " + QuotedName(options.output) +
               ": name the Ogg file to write, e.g. " + QuotedName(options.output + "take.ogg"));
    return kExitUsage;
  }
  EncodeSettings settings = options.settings;
  // Two names without -o: perhaps two inputs, the second about to be lost.
  if (options.outputFromPosition) {
    settings.replace.advice = "to encode both files, use '" + BatchHint({options.input, options.output}) + "'";
  }
  MadeDirectories directories;
  if (NamesDirectory(options.output)) {
    const MaybeFailure problem = directories.Make(options.output);
    if (problem) {
      PrintError(MakeFailure(FailureKind::kWriteInto, options.output, *problem));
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
  return RunOneTrack(options.common, output, settings,
                     [&](const PluginModule& plugin, const EncodeSettings& settled, ProgressBoard* board) {
                       TrackOutcome outcome =
                           EncodeFile(plugin, options.input, output, options.tags, settled, board);
                       if (outcome.status == TrackOutcome::Status::kDone) directories.Keep(board);
                       return outcome;
                     });
}

}  // namespace tandrel::host
