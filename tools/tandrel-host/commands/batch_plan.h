/* SPDX-License-Identifier: BSD-3-Clause */
// The tracks of a batch, from what its command line names: a file is one
// track, written flat into the output directory; a directory is walked
// (every folder below it, in name order) and each audio file in it (told
// by its content, not its name) keeps its path relative to the directory
// given, so that same-named files of two albums never meet. Hidden files and
// folders, files that are not audio and links to directories are passed
// over and counted. With update set, a track whose output already stands
// and is newer than its input is passed over too: outputs only ever take
// their name once complete, so one that stands is whole.
#pragma once

#include <string>
#include <vector>

#include "failure.h"

namespace tandrel::host {

struct BatchTrack {
  std::string input;   // as given, or the directory given joined with the path below it
  std::string output;  // the Ogg file it is written to
  std::string below;   // its path below the output directory ("Album 1/01.ogg")
};

struct BatchPlan {
  std::vector<BatchTrack> tracks;
  std::vector<std::string> directories;  // below the output directory, for the walked folders
  int notAudio = 0;   // files of the walked folders that are not audio
  int hidden = 0;     // hidden files and folders not walked into
  int links = 0;      // links to folders, not followed
  int upToDate = 0;   // tracks passed over: their output is newer than their input
};

// Makes the plan of arguments into outputDirectory. Nothing, or why it
// cannot be made (a folder that cannot be read: nothing is encoded then).
MaybeFailure PlanBatch(const std::vector<std::string>& arguments, const std::string& outputDirectory, bool update,
                       BatchPlan* plan);

// The names in list ("-": standard input), one a line, or separated by NUL
// bytes when nulSeparated; empty lines are no names. Nothing, or why the
// list cannot be read.
MaybeFailure ReadNameList(const std::string& list, bool nulSeparated, std::vector<std::string>* names);

// One line of what the walk passed over, or nothing when it passed over
// nothing: "passed over 3 files that are not audio and 1 hidden file".
std::string PassedOverLine(const BatchPlan& plan);

}  // namespace tandrel::host
