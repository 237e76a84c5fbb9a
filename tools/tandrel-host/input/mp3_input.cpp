// SPDX-License-Identifier: BSD-3-Clause
#include "input/mp3_input.h"

#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "common/descriptor_copy.h"
#include "common/duration_text.h"
#include "common/owned_descriptor.h"
#include "input/input_length.h"

namespace tandrel::host {
namespace {

constexpr std::size_t kId3HeaderBytes = 10;

// Frame sync (11 bits), an MPEG version that exists (bits 4-3 of the
// second byte not 01) and a layer (bits 2-1 not 00, which AAC's ADTS frames
// have).
bool IsMpegAudioFrame(const unsigned char frame[2]) {
  return frame[0] == 0xFF && (frame[1] & 0xE0u) == 0xE0u && ((frame[1] >> 3) & 0x3u) != 0x1u &&
         ((frame[1] >> 1) & 0x3u) != 0x0u;
}

// A pipe as libmpg123's reader: the bytes already read from it, then the
// pipe itself. It cannot seek, so libmpg123 reads it as a stream.
struct PipeReader {
  int fd = -1;
  std::string head;
  std::size_t at = 0;  // of head, handed out before the pipe

  static mpg123_ssize_t Read(void* self, void* bytes, std::size_t count) {
    auto* reader = static_cast<PipeReader*>(self);
    auto* out = static_cast<char*>(bytes);
    const std::size_t held = std::min(count, reader->head.size() - reader->at);
    std::memcpy(out, reader->head.data() + reader->at, held);
    reader->at += held;
    return static_cast<mpg123_ssize_t>(held + ReadAll(reader->fd, out + held, count - held));
  }
  static off_t Seek(void*, off_t, int) { return -1; }
};

class Mp3Input : public AudioFile {
 public:
  Mp3Input(std::string name, OwnedDescriptor fd) : AudioFile(std::move(name)), fd_(std::move(fd)) {}
  Mp3Input(std::string name, OwnedDescriptor fd, std::string head)
      : Mp3Input(std::move(name), std::move(fd)) {
    pipe_ = std::make_unique<PipeReader>();
    pipe_->fd = fd_.Get();
    pipe_->head = std::move(head);
  }
  // libmpg123 only reads the descriptor: it is closed after the decoder goes.
  ~Mp3Input() override {
    if (handle_ != nullptr) mpg123_delete(handle_);
  }

  bool Open(Failure* error);
  int sampleRate() const override { return static_cast<int>(rate_); }

 protected:
  int64_t Decode(float* stereo, int64_t frames, MaybeFailure* failure) override;
  std::vector<std::string> DecoderNotes() const override;

 private:
  // Decodes the next frame into pending_; false at the end or on a failure.
  bool DecodeFrame(MaybeFailure* failure);
  // Bytes between the end of the last frame and the start of this one: the
  // decoder lost the frames' sync there and found it again.
  void NoteSkippedBytes();

