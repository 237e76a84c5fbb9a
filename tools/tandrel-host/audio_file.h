// Audio files read with libsndfile (WAV, AIFF, FLAC, Ogg and whatever else it
// reads), delivered as stereo float frames: mono is doubled onto both
// channels, more than two channels is refused. "-" reads standard input.
// A file that ends before the length its header declares is a read error
// ("the file looks truncated"); a file of unknown length is read to its end.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "file_tags.h"
#include "frame_source.h"

namespace tandrel::host {

class AudioFile : public FrameSource {
 public:
  // Opens path (or "-") for reading. On failure returns null and sets *error
  // to one sentence naming the file and the cause. Safe to call from several
  // threads at once.
  static std::unique_ptr<AudioFile> Open(const std::string& path, std::string* error);

  ~AudioFile() override;
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  int64_t Read(float* stereo, int64_t frames) override;
  int sampleRate() const override { return info_.samplerate; }
  int64_t expectedFrames() const override { return declaredFrames_; }
  const std::string& error() const override { return error_; }
  bool deliversPcm16() const override { return (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16; }
  int64_t ReadPcm16(int16_t* stereo, int64_t frames) override;

  int channels() const { return info_.channels; }
  const FileTags& tags() const { return tags_; }
  // "'path'" or "standard input", for messages.
  const std::string& name() const { return name_; }

 private:
  AudioFile(SNDFILE* file, const SF_INFO& info, std::string name);
  void NoteRead(int64_t got, int64_t frames);
  std::string EndedEarly(const std::string& where) const;
  // " of 0:06.1": the length the header declares, for messages.
  std::string OfDeclared() const;
  // Reads the length the header declares, from fd or else from path.
  void InspectLength(int fd, const std::string& path);

  SNDFILE* file_;
  SF_INFO info_;
  std::string name_;
  FileTags tags_;
  int64_t declaredFrames_ = kUnknownFrames;
  bool mustEndWithOggPage_ = false;  // a seekable Ogg file that lacks its last page
  int64_t readFrames_ = 0;
  int spoolFd_ = -1;  // standard input kept in a temporary file
  std::vector<float> mono_;
  std::vector<int16_t> monoPcm16_;
  std::string error_;
};

}  // namespace tandrel::host
