#include "audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "duration_text.h"
#include "input_length.h"
#include "standard_input.h"
#include "standard_stream.h"

namespace tandrel::host {
namespace {

constexpr int kMaxChannels = 2;
constexpr const char kLibsndfileErrorMark[] = "Error : ";  // libsndfile's prefix to a decoder's message

// Tags a file may carry that the plug-in has no field for; the encoder's own
// name (SF_STR_SOFTWARE) says nothing about the music and is left out.
constexpr std::pair<int, const char*> kTagsWithoutField[] = {
    {SF_STR_DATE, "DATE"},           {SF_STR_GENRE, "GENRE"},     {SF_STR_COMMENT, "COMMENT"},
    {SF_STR_COPYRIGHT, "COPYRIGHT"}, {SF_STR_LICENSE, "LICENSE"},
};

std::string TagOf(SNDFILE* file, int type) {
  const char* text = sf_get_string(file, type);
  return text != nullptr ? std::string(text) : std::string();
}

// Why a path cannot be opened before libsndfile is asked, in plain words.
std::string MissingFileCause(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? "no such file" : std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) return "it is a directory, not an audio file";
  return {};
}

// libsndfile's message without its trailing full stop or line feed, nor the
// prefix it puts before a decoder's own words.
std::string TrimCause(std::string cause) {
  while (!cause.empty() && (cause.back() == '.' || cause.back() == '\n')) cause.pop_back();
  if (cause.rfind(kLibsndfileErrorMark, 0) == 0) cause.erase(0, std::strlen(kLibsndfileErrorMark));
  return cause;
}

// libsndfile keeps the error of a failed open in one variable for the whole
// process: the open and the reading of its cause happen under one lock, so
// that tracks opened at the same time cannot swap their causes.
std::mutex g_openLock;

SNDFILE* OpenWithLibsndfile(const StandardInput* input, const std::string& path, SF_INFO* info,
                            std::string* cause) {
  const std::lock_guard<std::mutex> lock(g_openLock);
  SNDFILE* file = input != nullptr ? sf_open_fd(input->fd, SFM_READ, info, SF_FALSE)
                                   : sf_open(path.c_str(), SFM_READ, info);
  if (file == nullptr) *cause = TrimCause(sf_strerror(nullptr));
  return file;
}

std::string CheckChannelsAndRate(const SF_INFO& info, const std::string& name) {
  if (info.channels < 1 || info.channels > kMaxChannels) {
    return "cannot encode " + name + ": it has " + std::to_string(info.channels) +
           " channels, and only mono and stereo are supported (mix it down to stereo first)";
  }
  if (info.samplerate <= 0) {
    return "cannot encode " + name + ": its sample rate (" + std::to_string(info.samplerate) +
           " Hz) is not valid";
  }
  return {};
}

}  // namespace

std::unique_ptr<AudioFile> AudioFile::Open(const std::string& path, std::string* error) {
  const bool standardInput = path == kStandardStream;
  const std::string name = standardInput ? std::string("standard input") : "'" + path + "'";
  StandardInput input;
  if (standardInput && !OpenStandardInput(&input, error)) return nullptr;
  if (!standardInput) {
    const std::string missing = MissingFileCause(path);
    if (!missing.empty()) {
      *error = "cannot read " + name + ": " + missing;
      return nullptr;
    }
  }
  SF_INFO info{};
  std::string cause;
  SNDFILE* file = OpenWithLibsndfile(standardInput ? &input : nullptr, path, &info, &cause);
  if (file == nullptr) {
    if (input.ownsFd) ::close(input.fd);
    *error = "cannot read " + name + ": it is not an audio file that libsndfile can read (" + cause + ")";
    return nullptr;
  }
  const std::string unusable = CheckChannelsAndRate(info, name);
  if (!unusable.empty()) {
    *error = unusable;
    sf_close(file);
    if (input.ownsFd) ::close(input.fd);
    return nullptr;
  }
  std::unique_ptr<AudioFile> audio(new AudioFile(file, info, name));
  audio->spoolFd_ = input.ownsFd ? input.fd : -1;
  if (!input.fromPipe) audio->InspectLength(standardInput ? input.fd : -1, path);
  return audio;
}

