// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host demo: encodes a signal made on the spot, so that a new user
// sees the plug-in at work without an input file.
#include <cstdio>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "commands/demo_signal.h"
#include "encode/track_record.h"
#include "output/output_path.h"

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

// The program as the user can type it from here: the path they started it
// by (the shell found a bare name on PATH), quoted for the shell if needed.
std::string ProgramAsTyped(const std::string& program) {
  const bool plain = program.find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-") ==
                     std::string::npos;
  if (plain && !program.empty()) return program;
  std::string quoted = "'";
  for (const char c : program) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

int RunDemo(const DemoOptions& options) {
  const std::string output = options.output.empty() ? kDefaultDemoOutput : options.output;
  std::vector<std::string> notes;
  const TrackInfo track = MakeTrackInfo(DemoTags(), &notes);
  DemoSignal signal(kDemoSeconds);  // made before the encode is timed
  const int status = RunOneTrack(options.common, output, options.settings,
                                 [&](const PluginModule& plugin, const EncodeSettings& settings, ProgressBoard* board) {
                                   ProgressRow* row = board->AddRow("demo", signal.expectedFrames());
                                   const TrackOutcome outcome =
                                       EncodeSourceTo(plugin, &signal, track, output, settings, row);
                                   board->FinishRow(row, outcome.frames);
                                   return outcome;
                                 });
  // The hints make no sense for a stream that went on to another program.
  if (status == kExitSuccess && !options.common.quiet && output != kStandardStream) {
    const std::string program = ProgramAsTyped(options.program);
    std::printf("Play it with any Ogg Vorbis player (for example: ogg123 %s).\n", output.c_str());
    std::printf("Encode your own files with: %s encode song.wav   (see %s encode --help)\n", program.c_str(),
                program.c_str());
  }
  return status;
}

}  // namespace tandrel::host
