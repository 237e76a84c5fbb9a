/* SPDX-License-Identifier: BSD-3-Clause */
// Figures of finished tracks as the user reads them: duration, size, average
// bit rate and speed, one line for a single file or a table for a batch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/duration_text.h"
#include "common/track_outcome.h"

namespace tandrel::host {

struct TrackFigures {
  std::string name;
  TrackOutcome outcome;
};

// "4.12 MB", "812 kB", "96 B"
std::string FormatSize(long long bytes);

double DurationSeconds(const TrackOutcome& outcome);
// The average bit rate, or nothing for a track too short for one to mean
// anything (its header pages would dominate).
std::optional<double> AverageKbitPerSecond(const TrackOutcome& outcome);
double SpeedTimesRealTime(const TrackOutcome& outcome);

// "wrote 'x.ogg': 3:25.4, 4.12 MB, 191.8 kbit/s, 45.1x real time" (no bit
// rate for a track too short to have one)
std::string SummaryLine(const std::string& output, const TrackOutcome& outcome);

// The batch table: one row per track, then the totals over wallSeconds.
void PrintSummaryTable(std::FILE* out, const std::vector<TrackFigures>& tracks, double wallSeconds);

}  // namespace tandrel::host
