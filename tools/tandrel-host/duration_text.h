// Lengths of audio as the user reads them, in messages and reports alike.
#pragma once

#include <string>

namespace tandrel::host {

// "3:25.4" below an hour, "1:02:05" from an hour on.
std::string FormatDuration(double seconds);

}  // namespace tandrel::host
