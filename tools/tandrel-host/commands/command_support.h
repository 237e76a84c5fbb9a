/* SPDX-License-Identifier: BSD-3-Clause */
// Pieces the commands share: loading the plug-in, reporting errors and
// notes, and the frame of a command that encodes one track.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "encode/plugin_module.h"
#include "encode/track_encoder.h"
#include "ui/progress_board.h"

namespace tandrel::host {

// Prints "error: TEXT." on standard error.
void PrintError(const std::string& text);
void PrintError(const Failure& failure);

// Prints "note: TEXT." on standard error unless quiet.
void PrintNote(const CommonOptions& options, const std::string& text);

// Loads the plug-in named by the options (or the default one); prints the
// error and returns null when it cannot be loaded.
std::unique_ptr<PluginModule> LoadPluginOrReport(const CommonOptions& options);

// Loads the plug-in and settles the preset: the one asked for, or for an
// oggenc quality or bit rate the preset of the nearest nominal rate (with a
// note saying which). Null (error printed) on failure, with *exitStatus
// set: a preset the plug-in lacks is a wrong use (2).
std::unique_ptr<PluginModule> LoadPluginForSettings(const CommonOptions& options, EncodeSettings* settings,
                                                    int* exitStatus);

// The directories a command made for its outputs: removed again (those
// still empty) when the command did not succeed, and told in a note when
// it did.
class MadeDirectories {
 public:
  MadeDirectories() = default;
  ~MadeDirectories();
  MadeDirectories(const MadeDirectories&) = delete;
  MadeDirectories& operator=(const MadeDirectories&) = delete;

  // Creates directory (and its parents) when it is missing. Nothing, or
  // what failed.
  MaybeFailure Make(const std::string& directory);
  // The command succeeded: the directories stay, and a note says so.
  void Keep(ProgressBoard* board);

 private:
  std::vector<std::string> made_;
  std::string asked_;
  bool kept_ = false;
};

// "tandrel-host VERSION", the libraries it runs on and the plug-in it loads
// by default, one a line.
std::string VersionText();

// Whether progress bars are drawn: a terminal and not quiet.
bool ShowBars(const CommonOptions& options);

// Where the closing lines of a track written to output go: standard output,
// unless the stream itself goes there (which then carries nothing else).
std::FILE* ReportStreamFor(const std::string& output);

// The frame of encode and demo: loads the plug-in, settles the preset, runs
// encode with a progress board, tells the track (TellTrack), then prints the
// summary line for output when it was done. Returns the exit status.
using TrackJob =
    std::function<TrackOutcome(const PluginModule& plugin, const EncodeSettings& settings, ProgressBoard* board)>;
int RunOneTrack(const CommonOptions& options, const std::string& output, EncodeSettings settings,
                const TrackJob& encode);

// What a finished track gave back, as encode, demo and batch tell it: its
// notes in the order they arose, then, unless it was done (or tellFailure
// is false: a batch that ran out of memory says so once), its failure.
void TellTrack(const TrackOutcome& outcome, ProgressBoard* board, bool tellFailure);

// The one line for a failed allocation, wherever it happened.
void PrintOutOfMemory();

}  // namespace tandrel::host
