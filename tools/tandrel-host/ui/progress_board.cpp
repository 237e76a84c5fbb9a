// SPDX-License-Identifier: BSD-3-Clause
#include "ui/progress_board.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "TandrelPlugIn.h"
#include "common/duration_text.h"
#include "common/frame_count.h"
#include "ui/terminal_text.h"

namespace tandrel::host {
namespace {

// Formats progress lines and keeps a block of them up to date at the bottom of standard error
// while encoding threads report their counts. A redraw thread wakes at an interval, erases the
// block it drew last and draws it again; messages use the same erase, print, draw sequence under
// the same mutex. Frame counts arrive through an atomic in the row, so reporting progress needs no
// lock, while adding, finishing and reopening rows do take it. The total line combines the
// counters of finished tracks with the rows still running. Stop() ends the thread and must come
// before the board's members go away, which the destructor sees to.
constexpr auto kRedrawInterval = std::chrono::milliseconds(150);
constexpr int kBarWidth = 24;
constexpr std::size_t kLabelWidth = 24;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whole seconds: "0:07", "12:34", "1:00:00".
std::string Clock(double seconds) { return FormatDuration(std::floor(seconds), 0); }

// A label of exactly kLabelWidth terminal columns, cut (at a character
// boundary) or padded, with its control characters escaped.
std::string FitLabel(const std::string& label) { return FitToColumns(EscapeForTerminal(label), kLabelWidth); }

std::string Speed(double elapsed, double audioSeconds) {
  char text[32];
  // The fixed width of six keeps later columns in place: 30 s of audio in 2 s gives "  15.0x".
  // With no time elapsed the speed is 0.0, which avoids a division by zero.
  std::snprintf(text, sizeof text, "%6.1fx", elapsed > 0.0 ? audioSeconds / elapsed : 0.0);
  return text;
}

// What is left at the pace so far; unknown until some of the work is done.
std::string Remaining(double fraction, double elapsed) {
  if (fraction <= 0.0 || elapsed <= 0.0) return "-:-- left";
  // Time spent divided by the fraction done is the expected whole, of which (1 - fraction)
  // remains: 10 s at 0.25 gives 10 * 0.75 / 0.25 = 30 s.
  return Clock(elapsed * (1.0 - fraction) / fraction) + " left";
}

}  // namespace

std::string ProgressLine(const std::string& label, double fraction, double elapsed, double audioSeconds) {
  // Keeps filled within 0 to kBarWidth; beyond it, the count of dashes would be negative and
  // become a huge size_t.
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Truncated, like the percentage below, so the bar fills only at the very end: 0.999 gives 23 of
  // 24 marks and 99%.
  const int filled = static_cast<int>(fraction * kBarWidth);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kBarWidth - filled), '-');
  char text[256];
  std::snprintf(text, sizeof text, "%s [%s] %3d%%  %s  %s  %s", FitLabel(label).c_str(), bar.c_str(),
                static_cast<int>(fraction * 100.0), Clock(elapsed).c_str(),
                Speed(elapsed, audioSeconds).c_str(), Remaining(fraction, elapsed).c_str());
  return text;
}

std::string OpenEndedProgressLine(const std::string& label, double elapsed, double audioSeconds) {
  std::string done = Clock(audioSeconds) + " of audio";
  const std::size_t width = static_cast<std::size_t>(kBarWidth);
  // Centres the text, then the resize pads the right side: "0:12 of audio" has 13 characters, so 5
  // spaces go before it and 6 after. The max() keeps a longer text from being cut.
  if (done.size() < width) done = std::string((width - done.size()) / 2, ' ') + done;
  done.resize(std::max(done.size(), width), ' ');
  char text[256];
  // The seven spaces after the bracket take the place of the percentage column in ProgressLine, so
  // elapsed time and speed line up between both kinds of line.
  std::snprintf(text, sizeof text, "%s [%s]       %s  %s", FitLabel(label).c_str(), done.c_str(),
                Clock(elapsed).c_str(), Speed(elapsed, audioSeconds).c_str());
  return text;
}

