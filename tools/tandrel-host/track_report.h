// Figures of finished tracks as the user reads them: duration, size, average
// bit rate and speed, one line for a single file or a table for a batch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "track_encoder.h"

namespace tandrel::host {

struct TrackFigures {
  std::string name;
  TrackOutcome outcome;
};

// "3:25.4"
std::string FormatDuration(double seconds);
// "4.12 MB", "812 kB", "96 B"
std::string FormatSize(long long bytes);

double DurationSeconds(const TrackOutcome& outcome);
double AverageKbitPerSecond(const TrackOutcome& outcome);
double SpeedTimesRealTime(const TrackOutcome& outcome);

// "wrote 'x.ogg': 3:25.4, 4.12 MB, 191.8 kbit/s, 45.1x real time"
std::string SummaryLine(const std::string& output, const TrackOutcome& outcome);

// The batch table: one row per track, then the totals over wallSeconds.
void PrintSummaryTable(std::FILE* out, const std::vector<TrackFigures>& tracks, double wallSeconds);

}  // namespace tandrel::host
