// SPDX-License-Identifier: BSD-3-Clause
#include "vorbis_chain_input.h"

#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel_mix.h"
#include "descriptor_copy.h"
#include "input_length.h"
#include "resampler.h"

namespace tandrel::host {
namespace {

constexpr int kNoLink = -1;
constexpr int kReadFrames = 4096;

std::size_t ReadFd(void* bytes, std::size_t size, std::size_t count, void* fd) {
  return size == 0 ? 0 : ReadAll(*static_cast<int*>(fd), static_cast<char*>(bytes), size * count) / size;
}

int SeekFd(void* fd, ogg_int64_t offset, int whence) {
  return ::lseek(*static_cast<int*>(fd), static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
}

long TellFd(void* fd) { return static_cast<long>(::lseek(*static_cast<int*>(fd), 0, SEEK_CUR)); }

// The mix-down of a link of more than two channels, when its layout can be
// named; none for mono and stereo.
std::optional<StereoMix> LinkMix(const vorbis_info& info) {
  StereoMix mix;
  if (info.channels <= 2 || !mix.Plan(info.channels, VorbisChannelMap(info.channels))) return std::nullopt;
  return mix;
}

// Empty when a link of this format can be encoded (mixed down if need be),
// else the sentence that refuses it.
MaybeFailure CheckLink(const vorbis_info& info, const std::string& name) {
  return CheckChannelsAndRate(LinkMix(info) ? 2 : info.channels, info.rate, name);
}

// libvorbisfile's error codes in plain words.
constexpr std::pair<int, const char*> kVorbisfileCauses[] = {
    {OV_ENOTVORBIS, "it holds no Vorbis audio"},
    {OV_EBADHEADER, "a Vorbis header is damaged"},
    {OV_EVERSION, "its Vorbis version is not supported"},
    {OV_EREAD, "its stream could not be read to its headers"},
    {OV_EBADLINK, "a link of the chain is damaged"},
};

std::string VorbisfileCause(int code) {
  for (const auto& [known, cause] : kVorbisfileCauses) {
    if (code == known) return cause;
  }
  return "libvorbisfile error " + std::to_string(code);
}

class VorbisChainInput;

// The frames of one link, for the rate conversion of a link whose rate
// differs from the chain's.
class LinkFrames : public FrameSource {
 public:
  LinkFrames(VorbisChainInput* chain, int rate) : chain_(chain), rate_(rate) {}
  int64_t Read(float* stereo, int64_t frames) override;
  int sampleRate() const override { return rate_; }
  int64_t expectedFrames() const override { return kUnknownFrames; }
  const Failure* failure() const override { return nullptr; }

 private:
  VorbisChainInput* chain_;
  int rate_;
};

class VorbisChainInput : public AudioFile {
 public:
  VorbisChainInput(std::string name, int fd) : AudioFile(std::move(name)), fd_(fd) {}
  ~VorbisChainInput() override {
    ov_clear(&file_);  // also after a failed open, which may leave a list behind
    ::close(fd_);
  }

  bool Open(bool seekable, const std::string& initial, Failure* error);
  int sampleRate() const override { return rate_; }
  // Frames of the link being delivered, 0 at its end.
  int64_t ReadLink(float* stereo, int64_t frames);

 protected:
  int64_t Decode(float* stereo, int64_t frames, std::string* failure) override;
  std::vector<std::string> DecoderNotes() const override;

 private:
  bool FetchPending();
  // pcm, frames of each of channels, mixed down into pending_.
  void Mixed(float** pcm, long frames, int channels);
  bool StartNextLink(std::string* failure);

  int fd_;
  OggVorbis_File file_{};
  int rate_ = 0;
  int activeLink_ = kNoLink;
  int links_ = 0;
  bool otherRateLink_ = false;  // a link at another rate than the first one's was converted
  long holes_ = 0;
  bool holeBefore_ = false;
  // Frames read from libvorbisfile and not yet delivered, of pendingLink_.
  std::vector<float> pending_;
  std::size_t pendingAt_ = 0;
  int pendingLink_ = kNoLink;
  std::optional<StereoMix> mix_;     // of pendingLink_, when it has more than two channels
  std::vector<float> interleaved_;   // its channels, frame by frame, for the mix
  std::vector<std::string> mixNotes_;  // one per layout mixed down
  bool ended_ = false;
  std::string failure_;
  std::unique_ptr<LinkFrames> linkFrames_;
  std::unique_ptr<ResamplingSource> linkConversion_;
};

int64_t LinkFrames::Read(float* stereo, int64_t frames) { return chain_->ReadLink(stereo, frames); }

bool VorbisChainInput::Open(bool seekable, const std::string& initial, Failure* error) {
  ov_callbacks callbacks{ReadFd, seekable ? SeekFd : nullptr, nullptr, seekable ? TellFd : nullptr};
  // libvorbisfile takes the bytes already read as the start of the stream.
  const int opened = ov_open_callbacks(&fd_, &file_, initial.empty() ? nullptr : initial.data(),
                                       static_cast<long>(initial.size()), callbacks);
  if (opened != 0) {
    *error = MakeFailure(FailureKind::kRead, name(), 0, "it is not an Ogg Vorbis file that libvorbisfile can read");
    error->reason = VorbisfileCause(opened);
    return false;
  }
  // A seekable file's links are all known now; a pipe's are checked as they come.
  const int known = seekable ? static_cast<int>(ov_streams(&file_)) : 1;
  for (int link = 0; link < known; ++link) {
    if (MaybeFailure refused = CheckLink(*ov_info(&file_, seekable ? link : -1), name())) {
      *error = std::move(*refused);
      return false;
    }
  }
  rate_ = static_cast<int>(ov_info(&file_, seekable ? 0 : -1)->rate);
  DeclaredLength declared;
  if (seekable) {
    bool oneRate = true;
    for (int link = 0; link < known; ++link) oneRate = oneRate && ov_info(&file_, link)->rate == rate_;
    const ogg_int64_t total = ov_pcm_total(&file_, -1);
    // The granule of each link's last page gives its length; with links at
    // other rates the frames delivered are not those.
    declared.exact = oneRate && total >= 0;
    declared.frames = declared.exact ? total : kUnknownFrames;
    declared.lacksLastOggPage = !OggFileEndsCleanly(fd_);
  }
  SetDeclared(declared);
  return true;
}

bool VorbisChainInput::FetchPending() {
  while (true) {
    float** pcm = nullptr;
    int link = 0;
    const long got = ov_read_float(&file_, &pcm, kReadFrames, &link);
    if (got == OV_HOLE) {  // a damaged or missing page, or a pipe's next link beginning
      holeBefore_ = true;
      continue;
    }
    if (got < 0) {
      failure_ = VorbisfileCause(static_cast<int>(got));
      return false;
    }
    if (got == 0) {
      ended_ = true;
      return false;
    }
    const vorbis_info* info = ov_info(&file_, -1);
    // A gap inside a link lost audio; one where the next link starts did not.
    if (holeBefore_ && pendingLink_ == link) ++holes_;
    holeBefore_ = false;
    if (pendingLink_ != link) {
      if (const MaybeFailure refused = CheckLink(*info, name())) {
        failure_ = "link " + std::to_string(links_ + 1) + " of the chain: " + RenderFailure(*refused);
        return false;
      }
      mix_ = LinkMix(*info);
      if (mix_ && std::find(mixNotes_.begin(), mixNotes_.end(), mix_->Note()) == mixNotes_.end()) {
        mixNotes_.push_back(mix_->Note());
      }
    }
    pending_.resize(static_cast<std::size_t>(got) * 2);
    pendingAt_ = 0;
    pendingLink_ = link;
    if (mix_) {
      Mixed(pcm, got, info->channels);
      return true;
    }
    const int right = info->channels == 2 ? 1 : 0;
    for (long i = 0; i < got; ++i) {
      pending_[static_cast<std::size_t>(2 * i)] = pcm[0][i];
      pending_[static_cast<std::size_t>(2 * i + 1)] = pcm[right][i];
    }
    return true;
  }
}

void VorbisChainInput::Mixed(float** pcm, long frames, int channels) {
  interleaved_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
  for (long i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      interleaved_[static_cast<std::size_t>(i * channels + c)] = pcm[c][i];
    }
  }
  mix_->Mix(interleaved_.data(), frames, pending_.data());
}

int64_t VorbisChainInput::ReadLink(float* stereo, int64_t frames) {
  int64_t done = 0;
  while (done < frames) {
    if (pendingAt_ == pending_.size() && (ended_ || !failure_.empty() || !FetchPending())) break;
    if (pendingLink_ != activeLink_) break;  // the next link begins
    const std::size_t take =
        std::min(static_cast<std::size_t>(frames - done) * 2, pending_.size() - pendingAt_);
    std::copy(pending_.begin() + static_cast<long>(pendingAt_),
              pending_.begin() + static_cast<long>(pendingAt_ + take), stereo + done * 2);
    pendingAt_ += take;
    done += static_cast<int64_t>(take / 2);
  }
  return done;
}

bool VorbisChainInput::StartNextLink(std::string* failure) {
  if (pendingAt_ == pending_.size() && (ended_ || !FetchPending())) {
    *failure = failure_;
    return false;
  }
  activeLink_ = pendingLink_;
  ++links_;
  linkConversion_.reset();
  const long rate = ov_info(&file_, -1)->rate;
  if (rate != rate_) {
    otherRateLink_ = true;
    linkFrames_ = std::make_unique<LinkFrames>(this, static_cast<int>(rate));
    Failure refused;
    linkConversion_ = ResamplingSource::Create(linkFrames_.get(), rate_, &refused);
    if (!linkConversion_) {
      *failure = RenderFailure(refused);
      return false;
    }
  }
  return true;
}

int64_t VorbisChainInput::Decode(float* stereo, int64_t frames, std::string* failure) {
  int64_t done = 0;
  while (done < frames) {
    if (activeLink_ == kNoLink && !StartNextLink(failure)) break;
    const int64_t got = linkConversion_ ? linkConversion_->Read(stereo + done * 2, frames - done)
                                        : ReadLink(stereo + done * 2, frames - done);
    done += got;
    if (got > 0) continue;
    if (!failure_.empty()) {
      *failure = failure_;
      return 0;
    }
    if (linkConversion_ && linkConversion_->failure() != nullptr) {
      *failure = RenderFailure(*linkConversion_->failure());
      return 0;
    }
    activeLink_ = kNoLink;  // this link is done; the next one, if any, starts
    if (ended_ && pendingAt_ == pending_.size()) break;
  }
  return failure->empty() ? done : 0;
}

std::vector<std::string> VorbisChainInput::DecoderNotes() const {
  std::vector<std::string> notes = mixNotes_;
  if (links_ > 1) {
    std::string note = "it is a chain of " + std::to_string(links_) +
                       " Ogg Vorbis streams; all of them were encoded, one after the other, as one track";
    if (otherRateLink_) {
      note += " (links at other rates than the first one's " + std::to_string(rate_) +
              " Hz were converted to it)";
    }
    notes.push_back(note);
  }
  if (holes_ > 0) {
    notes.push_back(std::to_string(holes_) +
                    " damaged or missing pages were skipped; the audio around them was encoded");
  }
  return notes;
}

}  // namespace

std::unique_ptr<AudioFile> OpenVorbisChain(int fd, bool seekable, const std::string& name, Failure* error,
                                           const std::string& initial) {
  std::unique_ptr<VorbisChainInput> input(new VorbisChainInput(name, fd));
  if (!input->Open(seekable, initial, error)) return nullptr;
  return input;
}

}  // namespace tandrel::host
