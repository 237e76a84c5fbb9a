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
#include "track_queue.h"
#include "track_report.h"
#include "worker_memory.h"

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
  const int wanted = JobCount(options, plan.tracks.size());
  FitWorkersToAddressSpace();
  TrackQueue queue(trackCount, wanted);
  const std::function<bool()> stop = [&] { return InterruptRequested() || outOfMemory; };
  // A track short of open files or memory beside others is encoded again
  // with fewer at once; a failed allocation while it ran alone ends the
  // track (its files removed as the exception passes) and stops every
  // worker from taking another.
  auto worker = [&]() noexcept {
    for (int i = queue.Take(stop); i >= 0; i = queue.Take(stop)) {
      const BatchTrack& planned = plan.tracks[static_cast<std::size_t>(i)];
      const std::string& input = planned.input;
      TrackFigures& track = tracks[static_cast<std::size_t>(i)];
      bool allocationFailed = false;
      try {
        track.outcome = EncodeFile(*plugin, input, planned.output, options.tags, settings, &board, i);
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
          queue.Finish(i, failed && track.outcome.shortage != 0 && CanBeReadAgain(input));
      if (ending.again) {
        board.Reopen(i);
        board.Note(FewerAtOnceNote(input, track.outcome.shortage, ending));
        track.outcome.status = TrackOutcome::Status::kNotStarted;  // until it is taken again
        continue;
      }
      if (allocationFailed) {
        outOfMemory = true;
        queue.Wake();
        continue;
      }
      for (const std::string& note : track.outcome.notes) board.Note(note);
      if (failed && !outOfMemory) board.Error(RenderFailure(track.outcome.failure));
    }
  };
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