  OwnedDescriptor fd_;
  std::unique_ptr<PipeReader> pipe_;  // a pipe's reader; null for a file
  mpg123_handle* handle_ = nullptr;
  long rate_ = 0;
  int channels_ = 0;
  bool ended_ = false;
  int64_t decodedFrames_ = 0;  // before the frame being decoded
  off_t nextFrameAt_ = -1;  // where the frame after the last decoded one should start
  std::vector<float> pending_;  // stereo frames of the last decoded frame not yet delivered
  std::size_t pendingAt_ = 0;
  std::vector<std::string> resyncNotes_;
};

bool Mp3Input::Open(Failure* error) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { mpg123_init(); });
  int code = MPG123_OK;
  handle_ = mpg123_new(nullptr, &code);
  if (handle_ == nullptr) {
    *error = MakeFailure(FailureKind::kRead, name(), 0, "libmpg123 could not start");
    error->reason = mpg123_plain_strerror(code);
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
  const bool opened =
      pipe_ ? mpg123_replace_reader_handle(handle_, PipeReader::Read, PipeReader::Seek, nullptr) == MPG123_OK &&
                  mpg123_open_handle(handle_, pipe_.get()) == MPG123_OK
            : mpg123_open_fd(handle_, fd_.Get()) == MPG123_OK;
  if (!opened ||
      mpg123_getformat(handle_, &rate_, &channels_, &encoding) != MPG123_OK) {
    *error = MakeFailure(FailureKind::kRead, name(), 0, "it is not an MP3 file that libmpg123 can decode");
    error->reason = mpg123_strerror(handle_);
    return false;
  }
  if (MaybeFailure refused = CheckChannelsAndRate(channels_, rate_, name())) {
    *error = std::move(*refused);
    return false;
  }
  // The format stays that of the first frame.
  mpg123_format_none(handle_);
  mpg123_format(handle_, rate_, channels_, encoding);
  DeclaredLength declared;  // an estimate, for the progress bar only
  const off_t estimate = mpg123_length(handle_);
  declared.frames = estimate > 0 ? static_cast<int64_t>(estimate) : kUnknownFrames;
  SetDeclared(declared);
  return true;
}

std::vector<std::string> Mp3Input::DecoderNotes() const {
  std::vector<std::string> notes = resyncNotes_;
  // The tags go to the plug-in before the audio; a pipe gives an ID3v1 tag,
  // the last 128 bytes, only after all of it.
  mpg123_id3v1* v1 = nullptr;
  mpg123_id3v2* v2 = nullptr;
  if (pipe_ && mpg123_id3(handle_, &v1, &v2) == MPG123_OK && v1 != nullptr && v2 == nullptr) {
    notes.push_back(
        "its ID3v1 tag, at the end of the pipe, came after the audio and was not carried (name the file "
        "instead, and its tag is read first)");
  }
  return notes;
}

void Mp3Input::NoteSkippedBytes() {
  const off_t at = mpg123_framepos(handle_);
  mpg123_frameinfo info{};
  if (mpg123_info(handle_, &info) != MPG123_OK) return;
  if (nextFrameAt_ >= 0 && at > nextFrameAt_) {
    const double seconds = static_cast<double>(decodedFrames_) / static_cast<double>(rate_);
    resyncNotes_.push_back("at " + FormatDuration(seconds) + " the MP3 stream is damaged: " +
                           std::to_string(at - nextFrameAt_) +
                           " bytes that are not MP3 frames were skipped, and decoding went on after them");
  }
  nextFrameAt_ = at + info.framesize;
}

bool Mp3Input::DecodeFrame(MaybeFailure* failure) {
  while (true) {
    off_t number = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int code = mpg123_decode_frame(handle_, &number, &audio, &bytes);
    if (code == MPG123_NEW_FORMAT) continue;
    if (code == MPG123_DONE) {
      ended_ = true;
      return false;
    }
    if (code != MPG123_OK) {
      const double seconds = static_cast<double>(decodedFrames_) / static_cast<double>(rate_);
      *failure = DecoderFailure(mpg123_errcode(handle_) == MPG123_RESYNC_FAIL
                                    ? "the MP3 stream is damaged at " + FormatDuration(seconds) +
                                          ", and no MP3 frame follows within the bytes libmpg123 searches for one"
                                    : std::string(mpg123_strerror(handle_)));
      return false;
    }
    NoteSkippedBytes();
    const std::size_t samples = bytes / sizeof(float);
    const auto* decoded = reinterpret_cast<const float*>(audio);
    const std::size_t frames = samples / static_cast<std::size_t>(channels_);
    pending_.resize(frames * 2);
    pendingAt_ = 0;
    const std::size_t right = channels_ == 2 ? 1 : 0;
    for (std::size_t i = 0; i < frames; ++i) {
      pending_[2 * i] = decoded[i * static_cast<std::size_t>(channels_)];
      pending_[2 * i + 1] = decoded[i * static_cast<std::size_t>(channels_) + right];
    }
    decodedFrames_ += static_cast<int64_t>(frames);
    if (frames > 0) return true;
  }
}

int64_t Mp3Input::Decode(float* stereo, int64_t frames, MaybeFailure* failure) {
  int64_t done = 0;
  while (done < frames) {
    if (pendingAt_ == pending_.size() && (ended_ || !DecodeFrame(failure))) break;
    const std::size_t take = std::min(static_cast<std::size_t>(frames - done) * 2, pending_.size() - pendingAt_);
    std::copy_n(pending_.begin() + static_cast<long>(pendingAt_), take, stereo + done * 2);
    pendingAt_ += take;
    done += static_cast<int64_t>(take / 2);
  }
  return *failure ? 0 : done;
}

std::unique_ptr<AudioFile> Opened(std::unique_ptr<Mp3Input> input, Failure* error) {
  if (!input->Open(error)) return nullptr;
  return input;
}

}  // namespace

std::size_t Id3Length(const std::string& head) {
  if (head.size() < kId3HeaderBytes || head.compare(0, 3, "ID3") != 0) return 0;
  std::size_t size = 0;  // stored in 7-bit bytes
  for (std::size_t i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(head[i]) & 0x7Fu);
  const bool footer = (static_cast<unsigned char>(head[5]) & 0x10u) != 0;
  return kId3HeaderBytes + size + (footer ? kId3HeaderBytes : 0);
}

bool LooksLikeMp3(int fd, const std::string& head) {
  const std::size_t at = Id3Length(head);
  unsigned char frame[2] = {};
  if (::pread(fd, frame, sizeof frame, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof frame)) return false;
  return IsMpegAudioFrame(frame);
}

bool HeadLooksLikeMp3(const std::string& head) {
  const std::size_t at = Id3Length(head);
  if (head.size() < at + 2) return false;
  const unsigned char frame[2] = {static_cast<unsigned char>(head[at]), static_cast<unsigned char>(head[at + 1])};
  return IsMpegAudioFrame(frame);
}

std::unique_ptr<AudioFile> OpenMp3(OwnedDescriptor fd, const std::string& name, Failure* error) {
  return Opened(std::make_unique<Mp3Input>(name, std::move(fd)), error);
}

std::unique_ptr<AudioFile> OpenMp3Stream(OwnedDescriptor fd, std::string head, const std::string& name,
                                         Failure* error) {
  return Opened(std::make_unique<Mp3Input>(name, std::move(fd), std::move(head)), error);
}

}  // namespace tandrel::host
