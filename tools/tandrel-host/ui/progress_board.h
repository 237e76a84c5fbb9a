/* SPDX-License-Identifier: BSD-3-Clause */
// What the user sees while tracks encode: on a terminal, one progress line per
// running track (bar, percent, elapsed time, speed as × real time, time left;
// for a length nobody knows, the audio done instead of bar, percent and time
// left) and, for a batch, a total line, redrawn a few times a second; elsewhere, or when quiet,
// no bar at all. Messages go through the board so that they never tear a bar.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"

namespace tandrel::host {

class ProgressBoard;

// One line: "label [####------]  35%  0:01    23.4x  0:02 left", for a
// fraction done after elapsed seconds, audioSeconds of audio encoded.
std::string ProgressLine(const std::string& label, double fraction, double elapsed, double audioSeconds);

// For a length nobody knows: the audio done instead of bar, percent and time
// left. "label [     0:12 of audio    ]       0:01    23.4x"
std::string OpenEndedProgressLine(const std::string& label, double elapsed, double audioSeconds);

// A batch's total when unknownInputs of its inputs have a length nobody can
// tell before they are read: the bar, percent and time left are those of the
// inputs whose length is known (knownDone of knownTotal frames), and the rest
// is counted after it. "total 1/3 [##----]  35%  0:01  23.4x  0:02 left + 1 of
// unknown length"
std::string PartlyKnownTotalLine(const std::string& label, int64_t knownDone, int64_t knownTotal,
                                 int unknownInputs, double elapsed, double audioSeconds);

// One track's line. The encoding thread updates it without taking a lock.
class ProgressRow {
 public:
  void SetDoneFrames(int64_t frames) { doneFrames_.store(frames, std::memory_order_relaxed); }

 private:
  friend class ProgressBoard;

  ProgressRow(std::string label, int64_t totalFrames, int track);

  std::string label_;
  const int track_;  // kNoTrack, or the track it shows
  std::chrono::steady_clock::time_point start_;
  const int64_t totalFrames_;  // kUnknownFrames when nobody can tell
  std::atomic<int64_t> doneFrames_{0};
};

class ProgressBoard {
 public:
  static constexpr int kNoTrack = -1;

  // showBars: draw bars (standard error is a terminal and not quiet).
  // showNotes: print notes (not quiet). Errors are always printed.
  // totalTracks: more than 1 adds a total line. totalFrames: frames of all
  // tracks whose length is known, for the total line; 0 makes the total the
  // mean of the tracks' fractions. unknownTracks: the tracks whose length is
  // not known before they are read, counted after the known part's bar; with
  // no known length at all the total shows the audio done instead of a bar.
  ProgressBoard(bool showBars, bool showNotes, int totalTracks, int64_t totalFrames = 0, int unknownTracks = 0);
  ~ProgressBoard();
  ProgressBoard(const ProgressBoard&) = delete;
  ProgressBoard& operator=(const ProgressBoard&) = delete;

  // True when standard error is a terminal.
  static bool StandardErrorIsTerminal();

  // A new line for a track; its frames are counted at the plug-in's rate.
  // totalFrames: the track's length as far as known (kUnknownFrames), so
  // that its first drawing is right already. track: a number for the track
  // (a batch's index) that Reopen() may name, or kNoTrack.
  ProgressRow* AddRow(const std::string& label, int64_t totalFrames, int track = kNoTrack);
  // Removes the line of a finished track and counts it in the total.
  void FinishRow(ProgressRow* row, int64_t encodedFrames);
  // The track numbered track is to be encoded again: its finished attempt
  // no longer counts in the total (the next attempt adds a row of its own).
  void Reopen(int track);

  void Note(const std::string& text);
  void Error(const Failure& failure);

  // Stops redrawing and clears the bars.
  void Stop();

 private:
  void RedrawLoop();
  void PrintLine(const std::string& prefix, const std::string& text, bool shown);
  void EraseLocked();
  void DrawLocked();
  std::string RowLine(const ProgressRow& row) const;
  std::string TotalLine() const;

  bool showBars_;  // set before the redrawing thread starts, never after
  const bool showNotes_;
  const int totalTracks_;
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<ProgressRow>> rows_;
  int finishedTracks_ = 0;
  int64_t finishedFrames_ = 0;
  int64_t finishedKnownFrames_ = 0;  // of the finished tracks whose length was known
  struct Finished {
    int64_t frames;
    bool known;  // its length was known
  };
  std::map<int, Finished> finishedByTrack_;  // the last finished row of each numbered track
  const int64_t totalFrames_;
  const int unknownTracks_;
  int drawnLines_ = 0;
  std::thread redrawer_;
};

}  // namespace tandrel::host