std::string PartlyKnownTotalLine(const std::string& label, int64_t knownDone, int64_t knownTotal,
                                 int unknownInputs, double elapsed, double audioSeconds) {
  const double fraction = knownTotal > 0 ? static_cast<double>(knownDone) / static_cast<double>(knownTotal) : 1.0;
  return ProgressLine(label, fraction, elapsed, audioSeconds) + " + " + std::to_string(unknownInputs) +
         " of unknown length";
}

ProgressRow::ProgressRow(std::string label, int64_t totalFrames, int track)
    : label_(std::move(label)), track_(track), start_(std::chrono::steady_clock::now()), totalFrames_(totalFrames) {}

ProgressBoard::ProgressBoard(bool showBars, bool showNotes, int totalTracks, int64_t totalFrames,
                             int unknownTracks)
    : showBars_(showBars),
      showNotes_(showNotes),
      totalTracks_(totalTracks),
      start_(std::chrono::steady_clock::now()),
      totalFrames_(totalFrames),
      unknownTracks_(unknownTracks) {
  // The thread starts in the body, when every member it uses is initialized. Without bars there is
  // no thread, and messages are still printed by their callers.
  if (!showBars_) return;
  try {
    redrawer_ = std::thread([this] { RedrawLoop(); });
  } catch (const std::system_error&) {
    showBars_ = false;  // no thread to spare for the bars: the encode goes on without them
  }
}

ProgressBoard::~ProgressBoard() { Stop(); }

bool ProgressBoard::StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

ProgressRow* ProgressBoard::AddRow(const std::string& label, int64_t totalFrames, int track) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The constructor is private to ProgressRow and its friend, so make_unique cannot call it.
  // Holding rows by pointer keeps the returned address valid when the vector grows, until
  // FinishRow destroys the row.
  rows_.push_back(std::unique_ptr<ProgressRow>(new ProgressRow(label, totalFrames, track)));
  return rows_.back().get();
}

void ProgressBoard::FinishRow(ProgressRow* row, int64_t encodedFrames) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++finishedTracks_;
  finishedFrames_ += encodedFrames;
  // The row's fields must be read before the erase below, which deletes the row; the caller's
  // pointer is dangling after this call.
  const bool known = row->totalFrames_ != kUnknownFrames;
  if (known) finishedKnownFrames_ += encodedFrames;
  // Remembers exactly what was added to the counters, so that Reopen() can subtract the same
  // amounts.
  if (row->track_ != kNoTrack) finishedByTrack_[row->track_] = Finished{encodedFrames, known};
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [row](const auto& r) { return r.get() == row; }),
              rows_.end());
}

void ProgressBoard::Reopen(int track) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto attempt = finishedByTrack_.find(track);
  // A track with no finished attempt on record changes nothing. As the entry is erased below, a
  // second call cannot subtract the same attempt twice.
  if (attempt == finishedByTrack_.end()) return;
  --finishedTracks_;
  finishedFrames_ -= attempt->second.frames;
  if (attempt->second.known) finishedKnownFrames_ -= attempt->second.frames;
  finishedByTrack_.erase(attempt);
}

void ProgressBoard::Note(const std::string& text) { PrintLine("note: ", text, showNotes_); }

void ProgressBoard::Error(const Failure& failure) { PrintLine("error: ", RenderFailure(failure), true); }

void ProgressBoard::PrintLine(const std::string& prefix, const std::string& text, bool shown) {
  if (!shown) return;
  std::lock_guard<std::mutex> lock(mutex_);
  EraseLocked();
  // The full stop is added here, so callers pass text without one.
  std::fprintf(stderr, "%s%s.\n", prefix.c_str(), text.c_str());
  DrawLocked();
  std::fflush(stderr);
}

void ProgressBoard::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Makes repeated calls harmless, such as an explicit Stop() followed by the destructor's.
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  // The mutex must be free here: the redraw thread needs it to return from its wait and see
  // stopping_, so joining with it held would deadlock.
  if (redrawer_.joinable()) redrawer_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  EraseLocked();
  std::fflush(stderr);
}

