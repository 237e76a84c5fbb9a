// SPDX-License-Identifier: BSD-3-Clause
#include "command_support.h"

#include <CLI/Version.hpp>
#include <sndfile.h>
#include <soxr.h>
#include <taglib/taglib.h>
#include <vorbis/codec.h>

#include <cstdio>

#include "interrupt.h"
#include "oggenc_rates.h"
#include "output_path.h"
#include "tandrel_version.h"
#include "track_report.h"

namespace tandrel::host {

// Holds what the commands share: printing errors and notes, loading the plug-in, settling the
// preset, undoing directories and running one track. RunOneTrack ties most of it together:
// LoadPluginForSettings loads the module and fixes the preset, the caller's job encodes with both,
// and the outcome's status picks the closing line and the exit status. The printers add the prefix
// and the final full stop, so callers pass text without either.
void PrintError(const std::string& text) { std::fprintf(stderr, "error: %s.\n", text.c_str()); }

void PrintError(const Failure& failure) { PrintError(RenderFailure(failure)); }

// Notes go to standard error because standard output may be carrying the Ogg stream.
void PrintNote(const CommonOptions& options, const std::string& text) {
  if (!options.quiet) std::fprintf(stderr, "note: %s.\n", text.c_str());
}

std::unique_ptr<PluginModule> LoadPluginOrReport(const CommonOptions& options) {
  const std::string path = options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
  Failure error;
  std::unique_ptr<PluginModule> plugin = PluginModule::Load(path, &error);
  if (!plugin) PrintError(error);
  return plugin;
}

namespace {

// "-q 6", "-q 2.5", "-b 200": the option as the user gave it.
std::string OggencOptionText(const EncodeSettings& settings) {
  if (settings.oggencKbps) return "-b " + std::to_string(*settings.oggencKbps);
  char text[32];
  // Reached only with a quality set: the caller returns early when neither option is given. %g
  // drops trailing zeros, so 6.0 reads "-q 6".
  std::snprintf(text, sizeof text, "-q %g", *settings.oggencQuality);
  return text;
}

// The preset for oggenc's -q or -b, and the note that says which.
void SettleOggencPreset(const CommonOptions& options, const PluginModule& plugin, EncodeSettings* settings) {
  if (!settings->oggencQuality && !settings->oggencKbps) return;
  // A bit rate is used as it stands (-b 200 aims at 200 kbit/s); a quality is first turned into
  // oggenc's nominal rate.
  const double kbps =
      settings->oggencKbps ? static_cast<double>(*settings->oggencKbps) : OggencNominalKbps(*settings->oggencQuality);
  const std::vector<FormatInfo> presets = plugin.Presets();
  if (presets.empty()) return;  // CheckPreset says what is wrong
  settings->preset = NearestPreset(presets, kbps);
  char aim[32];
  std::snprintf(aim, sizeof aim, "%.0f", kbps);
  PrintNote(options, OggencOptionText(*settings) + " is about " + aim + " kbit/s in oggenc; encoding at preset " +
                         std::to_string(settings->preset) + " (" +
                         std::to_string(PresetKbps(presets[static_cast<std::size_t>(settings->preset)])) +
                         " kbit/s), the nearest of the plug-in's presets");
}

}  // namespace

std::unique_ptr<PluginModule> LoadPluginForSettings(const CommonOptions& options, EncodeSettings* settings,
                                                    int* exitStatus) {
  *exitStatus = kExitFailure;
  std::unique_ptr<PluginModule> plugin = LoadPluginOrReport(options);
  if (!plugin) return nullptr;
  // Must come before CheckPreset, since it may overwrite settings->preset, and the check has to
  // see the preset that will be used.
  SettleOggencPreset(options, *plugin, settings);
  const std::string problem = plugin->CheckPreset(settings->preset);
  if (!problem.empty()) {
    PrintError(problem);
    *exitStatus = kExitUsage;
    return nullptr;
  }
  return plugin;
}

// May be called more than once: asked_ keeps the first name for the note, while the one list made_
// serves every call and is what the destructor works from.
MaybeFailure MadeDirectories::Make(const std::string& directory) {
  if (asked_.empty()) asked_ = directory;  // the one the user named
  return CreateDirectories(directory, &made_);
}

void MadeDirectories::Keep(ProgressBoard* board) {
  kept_ = true;
  // With nothing in made_, as when the directory already stood, there is nothing to tell.
  if (!made_.empty()) board->Note("created the directory " + QuotedName(asked_));
}

// Cleans up on every way out that did not pass through Keep, such as an early return for a usage
// error after Make.
MadeDirectories::~MadeDirectories() {
  if (!kept_) RemoveCreatedDirectories(made_);
}

std::string VersionText() {
  // Each library the program itself reads or converts with: the version it
  // reports at run time where it tells one, else the one built against.
  // The encoding is the plug-in's, with the libraries it carries.
  return std::string("tandrel-host ") + TANDREL_VERSION + "\nreading with " + sf_version_string() +
         "\nreading MP3 with libmpg123 " TANDREL_HOST_MPG123_VERSION " (built against; it tells no version at "
         "run time)\nreading Ogg Vorbis with libvorbisfile " TANDREL_HOST_VORBISFILE_VERSION " (built against) on " +
         vorbis_version_string() + " and libogg " TANDREL_HOST_OGG_VERSION " (built against)\nreading tags with "
         "TagLib " + std::to_string(TAGLIB_MAJOR_VERSION) + "." + std::to_string(TAGLIB_MINOR_VERSION) + "." +
         std::to_string(TAGLIB_PATCH_VERSION) + " (built against)\nconverting rates with " + soxr_version() +
         "\ncommand line by CLI11 " + CLI11_VERSION + "\nloads the plug-in " + DefaultPluginPath() +
         " (unless --plugin names another)\nthe plug-in of this build encodes with " TANDREL_MODULE_CODECS_TEXT;
}

bool ShowBars(const CommonOptions& options) {
  return !options.quiet && ProgressBoard::StandardErrorIsTerminal();
}

std::FILE* ReportStreamFor(const std::string& output) { return output == kStandardStream ? stderr : stdout; }

// settings is a copy, so settling the preset leaves the caller's own unchanged; the job must use
// the settings it is handed.
int RunOneTrack(const CommonOptions& options, const std::string& output, EncodeSettings settings,
                const TrackJob& encode) {
  int failure = kExitFailure;
  std::unique_ptr<PluginModule> plugin = LoadPluginForSettings(options, &settings, &failure);
  if (!plugin) return failure;
  ProgressBoard board(ShowBars(options), !options.quiet, 1);
  const TrackOutcome outcome = encode(*plugin, settings, &board);
  for (const std::string& note : outcome.notes) board.Note(note);
  // Stopped before the summary or error is printed, and after the notes, which still need the
  // board.
  board.Stop();
  switch (outcome.status) {
    case TrackOutcome::Status::kDone:
      if (!options.quiet) std::fprintf(ReportStreamFor(output), "%s\n", SummaryLine(output, outcome).c_str());
      return kExitSuccess;
    case TrackOutcome::Status::kInterrupted:
      PrintError(outcome.failure);
      // An interrupted run gets its own exit status, so a calling script can tell it from a failed
      // encode.
      return InterruptedExitStatus();
    case TrackOutcome::Status::kFailed:
    case TrackOutcome::Status::kNotStarted:
      break;
  }
  PrintError(outcome.failure);
  return kExitFailure;
}

// Uses one fixed text, since PrintError would need a std::string built first.
void PrintOutOfMemory() {
  // No allocation here: there may be no memory for one.
  std::fputs("error: not enough memory (the system refused an allocation); every file this run was writing was "
             "removed: free some memory, or raise the limit (ulimit -v), and try again.\n",
             stderr);
}

}  // namespace tandrel::host
