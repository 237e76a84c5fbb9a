#include "audio_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tandrel::host {
namespace {

constexpr int kMaxChannels = 2;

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

}  // namespace

std::unique_ptr<AudioFile> AudioFile::Open(const std::string& path, std::string* error) {
  const std::string missing = MissingFileCause(path);
  if (!missing.empty()) {
    *error = "cannot read '" + path + "': " + missing;
    return nullptr;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    std::string cause = sf_strerror(nullptr);
    while (!cause.empty() && (cause.back() == '.' || cause.back() == '\n')) cause.pop_back();
    *error = "cannot read '" + path + "': it is not an audio file that libsndfile can read (" + cause + ")";
    return nullptr;
  }
  if (info.channels < 1 || info.channels > kMaxChannels) {
    *error = "cannot encode '" + path + "': it has " + std::to_string(info.channels) +
             " channels, and only mono and stereo are supported (mix it down to stereo first)";
    sf_close(file);
    return nullptr;
  }
  if (info.samplerate <= 0) {
    *error = "cannot encode '" + path + "': its sample rate (" + std::to_string(info.samplerate) +
             " Hz) is not valid";
    sf_close(file);
    return nullptr;
  }
  return std::unique_ptr<AudioFile>(new AudioFile(file, info, path));
}

AudioFile::AudioFile(SNDFILE* file, const SF_INFO& info, std::string path)
    : file_(file), info_(info), path_(std::move(path)) {
  tags_.title = TagOf(file_, SF_STR_TITLE);
  tags_.artist = TagOf(file_, SF_STR_ARTIST);
  tags_.album = TagOf(file_, SF_STR_ALBUM);
  tags_.trackNumber = TagOf(file_, SF_STR_TRACKNUMBER);
  // Float files may go past full scale; the 16-bit conversion clips them.
  sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
}

AudioFile::~AudioFile() { sf_close(file_); }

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
  NoteReadError(got, frames);
  return got;
}

int64_t AudioFile::ReadPcm16(int16_t* stereo, int64_t frames) {
  const sf_count_t got = ReadAsStereo(file_, info_.channels, stereo, frames, &monoPcm16_, sf_readf_short);
  NoteReadError(got, frames);
  return got;
}

void AudioFile::NoteReadError(int64_t got, int64_t frames) {
  if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
    error_ = "reading '" + path_ + "' failed: " + sf_strerror(file_);
  }
}

}  // namespace tandrel::host
