// SPDX-License-Identifier: BSD-3-Clause
#include "track_report.h"

#include <algorithm>

#include "failure.h"
#include "terminal_text.h"

namespace tandrel::host {
namespace {

// Turns a track's frame count, byte count and elapsed time into the text a user reads. Duration
// comes from the frames alone; bit rate and speed are both derived from it, so the single-file
// line and the batch table agree on every figure. The table makes two passes over the tracks,
// first to find the width of the name column, then to print rows and add up the totals.
constexpr double kBitsPerByte = 8.0;
constexpr double kBitsPerKilobit = 1000.0;
constexpr double kShortestWithBitRate = 1.0;  // seconds of audio

const char* StatusText(TrackOutcome::Status status) {
  switch (status) {
    case TrackOutcome::Status::kDone:
      return "ok";
    case TrackOutcome::Status::kInterrupted:
      return "interrupted";
    case TrackOutcome::Status::kNotStarted:
      return "not started";
    case TrackOutcome::Status::kFailed:
      // Leaves the switch for the return below, which also catches a value outside the
      // enumerators. With no default label, compilers can warn when a new status is not handled
      // here.
      break;
  }
  return "FAILED";
}

}  // namespace

std::string FormatSize(long long bytes) {
  char text[32];
  // Units are decimal: 999 gives "999 B", 1000 gives "1 kB" and 1000000 gives "1.00 MB".
  if (bytes >= 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
  } else if (bytes >= 1000) {
    std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%lld B", bytes);
  }
  return text;
}

double DurationSeconds(const TrackOutcome& outcome) {
  return static_cast<double>(outcome.frames) / BRW_SAMPLE_RATE;
}

std::optional<double> AverageKbitPerSecond(const TrackOutcome& outcome) {
  const double seconds = DurationSeconds(outcome);
  // This also covers a track with no frames, so the division below never has a zero divisor.
  if (seconds < kShortestWithBitRate) return std::nullopt;
  // For example, 240000 bytes over 10 seconds are 1920 kilobits, or 192 kbit/s.
  return static_cast<double>(outcome.bytes) * kBitsPerByte / kBitsPerKilobit / seconds;
}

static std::string BitRateText(const TrackOutcome& outcome) {
  const std::optional<double> rate = AverageKbitPerSecond(outcome);
  if (!rate) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *rate);
  return text;
}

double SpeedTimesRealTime(const TrackOutcome& outcome) {
  // Without a measured time the speed reads 0.0 instead of dividing by zero.
  return outcome.elapsedSeconds > 0.0 ? DurationSeconds(outcome) / outcome.elapsedSeconds : 0.0;
}

std::string SummaryLine(const std::string& output, const TrackOutcome& outcome) {
  const std::optional<double> rate = AverageKbitPerSecond(outcome);
  char speed[48];
  std::snprintf(speed, sizeof speed, "%.1fx real time", SpeedTimesRealTime(outcome));
  // The rate is tested here because BitRateText would give "-", and the line drops the figure
  // together with its unit.
  return "wrote " + QuotedName(output) + ": " + FormatDuration(DurationSeconds(outcome)) + ", " +
         FormatSize(outcome.bytes) + ", " + (rate ? BitRateText(outcome) + " kbit/s, " : std::string()) + speed;
}

void PrintSummaryTable(std::FILE* out, const std::vector<TrackFigures>& tracks, double wallSeconds) {
  // The names as the terminal shows them, padded by the columns they take
  // there, not by their bytes.
  std::vector<std::string> names;
  std::size_t nameWidth = 4;
  for (const auto& track : tracks) {
    names.push_back(EscapeForTerminal(track.name));
    nameWidth = std::max(nameWidth, DisplayWidth(names.back()));
  }
  const auto name = [&](const std::string& text) { return PadToColumns(text, nameWidth); };
  std::fprintf(out, "%s  %10s  %10s  %9s  %9s  %s\n", name("file").c_str(), "duration", "size", "kbit/s", "speed",
               "status");
  TrackOutcome total;
  total.status = TrackOutcome::Status::kDone;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const TrackOutcome& o = tracks[i].outcome;
    // Such a track keeps its row, but its frames and bytes stay out of the totals.
    if (o.status != TrackOutcome::Status::kDone) {
      std::fprintf(out, "%s  %10s  %10s  %9s  %9s  %s\n", name(names[i]).c_str(), "-", "-", "-", "-",
                   StatusText(o.status));
      continue;
    }
    // The speed takes 8 columns plus the literal x, matching the 9 of its heading.
    std::fprintf(out, "%s  %10s  %10s  %9s  %8.1fx  %s\n", name(names[i]).c_str(),
                 FormatDuration(DurationSeconds(o)).c_str(), FormatSize(o.bytes).c_str(), BitRateText(o).c_str(),
                 SpeedTimesRealTime(o), StatusText(o.status));
    total.frames += o.frames;
    total.bytes += o.bytes;
  }
  // Wall time, not the sum of the tracks' times: two 60-second tracks encoded side by side in 10
  // seconds total 12x, not 6x.
  total.elapsedSeconds = wallSeconds;
  std::fprintf(out, "%s  %10s  %10s  %9s  %8.1fx\n", name("total").c_str(),
               FormatDuration(DurationSeconds(total)).c_str(), FormatSize(total.bytes).c_str(),
               BitRateText(total).c_str(), SpeedTimesRealTime(total));
}

}  // namespace tandrel::host