void ProgressBoard::RedrawLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    EraseLocked();
    DrawLocked();
    std::fflush(stderr);
    // The wait releases the mutex, which lets rows and messages in between two drawings. The
    // predicate ends it early on Stop() and ignores spurious wakeups.
    wake_.wait_for(lock, kRedrawInterval, [this] { return stopping_; });
  }
}

// Moves the cursor back to the first bar line and clears to the end of the screen.
void ProgressBoard::EraseLocked() {
  // Every drawn line ends in a newline, so the cursor rests just below the block and moving up
  // drawnLines_ lines reaches its first line.
  if (drawnLines_ > 0) std::fprintf(stderr, "\x1b[%dA", drawnLines_);
  if (drawnLines_ > 0) std::fputs("\r\x1b[J", stderr);
  drawnLines_ = 0;
}

void ProgressBoard::DrawLocked() {
  // Once stopping_ is set nothing is drawn, so a message printed after Stop() leaves no bars
  // behind it. Callers hold mutex_ and have erased the previous block, as drawnLines_ counts up
  // from zero.
  if (!showBars_ || stopping_) return;
  for (const auto& row : rows_) {
    std::fprintf(stderr, "%s\n", RowLine(*row).c_str());
    ++drawnLines_;
  }
  if (totalTracks_ > 1) {
    std::fprintf(stderr, "%s\n", TotalLine().c_str());
    ++drawnLines_;
  }
}

std::string ProgressBoard::RowLine(const ProgressRow& row) const {
  const int64_t total = row.totalFrames_;
  // Relaxed order is enough because the count stands alone: no other data is read on the strength
  // of it.
  const int64_t done = row.doneFrames_.load(std::memory_order_relaxed);
  const double audioSeconds = static_cast<double>(done) / BRW_SAMPLE_RATE;
  if (total == kUnknownFrames)
    return OpenEndedProgressLine(row.label_, SecondsSince(row.start_), audioSeconds);
  const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
  return ProgressLine(row.label_, fraction, SecondsSince(row.start_), audioSeconds);
}

std::string ProgressBoard::TotalLine() const {
  int64_t doneFrames = finishedFrames_;
  int64_t knownDoneFrames = finishedKnownFrames_;
  // Each finished track counts as a whole 1.0 and running ones add their share below. With 4
  // tracks, one finished and one half done, the mean is 1.5 / 4, shown as 37%.
  double fractionSum = finishedTracks_;
  for (const auto& row : rows_) {
    const int64_t total = row->totalFrames_;
    const int64_t done = row->doneFrames_.load(std::memory_order_relaxed);
    doneFrames += done;
    if (total != kUnknownFrames) knownDoneFrames += done;
    // Capped so that a track running past its stated length cannot count for more than one track.
    if (total > 0) fractionSum += std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  }
  const std::string label = "total " + std::to_string(finishedTracks_) + "/" + std::to_string(totalTracks_);
  const double audioSeconds = static_cast<double>(doneFrames) / BRW_SAMPLE_RATE;
  // Nothing known to measure against: the audio done.
  if (unknownTracks_ > 0 && totalFrames_ <= 0) return OpenEndedProgressLine(label, SecondsSince(start_), audioSeconds);
  if (unknownTracks_ > 0) {
    return PartlyKnownTotalLine(label, knownDoneFrames, totalFrames_, unknownTracks_, SecondsSince(start_),
                                audioSeconds);
  }
  // Reached only when no track has an unknown length; frames weigh long tracks more, and the mean
  // of fractions serves when no frame total was given. DrawLocked asks for this line only with
  // more than one track, so the divisor is not zero.
  const double fraction = totalFrames_ > 0
                              ? static_cast<double>(doneFrames) / static_cast<double>(totalFrames_)
                              : fractionSum / totalTracks_;
  return ProgressLine(label, fraction, SecondsSince(start_), audioSeconds);
}

}  // namespace tandrel::host
