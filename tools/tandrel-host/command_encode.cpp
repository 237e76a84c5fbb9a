// tandrel-host encode: one input file to one Ogg Vorbis file.
#include <cstdio>

#include "command_support.h"
#include "commands.h"
#include "interrupt.h"
#include "output_path.h"
#include "progress_board.h"
#include "track_report.h"

namespace tandrel::host {

int RunEncode(const EncodeOptions& options) {
  std::unique_ptr<PluginModule> plugin = LoadPluginForPreset(options.common, options.settings.preset);
  if (!plugin) return kExitFailure;
  const std::string output = options.output.empty() ? DefaultOutputFor(options.input) : options.output;
  ProgressBoard board(ShowBars(options.common), !options.common.quiet, 1);
  const TrackOutcome outcome =
      EncodeFile(*plugin, options.input, output, options.tags, options.settings, &board);
  board.Stop();
  switch (outcome.status) {
    case TrackOutcome::Status::kDone:
      if (!options.common.quiet) std::printf("%s\n", SummaryLine(output, outcome).c_str());
      return kExitSuccess;
    case TrackOutcome::Status::kInterrupted:
      PrintError(outcome.error);
      return kInterruptedExitStatus;
    case TrackOutcome::Status::kFailed:
      break;
  }
  PrintError(outcome.error);
  return kExitFailure;
}

}  // namespace tandrel::host