AudioFile::AudioFile(SNDFILE* file, const SF_INFO& info, std::string name)
    : file_(file), info_(info), name_(std::move(name)) {
  tags_.title = TagOf(file_, SF_STR_TITLE);
  tags_.artist = TagOf(file_, SF_STR_ARTIST);
  tags_.album = TagOf(file_, SF_STR_ALBUM);
  tags_.trackNumber = TagOf(file_, SF_STR_TRACKNUMBER);
  for (const auto& [type, label] : kTagsWithoutField) {
    std::string text = TagOf(file_, type);
    if (!text.empty()) tags_.others.emplace_back(label, std::move(text));
  }
  // Float files may go past full scale; the 16-bit conversion clips them.
  sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
}

void AudioFile::InspectLength(int fd, const std::string& path) {
  const int own = fd >= 0 ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int inspected = fd >= 0 ? fd : own;
  declaredFrames_ = info_.frames == SF_COUNT_MAX ? kUnknownFrames : info_.frames;
  if (inspected < 0) return;
  declaredFrames_ = DeclaredFrames(inspected, info_);
  mustEndWithOggPage_ =
      (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && !OggFileEndsCleanly(inspected);
  if (own >= 0) ::close(own);
}

AudioFile::~AudioFile() {
  sf_close(file_);
  if (spoolFd_ >= 0) ::close(spoolFd_);
}

namespace {

// Reads stereo frames with read, doubling a mono file's samples onto both
// channels through the scratch buffer mono.
template <typename Sample, typename ReadFn>
sf_count_t ReadAsStereo(SNDFILE* file, int channels, Sample* stereo, sf_count_t frames,
                        std::vector<Sample>* mono, ReadFn read) {
  if (channels == 2) return read(file, stereo, frames);
  mono->resize(static_cast<std::size_t>(frames));
  const sf_count_t got = read(file, mono->data(), frames);
  for (sf_count_t i = 0; i < got; ++i) {
    stereo[2 * i] = (*mono)[static_cast<std::size_t>(i)];
    stereo[2 * i + 1] = (*mono)[static_cast<std::size_t>(i)];
  }
  return got;
}

}  // namespace

int64_t AudioFile::Read(float* stereo, int64_t frames) {
  const sf_count_t got = ReadAsStereo(file_, info_.channels, stereo, frames, &mono_, sf_readf_float);
  NoteRead(got, frames);
  return got;
}

int64_t AudioFile::ReadPcm16(int16_t* stereo, int64_t frames) {
  const sf_count_t got = ReadAsStereo(file_, info_.channels, stereo, frames, &monoPcm16_, sf_readf_short);
  NoteRead(got, frames);
  return got;
}

std::string AudioFile::EndedEarly(const std::string& where) const {
  return name_ + " ended at " + FormatDuration(static_cast<double>(readFrames_) / info_.samplerate) + where +
         ": the file looks truncated";
}

std::string AudioFile::OfDeclared() const {
  return " of " + FormatDuration(static_cast<double>(declaredFrames_) / info_.samplerate);
}

void AudioFile::NoteRead(int64_t got, int64_t frames) {
  readFrames_ += got;
  const bool shorterThanDeclared = declaredFrames_ != kUnknownFrames && readFrames_ < declaredFrames_;
  // A stream without a length (a FLAC written to a pipe) ends with the
  // decoder's complaint about the missing rest; it is read to its end.
  if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR && declaredFrames_ != kUnknownFrames) {
    const std::string cause = TrimCause(sf_strerror(file_));
    error_ = shorterThanDeclared ? EndedEarly(OfDeclared()) + " (" + cause + ")"
                                 : "reading " + name_ + " failed: " + cause;
    return;
  }
  if (got > 0 || !error_.empty()) return;
  if (shorterThanDeclared) {
    error_ = EndedEarly(OfDeclared());
  } else if (mustEndWithOggPage_) {
    error_ = EndedEarly(" without the last page of its stream");
  }
}

}  // namespace tandrel::host
