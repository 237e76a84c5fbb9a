// tandrel-host demo: encodes a signal made on the spot, so that a new user
// sees the plug-in at work without an input file.
#include <cstdio>

#include "command_support.h"
#include "commands.h"
#include "demo_signal.h"
#include "interrupt.h"
#include "output_target.h"
#include "progress_board.h"
#include "track_report.h"

namespace tandrel::host {
namespace {

constexpr double kDemoSeconds = 8.0;

TrackTags DemoTags() {
  TrackTags tags;
  tags.title = "Tandrel demo";
  tags.artist = "Tandrel";
  tags.album = "Tandrel examples";
  tags.trackNumber = 1;
  return tags;
}

}  // namespace

// The plug-in and the preset are settled first, so a bad preset ends the command before a signal
// or a progress row is made. Each way out after the encode passes through board.Stop().
int RunDemo(const DemoOptions& options) {
  const std::string output = options.output.empty() ? kDefaultDemoOutput : options.output;
  // A copy, since options is const and quiet may have to be forced on; from here on common is
  // read, not options.common.
  CommonOptions common = options.common;
  if (output == kStandardStream) common.quiet = true;  // standard output carries the stream
  int failure = kExitFailure;
  std::unique_ptr<PluginModule> plugin = LoadPluginForPreset(common, options.settings.preset, &failure);
  if (!plugin) return failure;
  std::vector<std::string> notes;
  const TrackInfo track = MakeTrackInfo(DemoTags(), &notes);
  DemoSignal signal(kDemoSeconds);
  ProgressBoard board(ShowBars(common), !common.quiet, 1);
  ProgressRow* row = board.AddRow("demo", signal.expectedFrames());
  const TrackOutcome outcome = EncodeSource(*plugin, &signal, track, output, options.settings, row);
  // The row is finished and the board stopped whatever the outcome, so the error or the summary is
  // printed only after the board has ended.
  board.FinishRow(row, outcome.frames);
  board.Stop();
  // An interruption prints its error as a failure does but takes its exit status from
  // InterruptedExitStatus().
  if (outcome.status == TrackOutcome::Status::kInterrupted) {
    PrintError(outcome.error);
    return InterruptedExitStatus();
  }
  if (outcome.status == TrackOutcome::Status::kFailed) {
    PrintError(outcome.error);
    return kExitFailure;
  }
  // For "-" quiet was forced on above, which keeps these lines out of the Ogg stream on standard
  // output.
  if (!common.quiet) {
    std::printf("%s\n", SummaryLine(output, outcome).c_str());
    std::printf("Play it with any Ogg Vorbis player (for example: ogg123 %s).\n", output.c_str());
    std::printf(
        "Encode your own files with: tandrel-host encode song.wav   (see tandrel-host encode --help)\n");
  }
  return kExitSuccess;
}

}  // namespace tandrel::host
