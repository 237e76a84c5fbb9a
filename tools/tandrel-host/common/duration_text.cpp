// SPDX-License-Identifier: BSD-3-Clause
#include "common/duration_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tandrel::host {
namespace {

// Turns seconds into clock text by rounding once to the smallest step shown, then splitting the
// integer into its units. The other functions here all end in the two-argument FormatDuration(),
// so they round alike.
constexpr long long kSecondsPerMinute = 60;
constexpr long long kSecondsPerHour = 3600;
constexpr int kMostDecimals = 6;

// Whole seconds are enough from an hour on: tenths are noise at that length.
int UsualDecimals(double seconds) { return seconds < kSecondsPerHour ? 1 : 0; }

}  // namespace

std::string FormatDuration(double seconds) { return FormatDuration(seconds, UsualDecimals(seconds)); }

std::string FormatDuration(double seconds, int decimals) {
  decimals = std::clamp(decimals, 0, kMostDecimals);
  const auto scale = static_cast<long long>(std::pow(10.0, decimals));
  // 59.96 with one decimal becomes floor(599.6 + 0.5) = 600 steps, hence "1:00.0" and not
  // "0:60.0". Negative lengths are shown as zero.
  const auto steps = static_cast<long long>(std::floor(std::max(seconds, 0.0) * static_cast<double>(scale) + 0.5));
  const long long whole = steps / scale;
  char fraction[24] = "";
  // Padding to the number of decimals keeps leading zeros: a remainder of 5 at two decimals is
  // ".05".
  if (decimals > 0) std::snprintf(fraction, sizeof fraction, ".%0*lld", decimals, steps % scale);
  char text[96];
  if (whole < kSecondsPerHour) {
    std::snprintf(text, sizeof text, "%lld:%02lld%s", whole / kSecondsPerMinute, whole % kSecondsPerMinute, fraction);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld%s", whole / kSecondsPerHour,
                  (whole / kSecondsPerMinute) % kSecondsPerMinute, whole % kSecondsPerMinute, fraction);
  }
  return text;
}

std::pair<std::string, std::string> DistinctDurations(double first, double second) {
  // The longer length sets the starting precision for both. 65.01 and 65.04 both read "1:05.0", so
  // a second decimal is added; equal lengths stop at kMostDecimals.
  int decimals = UsualDecimals(std::max(first, second));
  while (decimals < kMostDecimals && FormatDuration(first, decimals) == FormatDuration(second, decimals)) ++decimals;
  return {FormatDuration(first, decimals), FormatDuration(second, decimals)};
}

}  // namespace tandrel::host
