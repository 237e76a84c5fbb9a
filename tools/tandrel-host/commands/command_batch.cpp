// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host batch: many files, each its own stream, N at once on N threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <new>
#include <system_error>
#include <thread>

#include "batch_plan.h"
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

int JobCount(const BatchOptions& options, std::size_t tracks) {
  int jobs = options.jobs;
  if (jobs <= 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::min(jobs, static_cast<int>(tracks));
}

// "'a' and 'b'", "'a', 'b' and 'c'"
std::string ListOfNames(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += QuotedName(names[i], Stream::kInput);
  }
  return text;
}

// One sentence for every output that more than one input would be written
// to, in the order of the inputs.
std::vector<std::string> FindOutputClashes(const std::vector<BatchTrack>& tracks) {
  std::map<std::string, std::vector<std::string>> byName;
  std::vector<std::string> order;
  for (const BatchTrack& track : tracks) {
    std::vector<std::string>& sharing = byName[track.below];
    if (sharing.size() == 1) order.push_back(track.below);
    sharing.push_back(track.input);
  }
  std::vector<std::string> clashes;
  for (const std::string& name : order) {
    const std::vector<std::string>& sharing = byName[name];
    clashes.push_back(ListOfNames(sharing) + (sharing.size() == 2 ? " would both" : " would all") +
                      " be written to " + QuotedName(name));
  }
  return clashes;
}

// Frames the plug-in will receive, as far as a look at the inputs tells (a
// pipe is never read for it): of the inputs whose length is known, and how
// many inputs are not.
struct ExpectedLength {
  int64_t knownFrames = 0;
  int unknownInputs = 0;
};

ExpectedLength ExpectedFrames(const std::vector<BatchTrack>& tracks) {
  ExpectedLength expected;
  for (const BatchTrack& track : tracks) {
    const InputProbe probe = ProbeInput(track.input);
    if (!probe.exists) continue;  // it fails when it is opened
    if (probe.frames == kUnknownFrames) {  // a pipe, or a header without a length
      ++expected.unknownInputs;
      continue;
    }
    expected.knownFrames += static_cast<int64_t>(static_cast<double>(probe.frames) * BRW_SAMPLE_RATE / probe.rate);
  }
  return expected;
}

// The command line's files and folders, then those of the lists.
MaybeFailure GatherArguments(const BatchOptions& options, std::vector<std::string>* arguments) {
  *arguments = options.inputs;
  for (const std::string& list : options.nameLists) {
    MaybeFailure unread = ReadNameList(list, options.nulSeparated, arguments);
    if (unread) return unread;
  }
  return {};
}

}  // namespace

