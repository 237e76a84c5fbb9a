// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host batch: many files, each its own stream, N at once on N threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "input_probe.h"
#include "command_support.h"
#include "commands.h"
#include "interrupt.h"
#include "output_path.h"
#include "output_target.h"
#include "progress_board.h"
#include "track_report.h"

namespace tandrel::host {
namespace {

int JobCount(const BatchOptions& options) {
  int jobs = options.jobs;
  if (jobs <= 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::min(jobs, static_cast<int>(options.inputs.size()));
}

// "'a' and 'b'", "'a', 'b' and 'c'"
std::string ListOfNames(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += "'" + names[i] + "'";
  }
  return text;
}

// One sentence for every output name that more than one input would be
// written to, in the order of the inputs.
std::vector<std::string> FindOutputClashes(const std::vector<std::string>& inputs) {
  std::map<std::string, std::vector<std::string>> byName;
  std::vector<std::string> order;
  for (const std::string& input : inputs) {
    std::vector<std::string>& sharing = byName[OggNameFor(input)];
    if (sharing.size() == 1) order.push_back(OggNameFor(input));
    sharing.push_back(input);
  }
  std::vector<std::string> clashes;
  for (const std::string& name : order) {
    const std::vector<std::string>& sharing = byName[name];
    clashes.push_back(ListOfNames(sharing) + (sharing.size() == 2 ? " would both" : " would all") +
                      " be written to '" + name + "'");
  }
  return clashes;
}

// Frames the plug-in will receive for all inputs, as far as a look at them
// tells (a pipe is never read for it); kUnknownFrames when any input's
// length is unknown.
int64_t ExpectedFrames(const std::vector<std::string>& inputs) {
  int64_t total = 0;
  for (const std::string& input : inputs) {
    const InputProbe probe = ProbeInput(input);
    if (!probe.exists) continue;  // it fails when it is opened
    if (probe.frames == kUnknownFrames) return kUnknownFrames;  // a pipe, or a header without a length
    total += static_cast<int64_t>(static_cast<double>(probe.frames) * BRW_SAMPLE_RATE / probe.rate);
  }
  return total;
}

std::string OutputIn(const std::string& directory, const std::string& input) {
  return JoinPath(directory, OggNameFor(input));
}

}  // namespace

int RunBatch(const BatchOptions& options) {
  std::string directoryProblem = MakeOutputDirectory(options.common, options.outputDirectory);
  if (directoryProblem.empty()) directoryProblem = CheckOutputDirectory(options.outputDirectory);
  if (!directoryProblem.empty()) {
    PrintError("cannot write the batch: " + directoryProblem);
    return kExitFailure;
  }
  if (std::find(options.inputs.begin(), options.inputs.end(), kStandardStream) != options.inputs.end()) {
    PrintError("batch reads files only; encode standard input with 'tandrel-host encode - OUTPUT'");
    return kExitUsage;
  }
  const std::vector<std::string> clashes = FindOutputClashes(options.inputs);
  for (const std::string& clash : clashes) PrintError(clash);
  if (!clashes.empty()) {
    PrintError("rename those inputs, or encode them into different directories");
    return kExitFailure;
  }
  int failure = kExitFailure;
  std::unique_ptr<PluginModule> plugin =
      LoadPluginForPreset(options.common, options.settings.preset, &failure);
  if (!plugin) return failure;

  const auto start = std::chrono::steady_clock::now();
  const int trackCount = static_cast<int>(options.inputs.size());
  std::vector<TrackFigures> tracks(options.inputs.size());
  std::atomic<int> next{0};
  // Known before the first bar is drawn, so that the total never shows a wrong figure.
  const int64_t expectedFrames = ShowBars(options.common) ? ExpectedFrames(options.inputs) : 0;
  ProgressBoard board(ShowBars(options.common), !options.common.quiet, trackCount, expectedFrames);
  auto worker = [&] {
    for (int i = next.fetch_add(1); i < trackCount; i = next.fetch_add(1)) {
      const std::string& input = options.inputs[static_cast<std::size_t>(i)];
      const std::string output = OutputIn(options.outputDirectory, input);
      TrackFigures& track = tracks[static_cast<std::size_t>(i)];
      track.name = input;
      if (InterruptRequested()) {
        track.outcome.status = TrackOutcome::Status::kInterrupted;
        continue;
      }
      track.outcome = EncodeFile(*plugin, input, output, options.tags, options.settings, &board);
      if (track.outcome.status != TrackOutcome::Status::kDone) board.Error(track.outcome.error);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < JobCount(options); ++t) threads.emplace_back(worker);
  for (std::thread& thread : threads) thread.join();
  board.Stop();
  const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!options.common.quiet) PrintSummaryTable(stdout, tracks, wallSeconds);
  const auto failed = std::count_if(tracks.begin(), tracks.end(), [](const TrackFigures& t) {
    return t.outcome.status == TrackOutcome::Status::kFailed;
  });
  if (InterruptRequested()) {
    PrintError("interrupted; the tracks that were being encoded were removed, the finished ones were kept");
    return InterruptedExitStatus();
  }
  if (failed > 0) {
    PrintError(std::to_string(failed) + " of " + std::to_string(trackCount) + " tracks failed");
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace tandrel::host
