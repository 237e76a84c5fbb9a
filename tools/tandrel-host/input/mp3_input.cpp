// SPDX-License-Identifier: BSD-3-Clause
#include "mp3_input.h"

#include <mpg123.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "input_length.h"

namespace tandrel::host {
namespace {

constexpr std::size_t kId3HeaderBytes = 10;

// The bytes of an ID3v2 tag at the start of head (its size is stored in
// 7-bit bytes), or 0.
std::size_t Id3Length(const std::string& head) {
  if (head.size() < kId3HeaderBytes || head.compare(0, 3, "ID3") != 0) return 0;
  std::size_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(head[i]) & 0x7Fu);
  const bool footer = (static_cast<unsigned char>(head[5]) & 0x10u) != 0;
  return kId3HeaderBytes + size + (footer ? kId3HeaderBytes : 0);
}

std::string Text(const mpg123_string* text) {
  return text != nullptr && text->fill > 0 ? std::string(text->p) : std::string();
}

FileTags TagsOf(mpg123_handle* handle) {
  FileTags tags;
  mpg123_id3v1* v1 = nullptr;
  mpg123_id3v2* v2 = nullptr;
  if ((mpg123_meta_check(handle) & MPG123_ID3) == 0 || mpg123_id3(handle, &v1, &v2) != MPG123_OK) return tags;
  if (v2 != nullptr) {
    tags.title = Text(v2->title);
    tags.artist = Text(v2->artist);
    tags.album = Text(v2->album);
    for (std::size_t i = 0; i < v2->texts; ++i) {
      if (std::string(v2->text[i].id, 4) == "TRCK") tags.trackNumber = Text(&v2->text[i].text);
    }
  }
  return tags;
}

class Mp3Input : public AudioFile {
 public:
  Mp3Input(std::string name, int fd) : AudioFile(std::move(name)), fd_(fd) {}
  ~Mp3Input() override {
    if (handle_ != nullptr) mpg123_delete(handle_);
    ::close(fd_);
  }

  bool Open(std::string* error);
  int sampleRate() const override { return static_cast<int>(rate_); }

 protected:
  int64_t Decode(float* stereo, int64_t frames, std::string* failure) override;

 private:
  int fd_;
  mpg123_handle* handle_ = nullptr;
  long rate_ = 0;
  int channels_ = 0;
  bool ended_ = false;
  std::vector<float> samples_;
};

bool Mp3Input::Open(std::string* error) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { mpg123_init(); });
  int code = MPG123_OK;
  handle_ = mpg123_new(nullptr, &code);
  const std::string cannot = "cannot read " + name() + ": ";
  if (handle_ == nullptr) {
    *error = cannot + "libmpg123 could not start (" + mpg123_plain_strerror(code) + ")";
    return false;
  }
  mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
  // Float samples at whatever rate the file has.
  mpg123_format_none(handle_);
  const long* rates = nullptr;
  std::size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (std::size_t i = 0; i < rateCount; ++i) {
    mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  }
  int encoding = 0;
  if (mpg123_open_fd(handle_, fd_) != MPG123_OK ||
      mpg123_getformat(handle_, &rate_, &channels_, &encoding) != MPG123_OK) {
    *error = cannot + "it is not an MP3 file that libmpg123 can decode (" + mpg123_strerror(handle_) + ")";
    return false;
  }
  *error = CheckChannelsAndRate(channels_, rate_, name());
  if (!error->empty()) return false;
  // The format stays that of the first frame.
  mpg123_format_none(handle_);
  mpg123_format(handle_, rate_, channels_, encoding);
  SetTags(TagsOf(handle_));
  DeclaredLength declared;  // an estimate, for the progress bar only
  const off_t estimate = mpg123_length(handle_);
  declared.frames = estimate > 0 ? static_cast<int64_t>(estimate) : kUnknownFrames;
  SetDeclared(declared);
  return true;
}

int64_t Mp3Input::Decode(float* stereo, int64_t frames, std::string* failure) {
  int64_t done = 0;
  while (done < frames && !ended_) {
    const std::size_t wanted = static_cast<std::size_t>(frames - done) * static_cast<std::size_t>(channels_);
    float* into = stereo + done * 2;
    if (channels_ == 1) {
      samples_.resize(wanted);
      into = samples_.data();
    }
    std::size_t bytes = 0;
    const int code = mpg123_read(handle_, into, wanted * sizeof(float), &bytes);
    const auto got = static_cast<int64_t>(bytes / sizeof(float) / static_cast<std::size_t>(channels_));
    if (channels_ == 1) {
      for (int64_t i = 0; i < got; ++i) {
        stereo[(done + i) * 2] = samples_[static_cast<std::size_t>(i)];
        stereo[(done + i) * 2 + 1] = samples_[static_cast<std::size_t>(i)];
      }
    }
    done += got;
    if (code == MPG123_DONE) {
      ended_ = true;
    } else if (code != MPG123_OK && code != MPG123_NEW_FORMAT) {
      *failure = mpg123_strerror(handle_);
      return 0;
    }
  }
  return done;
}

}  // namespace

bool LooksLikeMp3(int fd, const std::string& head) {
  const std::size_t at = Id3Length(head);
  unsigned char frame[2] = {};
  if (::pread(fd, frame, sizeof frame, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof frame)) return false;
  // Frame sync (11 bits), an MPEG version that exists (bits 4-3 of the
  // second byte not 01) and a layer (bits 2-1 not 00, which AAC's ADTS
  // frames have).
  return frame[0] == 0xFF && (frame[1] & 0xE0u) == 0xE0u && ((frame[1] >> 3) & 0x3u) != 0x1u &&
         ((frame[1] >> 1) & 0x3u) != 0x0u;
}

std::unique_ptr<AudioFile> OpenMp3(int fd, const std::string& name, std::string* error) {
  std::unique_ptr<Mp3Input> input(new Mp3Input(name, fd));
  if (!input->Open(error)) return nullptr;
  return input;
}

}  // namespace tandrel::host
