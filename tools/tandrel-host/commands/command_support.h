/* SPDX-License-Identifier: BSD-3-Clause */
// Pieces the commands share: loading the plug-in, reporting errors and
// notes, and the frame of a command that encodes one track.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "commands.h"
#include "plugin_module.h"
#include "progress_board.h"
#include "track_encoder.h"

namespace tandrel::host {

// Prints "error: TEXT." on standard error.
void PrintError(const std::string& text);

// Prints "note: TEXT." on standard error unless quiet.
void PrintNote(const CommonOptions& options, const std::string& text);

// Loads the plug-in named by the options (or the default one); prints the
// error and returns null when it cannot be loaded.
std::unique_ptr<PluginModule> LoadPluginOrReport(const CommonOptions& options);

// Loads the plug-in and checks the preset; null (error printed) on failure,
// with *exitStatus set: a preset the plug-in lacks is a wrong use (2).
std::unique_ptr<PluginModule> LoadPluginForPreset(const CommonOptions& options, int preset, int* exitStatus);

// Creates directory (and its parents) when it is missing and says so in a
// note. Empty, or one sentence.
std::string MakeOutputDirectory(const CommonOptions& options, const std::string& directory);

// "tandrel-host VERSION", the libraries it runs on and the plug-in it loads
// by default, one a line.
std::string VersionText();

// Whether progress bars are drawn: a terminal and not quiet.
bool ShowBars(const CommonOptions& options);

// The options for a track written to output: quiet as well when the stream
// goes to standard output, which then carries nothing else.
CommonOptions OptionsForOutput(const CommonOptions& options, const std::string& output);

// The frame of encode and demo: loads the plug-in, checks the preset, runs
// encode with a progress board, then prints the summary line for output or
// the error. Returns the exit status.
using TrackJob = std::function<TrackOutcome(const PluginModule& plugin, ProgressBoard* board)>;
int RunOneTrack(const CommonOptions& options, const std::string& output, int preset, const TrackJob& encode);

}  // namespace tandrel::host
