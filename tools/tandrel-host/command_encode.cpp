// tandrel-host encode: one input file to one Ogg Vorbis file.
#include <unistd.h>

#include <cstdio>

#include "command_support.h"
#include "commands.h"
#include "interrupt.h"
#include "output_path.h"
#include "output_target.h"
#include "progress_board.h"
#include "track_report.h"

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
  const std::string output = OutputFor(options);
  if (output.empty()) {
    PrintError(
        "reading standard input needs an OUTPUT: name the Ogg file to write, or pipe standard "
        "output on with '-'");
    return kExitUsage;
  }
  CommonOptions common = options.common;
  if (output == kStandardStream) common.quiet = true;  // standard output carries the stream
  int failure = kExitFailure;
  std::unique_ptr<PluginModule> plugin = LoadPluginForPreset(common, options.settings.preset, &failure);
  if (!plugin) return failure;
  ProgressBoard board(ShowBars(common), !common.quiet, 1);
  const TrackOutcome outcome =
      EncodeFile(*plugin, options.input, output, options.tags, options.settings, &board);
  board.Stop();
  switch (outcome.status) {
    case TrackOutcome::Status::kDone:
      if (!common.quiet) std::printf("%s\n", SummaryLine(output, outcome).c_str());
      return kExitSuccess;
    case TrackOutcome::Status::kInterrupted:
      PrintError(outcome.error);
      return InterruptedExitStatus();
    case TrackOutcome::Status::kFailed:
      break;
  }
  PrintError(outcome.error);
  return kExitFailure;
}

}  // namespace tandrel::host
