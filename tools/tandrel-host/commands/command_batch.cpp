// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host batch: many files, each its own stream, N at once on N threads.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "commands/batch_plan.h"
#include "commands/command_support.h"
#include "commands/commands.h"
#include "commands/track_queue.h"
#include "commands/worker_memory.h"
#include "common/interrupt.h"
#include "input/input_probe.h"
#include "output/output_path.h"
#include "output/output_target.h"
#include "ui/progress_board.h"
#include "ui/track_report.h"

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

// Whether a failed track can be encoded again from the start of its input:
// a regular file can; a pipe or FIFO has given away what was read of it.
bool CanBeReadAgain(const std::string& input) {
  struct stat info {};
  return input != kStandardStream && ::stat(input.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// What ran short, as the user may raise it.
std::string ShortageName(int cause) {
  switch (cause) {
    case EMFILE:
      return "the open files a process may have (ulimit -n)";
    case ENFILE:
      return "the open files of the whole system";
    default:
      return "memory (the system refused an allocation; ulimit -v)";
  }
}

// One line: a track that ran short beside others is encoded again, with fewer at once.
std::string FewerAtOnceNote(const std::string& input, int shortage, const TrackQueue::Ending& ending) {
  return QuotedName(input, Stream::kInput) + " ran short of " + ShortageName(shortage) + " with " +
         std::to_string(ending.ranWith) + " tracks at once; encoding it again, " + std::to_string(ending.atOnce) +
         (ending.atOnce == 1 ? " track" : " tracks") + " at once from here on";
}

// Every wrong use, told before anything is made: the plan of the batch, or
// the exit status to end with.
std::optional<int> PlanOrRefuse(const BatchOptions& options, BatchPlan* plan) {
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
  if (MaybeFailure unread = PlanBatch(arguments, options.outputDirectory, options.update, plan)) {
    PrintError(*unread);
    PrintError("nothing was encoded; make the folder readable, or leave it out");
    return kExitFailure;
  }
  const std::vector<std::string> clashes = FindOutputClashes(plan->tracks);
  for (const std::string& clash : clashes) PrintError(clash);
  if (!clashes.empty()) {
    PrintError("rename those inputs, or encode them into different directories");
    return kExitUsage;
  }
  return std::nullopt;
}

// The output directory and the folders of the plan under it, made where
// missing (and removed again unless a track finishes); false, with the
// error printed, when one cannot be made or written into.
bool MakeOutputDirectories(const BatchOptions& options, const BatchPlan& plan, MadeDirectories* directories) {
  const MaybeFailure unmade = directories->Make(options.outputDirectory);
  if (const MaybeFailure directoryProblem = unmade ? unmade : CheckOutputDirectory(options.outputDirectory)) {
    PrintError(MakeFailure(FailureKind::kWriteBatch, std::string(), *directoryProblem));
    return false;
  }
  for (const std::string& folder : plan.directories) {
    if (MaybeFailure unmadeFolder = directories->Make(folder)) {
      PrintError(MakeFailure(FailureKind::kWriteBatch, std::string(), std::move(*unmadeFolder)));
      return false;
    }
  }
  return true;
}

// What the workers of a batch share: the plan, the plug-in, the board, a
// figure for each track, and the queue of the tracks left.
struct BatchRun {
  const BatchOptions& options;
  const BatchPlan& plan;
  const PluginModule& plugin;
  const EncodeSettings& settings;
  ProgressBoard& board;
  std::vector<TrackFigures>& tracks;
  TrackQueue& queue;
  std::atomic<bool> outOfMemory{false};
  const std::function<bool()> stop = [this] { return InterruptRequested() || outOfMemory; };
};

// A worker: takes the next track until none is left, the run is
// interrupted or memory ran out. A track short of open files or memory
// beside others is encoded again with fewer at once; a failed allocation
// while it ran alone ends the track (its files removed as the exception
// passes) and stops every worker from taking another.
void EncodeTracks(BatchRun* run) noexcept {
  for (int i = run->queue.Take(run->stop); i >= 0; i = run->queue.Take(run->stop)) {
    const BatchTrack& planned = run->plan.tracks[static_cast<std::size_t>(i)];
    const std::string& input = planned.input;
    TrackFigures& track = run->tracks[static_cast<std::size_t>(i)];
    bool allocationFailed = false;
    try {
      track.outcome = EncodeFile(run->plugin, input, planned.output, run->options.tags, run->settings, &run->board, i);
    } catch (const std::bad_alloc&) {
      track.outcome = TrackOutcome{};
      track.outcome.shortage = ENOMEM;
      allocationFailed = true;
    } catch (const std::exception& error) {
      track.outcome = TrackOutcome{};
      track.outcome.failure = MakeFailure(FailureKind::kEncode, input, 0, error.what());
    }
    const bool failed = track.outcome.status != TrackOutcome::Status::kDone;
    const TrackQueue::Ending ending =
        run->queue.Finish(i, failed && track.outcome.shortage != 0 && CanBeReadAgain(input));
    if (ending.again) {
      run->board.Reopen(i);
      run->board.Note(FewerAtOnceNote(input, track.outcome.shortage, ending));
      track.outcome.status = TrackOutcome::Status::kNotStarted;  // until it is taken again
      continue;
    }
    if (allocationFailed) {
      run->outOfMemory = true;
      run->queue.Wake();
      continue;
    }
    TellTrack(track.outcome, &run->board, !run->outOfMemory);
  }
}

// The calling thread and up to wanted - 1 more run EncodeTracks: however
// few threads the system grants, the batch runs.
void RunWorkers(BatchRun* run, int wanted) {
  std::vector<std::thread> threads;
  std::string unstarted;
  for (int t = 1; t < wanted; ++t) {
    try {
      threads.emplace_back(EncodeTracks, run);
    } catch (const std::system_error& error) {
      unstarted = error.what();
      break;
    }
  }
  if (!unstarted.empty()) {
    run->board.Note("the system let only " + std::to_string(threads.size() + 1) + " of " + std::to_string(wanted) +
                    " workers start (" + unstarted + "); encoding " + std::to_string(threads.size() + 1) +
                    " tracks at once");
  }
  EncodeTracks(run);
  for (std::thread& thread : threads) thread.join();
}

// The notes of the plan, before the first track.
void NotePlan(const BatchPlan& plan, ProgressBoard* board) {
  const std::string passedOver = PassedOverLine(plan);
  if (!passedOver.empty()) board->Note(passedOver);
  if (plan.upToDate > 0) {
    board->Note(std::to_string(plan.upToDate) + (plan.upToDate == 1 ? " track is" : " tracks are") +
                " up to date (the output is newer than the input) and passed over");
  }
}

// The end of a batch whose workers are done: the summary table, then what
// failed, and the exit status.
int FinishBatch(const BatchOptions& options, const std::vector<TrackFigures>& tracks, double wallSeconds,
                MadeDirectories* directories, ProgressBoard* board) {
  const auto count = [&](TrackOutcome::Status status) {
    return std::count_if(tracks.begin(), tracks.end(),
                         [status](const TrackFigures& t) { return t.outcome.status == status; });
  };
  if (count(TrackOutcome::Status::kDone) > 0) directories->Keep(board);
  if (!options.common.quiet && !tracks.empty()) PrintSummaryTable(stdout, tracks, wallSeconds);
  if (InterruptRequested()) {
    PrintError("interrupted; the tracks that were being encoded were removed, the finished ones were kept");
    return InterruptedExitStatus();
  }
  const auto failed = count(TrackOutcome::Status::kFailed);
  if (failed > 0) {
    PrintError(std::to_string(failed) + " of " + std::to_string(tracks.size()) + " tracks failed");
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace

int RunBatch(const BatchOptions& options) {
  BatchPlan plan;
  if (const std::optional<int> refused = PlanOrRefuse(options, &plan)) return *refused;
  EncodeSettings settings = options.settings;
  int failure = kExitFailure;
  std::unique_ptr<PluginModule> plugin = LoadPluginForSettings(options.common, &settings, &failure);
  if (!plugin) return failure;
  MadeDirectories directories;
  if (!MakeOutputDirectories(options, plan, &directories)) return kExitFailure;

  const auto start = std::chrono::steady_clock::now();
  std::vector<TrackFigures> tracks(plan.tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].name = plan.tracks[i].input;
    tracks[i].outcome.status = TrackOutcome::Status::kNotStarted;
  }
  // Known before the first bar is drawn, so that the total never shows a wrong figure.
  const ExpectedLength expected = ShowBars(options.common) ? ExpectedFrames(plan.tracks) : ExpectedLength{};
  ProgressBoard board(ShowBars(options.common), !options.common.quiet, static_cast<int>(tracks.size()),
                      expected.knownFrames, expected.unknownInputs);
  NotePlan(plan, &board);
  const int wanted = JobCount(options, plan.tracks.size());
  FitWorkersToAddressSpace();
  TrackQueue queue(static_cast<int>(tracks.size()), wanted);
  BatchRun run{options, plan, *plugin, settings, board, tracks, queue};
  RunWorkers(&run, wanted);
  board.Stop();
  if (run.outOfMemory) {
    PrintOutOfMemory();
    return kExitFailure;
  }
  const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return FinishBatch(options, tracks, wallSeconds, &directories, &board);
}

}  // namespace tandrel::host
