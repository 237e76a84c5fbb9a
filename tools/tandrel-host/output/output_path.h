/* SPDX-License-Identifier: BSD-3-Clause */
// Output file names and the safe replacement of an existing output: a track
// is encoded under a temporary name in the output's own directory and only
// renamed over the output once it is complete.
#pragma once

#include <string>

#include "path_names.h"
#include "standard_stream.h"

namespace tandrel::host {

// INPUT with its extension replaced by ".ogg" (or ".ogg" added).
std::string DefaultOutputFor(const std::string& input);

// The output for input: requested as given, or input's .ogg name inside it
// when requested is an existing directory (unless input is "-", standard
// input), or DefaultOutputFor when empty.
std::string ChooseOutput(const std::string& input, const std::string& requested);

// The file name of path with its extension replaced by ".ogg".
std::string OggNameFor(const std::string& input);

// Empty when files can be created in directory, else one sentence naming
// the directory and what is wrong with it.
std::string CheckOutputDirectory(const std::string& directory);

// Creates directory and its missing parents. Returns an empty string, or one
// sentence naming the directory and the cause; *created tells whether
// anything was made.
std::string CreateDirectories(const std::string& directory, bool* created);

// True when path ends in '/': the name of a directory, not of a file.
bool NamesDirectory(const std::string& path);

// Creates a new, empty file beside output with a unique hidden name and
// returns its path, or an empty string (and *error) when none can be made.
// The name is never longer than the directory allows, however long the
// output's own name is.
std::string ReserveTemporaryPath(const std::string& output, std::string* error);

// Removes path if it exists; true when nothing is left there.
bool RemoveFile(const std::string& path);

// Size of the file at path in bytes, 0 when it cannot be read.
long long FileSize(const std::string& path);

}  // namespace tandrel::host
