/*
 * Rounds a length in seconds to tenths, or to whole seconds from an hour on, and prints it as
 * clock-style text.
 */
#include "duration_text.h"

#include <cstdio>

namespace tandrel::host {
namespace {

constexpr long kSecondsPerMinute = 60;
constexpr long kSecondsPerHour = 3600;

}  // namespace

std::string FormatDuration(double seconds) {
  char text[48];
  const long tenths = static_cast<long>(seconds * 10.0 + 0.5);
  // Tested after rounding: 3599.96 becomes 36000 tenths and prints as "1:00:00", not "60:00.0".
  if (tenths / 10 < kSecondsPerHour) {
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, (tenths / 10) % kSecondsPerMinute,
                  tenths % 10);
    return text;
  }
  // Whole seconds: tenths are noise at this length.
  const long whole = static_cast<long>(seconds + 0.5);
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / kSecondsPerHour,
                (whole / kSecondsPerMinute) % kSecondsPerMinute, whole % kSecondsPerMinute);
  return text;
}

}  // namespace tandrel::host
