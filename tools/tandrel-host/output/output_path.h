/* SPDX-License-Identifier: BSD-3-Clause */
// Output file names and the safe replacement of an existing output: a track
// is encoded under a temporary name in the output's own directory and only
// renamed over the output once it is complete.
#pragma once

#include <string>
#include <vector>

#include "common/failure.h"
#include "common/path_names.h"
#include "common/standard_stream.h"

namespace tandrel::host {

// INPUT with its extension replaced by ".ogg" (or ".ogg" added).
std::string DefaultOutputFor(const std::string& input);

// The output for input: requested as given, or input's .ogg name inside it
// when requested is an existing directory (unless input is "-", standard
// input), or DefaultOutputFor when empty.
std::string ChooseOutput(const std::string& input, const std::string& requested);

// The file name of path with its extension replaced by ".ogg".
std::string OggNameFor(const std::string& input);

// None when files can be created in directory, else what is wrong with it.
MaybeFailure CheckOutputDirectory(const std::string& directory);

// Creates directory and its missing parents. Returns nothing, or the failure
// about the directory, with its cause; *created gets each directory made,
// parents first (also those made before a failure).
MaybeFailure CreateDirectories(const std::string& directory, std::vector<std::string>* created);

// True when path ends in '/': the name of a directory, not of a file.
bool NamesDirectory(const std::string& path);

// Removes the directories of created (as CreateDirectories listed them)
// that are still empty, the deepest first; a directory that holds
// anything is left as it is.
void RemoveCreatedDirectories(const std::vector<std::string>& created);

}  // namespace tandrel::host
