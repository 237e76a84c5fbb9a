/* SPDX-License-Identifier: BSD-3-Clause */
// One track through the plug-in: open a stream on a temporary file, push the
// audio in buffers of a fixed number of frames, close the stream, and hand
// the file to the output only when all went well (see output_target.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "common/failure.h"
#include "common/track_outcome.h"
#include "encode/plugin_module.h"
#include "input/frame_source.h"
#include "input/track_tags.h"
#include "output/output_target.h"
#include "ui/progress_board.h"

namespace tandrel::host {

constexpr int kDefaultPreset = 2;
constexpr int kDefaultBufferFrames = 1024;
constexpr int kMaxBufferFrames = 1 << 20;

struct EncodeSettings {
  int preset = kDefaultPreset;
  int bufferFrames = kDefaultBufferFrames;
  ReplaceRule replace;  // which existing files an output may replace
  // oggenc's -q or -b, when given instead of a preset: the preset is then
  // the one whose nominal rate is nearest to what oggenc would aim at.
  std::optional<double> oggencQuality;
  std::optional<int> oggencKbps;
  // The four comments the plug-in writes and nothing more, instead of every
  // tag of the input (see output_comments.h).
  bool pluginTagsOnly = false;
};

// cause when it is one of TrackOutcome::shortage's, else 0.
int ShortageOf(int cause);

// Encodes source (44100 Hz stereo) to a resolved output target. Progress
// goes to row, which may be null; the outcome's error names the output and
// the cause. comments: the output's comment header ("NAME=value" each), in
// place of the plug-in's; null keeps the plug-in's.
TrackOutcome EncodeSource(const PluginModule& plugin, FrameSource* source, const TrackInfo& track,
                          const OutputTarget& target, const EncodeSettings& settings, ProgressRow* row,
                          const std::vector<std::string>* comments = nullptr);

// As EncodeSource, for an output named on the command line (a path, or "-"
// for standard output), examined here first.
TrackOutcome EncodeSourceTo(const PluginModule& plugin, FrameSource* source, const TrackInfo& track,
                            const std::string& output, const EncodeSettings& settings, ProgressRow* row);

// Reads input (any rate, mono or stereo), picks its tags, converts its rate
// when needed, and encodes it with EncodeSource. Notes (rate conversion,
// texts cut to fit, clipping) come back in the outcome; the board only
// gets the track's progress row (numbered trackNumber, see AddRow).
TrackOutcome EncodeFile(const PluginModule& plugin, const std::string& input, const std::string& output,
                        const TagOverrides& overrides, const EncodeSettings& settings, ProgressBoard* board,
                        int trackNumber = ProgressBoard::kNoTrack);

}  // namespace tandrel::host
