// Output file names and the safe replacement of an existing output: a track
// is encoded under a temporary name in the output's own directory and only
// renamed over the output once it is complete.
#pragma once

#include <string>

namespace tandrel::host {

// The name that stands for standard input or standard output.
constexpr const char kStandardStream[] = "-";

// INPUT with its extension replaced by ".ogg" (or ".ogg" added).
std::string DefaultOutputFor(const std::string& input);

// The output for input: requested as given, or input's .ogg name inside it
// when requested is an existing directory (unless input is "-", standard
// input), or DefaultOutputFor when empty.
std::string ChooseOutput(const std::string& input, const std::string& requested);

// The directory part of path ("." when it has none).
std::string DirectoryOf(const std::string& path);

// The file name of path with its extension replaced by ".ogg".
std::string OggNameFor(const std::string& input);

// Empty when files can be created in directory, else one sentence naming
// the directory and what is wrong with it.
std::string CheckOutputDirectory(const std::string& directory);

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b);

// Creates a new, empty file beside output with a unique hidden name and
// returns its path, or an empty string (and *error) when none can be made.
std::string ReserveTemporaryPath(const std::string& output, std::string* error);

// Removes path if it exists; true when nothing is left there.
bool RemoveFile(const std::string& path);

// Size of the file at path in bytes, 0 when it cannot be read.
long long FileSize(const std::string& path);

}  // namespace tandrel::host