int RunBatch(const BatchOptions& options) {
  // Every wrong use is told before anything is made.
  std::vector<std::string> arguments;
  if (MaybeFailure unread = GatherArguments(options, &arguments)) {
    PrintError(*unread);
    return kExitUsage;
  }
  if (std::find(arguments.begin(), arguments.end(), kStandardStream) != arguments.end()) {
    PrintError("batch reads files only; encode standard input with 'tandrel-host encode - OUTPUT'");
    return kExitUsage;
  }
  if (arguments.empty()) {
    PrintError("no input: name the files or folders to encode, or a list of them with --files-from");
    return kExitUsage;
  }
  BatchPlan plan;
  if (MaybeFailure unread = PlanBatch(arguments, options.outputDirectory, options.update, &plan)) {
    PrintError(*unread);
    PrintError("nothing was encoded; make the folder readable, or leave it out");
    return kExitFailure;
  }
  const std::vector<std::string> clashes = FindOutputClashes(plan.tracks);
  for (const std::string& clash : clashes) PrintError(clash);
  if (!clashes.empty()) {
    PrintError("rename those inputs, or encode them into different directories");
    return kExitUsage;
  }
  EncodeSettings settings = options.settings;
  int failure = kExitFailure;
  std::unique_ptr<PluginModule> plugin = LoadPluginForSettings(options.common, &settings, &failure);
  if (!plugin) return failure;
  MadeDirectories directories;
  const MaybeFailure unmade = directories.Make(options.outputDirectory);
  const std::string directoryProblem =
      unmade ? RenderFailure(*unmade) : CheckOutputDirectory(options.outputDirectory);
  if (!directoryProblem.empty()) {
    PrintError(MakeFailure(FailureKind::kWriteBatch, std::string(), 0, directoryProblem));
    return kExitFailure;
  }
  for (const std::string& folder : plan.directories) {
    if (MaybeFailure unmadeFolder = directories.Make(folder)) {
      PrintError(MakeFailure(FailureKind::kWriteBatch, std::string(), 0, RenderFailure(*unmadeFolder)));
      return kExitFailure;
    }
  }

  const auto start = std::chrono::steady_clock::now();
  const int trackCount = static_cast<int>(plan.tracks.size());
  std::vector<TrackFigures> tracks(plan.tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].name = plan.tracks[i].input;
    tracks[i].outcome.status = TrackOutcome::Status::kNotStarted;
  }
  std::atomic<int> next{0};
  std::atomic<bool> outOfMemory{false};
  // Known before the first bar is drawn, so that the total never shows a wrong figure.
  const ExpectedLength expected = ShowBars(options.common) ? ExpectedFrames(plan.tracks) : ExpectedLength{};
  ProgressBoard board(ShowBars(options.common), !options.common.quiet, trackCount, expected.knownFrames,
                      expected.unknownInputs);
  const std::string passedOver = PassedOverLine(plan);
  if (!passedOver.empty()) board.Note(passedOver);
  if (plan.upToDate > 0) {
    board.Note(std::to_string(plan.upToDate) + (plan.upToDate == 1 ? " track is" : " tracks are") +
               " up to date (the output is newer than the input) and passed over");
  }
  // A failed allocation ends this worker's track (its files removed as the
  // exception passes) and stops every worker from taking another.
  auto worker = [&]() noexcept {
    for (int i = next.fetch_add(1); i < trackCount && !InterruptRequested() && !outOfMemory;
         i = next.fetch_add(1)) {
      const BatchTrack& planned = plan.tracks[static_cast<std::size_t>(i)];
      const std::string& input = planned.input;
      TrackFigures& track = tracks[static_cast<std::size_t>(i)];
      try {
        track.outcome = EncodeFile(*plugin, input, planned.output, options.tags, settings, &board);
        for (const std::string& note : track.outcome.notes) board.Note(note);
        if (track.outcome.status != TrackOutcome::Status::kDone && !outOfMemory) {
          board.Error(RenderFailure(track.outcome.failure));
        }
      } catch (const std::bad_alloc&) {
        track.outcome.status = TrackOutcome::Status::kFailed;
        outOfMemory = true;
      } catch (const std::exception& error) {
        track.outcome.status = TrackOutcome::Status::kFailed;
        board.Error(RenderFailure(MakeFailure(FailureKind::kEncode, input, 0, error.what())));
      }
    }
  };
  const int wanted = JobCount(options, plan.tracks.size());
  std::vector<std::thread> threads;
  std::string unstarted;
  // The calling thread is one of the workers: however few threads the
  // system grants, the batch runs.
  for (int t = 1; t < wanted; ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error& error) {
      unstarted = error.what();
      break;
    }
  }
  if (!unstarted.empty()) {
    board.Note("the system let only " + std::to_string(threads.size() + 1) + " of " + std::to_string(wanted) +
               " workers start (" + unstarted + "); encoding " + std::to_string(threads.size() + 1) +
               " tracks at once");
  }
  worker();
  for (std::thread& thread : threads) thread.join();
  board.Stop();
  if (outOfMemory) {
    PrintOutOfMemory();
    return kExitFailure;
  }
  const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto count = [&](TrackOutcome::Status status) {
    return std::count_if(tracks.begin(), tracks.end(),
                         [status](const TrackFigures& t) { return t.outcome.status == status; });
  };
  if (count(TrackOutcome::Status::kDone) > 0) directories.Keep(&board);
  if (!options.common.quiet && !tracks.empty()) PrintSummaryTable(stdout, tracks, wallSeconds);
  if (InterruptRequested()) {
    PrintError("interrupted; the tracks that were being encoded were removed, the finished ones were kept");
    return InterruptedExitStatus();
  }
  const auto failed = count(TrackOutcome::Status::kFailed);
  if (failed > 0) {
    PrintError(std::to_string(failed) + " of " + std::to_string(trackCount) + " tracks failed");
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace tandrel::host
