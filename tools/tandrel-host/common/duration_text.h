/* SPDX-License-Identifier: BSD-3-Clause */
// Lengths of audio as the user reads them, in messages and reports alike.
#pragma once

#include <string>
#include <utility>

namespace tandrel::host {

// "3:25.4" below an hour, "1:02:05" from an hour on.
std::string FormatDuration(double seconds);

// The same form with the given number of decimals ("0:01.18", "1:02:05.25").
std::string FormatDuration(double seconds, int decimals);

// The two lengths with as many decimals as it takes to tell them apart (at
// least those of FormatDuration, at most six).
std::pair<std::string, std::string> DistinctDurations(double first, double second);

}  // namespace tandrel::host
