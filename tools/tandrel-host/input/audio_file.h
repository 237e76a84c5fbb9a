/* SPDX-License-Identifier: BSD-3-Clause */
// An input file, delivered as stereo float frames at its own rate: mono is
// doubled onto both channels, more than two channels are mixed down where
// their layout can be named (channel_mix.h) and refused where not. "-" reads
// standard input; a named pipe (a FIFO, a process substitution) is read as
// standard input is. Three decoders stand behind it: libvorbisfile for Ogg
// Vorbis (every link of a chained file), libmpg123 for MP3, libsndfile for
// everything else (WAV, AIFF, AU, FLAC, ...).
//
// Every input is read to its decoder's end, whatever length its header
// gives; the frames read then pass the length judge (length_judge.h).
// Samples that are NaN or infinite become 0, counted in a note.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/owned_descriptor.h"
#include "input/file_tags.h"
#include "input/frame_source.h"
#include "input/length_judge.h"
#include "input/standard_input.h"

namespace tandrel::host {

// The sample rates an input may have: libsoxr converts anything in this range
// to the plug-in's rate in bounded time and memory; far outside it a header
// is wrong, not a recording.
constexpr int kLowestInputRate = 1000;
constexpr int kHighestInputRate = 1000000;

// Nothing when an input of this many channels at this rate can be encoded,
// else the failure that refuses the input name.
MaybeFailure CheckChannelsAndRate(int channels, long rate, const std::string& name);

class AudioFile : public FrameSource {
 public:
  // Opens path (or "-") for reading. On failure returns null and sets *error
  // about path and its cause. Safe to call from several threads at once.
  static std::unique_ptr<AudioFile> Open(const std::string& path, Failure* error);

  // Opens the seekable descriptor fd, which the file takes over; name, the
  // path as given, is what failures and notes are about.
  static std::unique_ptr<AudioFile> OpenDescriptor(OwnedDescriptor fd, const std::string& name,
                                                   Failure* error);

  // Opens standard input or a named pipe, prepared by OpenStandardInput or
  // OpenPipeInput: the file takes its spool over, and reads a duplicate of
  // the caller's descriptor, which stays open.
  static std::unique_ptr<AudioFile> OpenPrepared(StandardInput input, const std::string& name,
                                                 Failure* error);

  ~AudioFile() override;
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  int64_t Read(float* stereo, int64_t frames) final;
  int64_t expectedFrames() const final { return declared_.frames; }
  const Failure* failure() const final { return failure_ ? &*failure_ : nullptr; }

  const FileTags& tags() const { return tags_; }
  // The path as given, or "-".
  const std::string& name() const { return name_; }
  // The name as notes show it: 'path', or standard input.
  std::string shownName() const { return QuotedName(name_, Stream::kInput); }
  // What the reading found worth telling once it has ended: a header that
  // was wrong, samples that were not numbers, the links of a chain.
  std::vector<std::string> EndNotes() const;

 protected:
  explicit AudioFile(std::string name);

  // Fills up to frames stereo frames; 0 at the end. On a failure returns 0
  // and sets *failure to what failed (the decoder's words: DecoderFailure).
  virtual int64_t Decode(float* stereo, int64_t frames, MaybeFailure* failure) = 0;
  // Checked once all frames are read; none when the file ends as it should,
  // else MissingEndAt(where the end is missing).
  virtual MaybeFailure MissingEnd() const { return {}; }
  // Checked once all frames are read: empty, or why audio that follows the
  // length the header declares could not be read.
  virtual MaybeFailure UnreadAudio() { return {}; }
  // Notes of the decoder, once reading has ended.
  virtual std::vector<std::string> DecoderNotes() const { return {}; }

  void SetTags(FileTags tags) { tags_ = std::move(tags); }
  void SetDeclared(DeclaredLength declared) { declared_ = std::move(declared); }
  const DeclaredLength& declared() const { return declared_; }
  int64_t readFrames() const { return readFrames_; }
  // Counts the got frames of a read; at the end (got 0, or a failure) has
  // the frames read judged. Returns got, or 0 after a failure.
  int64_t Counted(int64_t got, const MaybeFailure& failure);
  // The failure of a format whose end is missing: where, e.g. "right after
  // its header, before any of its audio".
  MaybeFailure MissingEndAt(std::string where) const;

 private:
  // The one way in for files and pipes: the formats in turn (audio_file.cpp).
  static std::unique_ptr<AudioFile> OpenRecognised(OwnedDescriptor fd, bool seekable, const std::string& head,
                                                   FileTags tags, const std::string& name, Failure* error);

  std::string name_;
  FileTags tags_;
  DeclaredLength declared_;
  int64_t readFrames_ = 0;
  int64_t nonFiniteSamples_ = 0;
  bool ended_ = false;
  std::string longerNote_;
  MaybeFailure failure_;
};

}  // namespace tandrel::host
