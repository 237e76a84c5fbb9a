// SPDX-License-Identifier: BSD-3-Clause
#include "input/vorbis_chain_input.h"

#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/descriptor_copy.h"
#include "common/duration_text.h"
#include "common/owned_descriptor.h"
#include "input/channel_mix.h"
#include "input/input_length.h"
#include "input/ogg_page_check.h"
#include "input/resampler.h"

namespace tandrel::host {
namespace {

constexpr int kNoLink = -1;
constexpr int kReadFrames = 4096;

// What libvorbisfile reads from: the descriptor, and for a pipe the check
// that sees every byte go by.
struct Source {
  int fd = -1;
  OggPageCheck* pages = nullptr;
};

std::size_t ReadFd(void* bytes, std::size_t size, std::size_t count, void* source) {
  if (size == 0) return 0;
  const auto* from = static_cast<Source*>(source);
  const std::size_t got = ReadAll(from->fd, static_cast<char*>(bytes), size * count);
  if (from->pages != nullptr) from->pages->Feed(static_cast<char*>(bytes), got);
  return got / size;
}

int SeekFd(void* source, ogg_int64_t offset, int whence) {
  return ::lseek(static_cast<Source*>(source)->fd, static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
}

long TellFd(void* source) { return static_cast<long>(::lseek(static_cast<Source*>(source)->fd, 0, SEEK_CUR)); }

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
  VorbisChainInput(std::string name, OwnedDescriptor fd) : AudioFile(std::move(name)), fd_(std::move(fd)) {
    source_.fd = fd_.Get();
  }
  // libvorbisfile has no close callback: the descriptor is closed after it.
  ~VorbisChainInput() override {
    ov_clear(&file_);  // also after a failed open, which may leave a list behind
  }

  bool Open(bool seekable, const std::string& initial, Failure* error);
  int sampleRate() const override { return rate_; }
  // Frames of the link being delivered, 0 at its end.
  int64_t ReadLink(float* stereo, int64_t frames);

 protected:
  int64_t Decode(float* stereo, int64_t frames, MaybeFailure* failure) override;
  MaybeFailure MissingEnd() const override;
  std::vector<std::string> DecoderNotes() const override;

 private:
  // Audio lost to damaged or missing pages, found where decoding went on.
  struct Gap {
    double at = 0;              // seconds into the track where it is missing
    double lostSeconds = -1;    // how much, or -1 when decoding could not tell
    int link = 0;
  };
  bool FetchPending();
  // A read of got frames, which follows the read before it in the
  // same link (continues) or begins the link: where the stream's positions
  // jump past the frames decoded, the audio between was lost.
  void FollowPosition(int link, long got, bool continues);
  // The end of the current link: the frames it lacks, when its last page
  // gives more than were decoded and found lost.
  void FinishLink();
  // libvorbisfile's position tell as the position within the current link
  // that the stream's pages give.
  int64_t LinkPosition(int64_t tell, int64_t pipeBase) const;
  bool LinkDamaged() const;
  // The seconds into the track of the frame this far into the current link.
  double TrackSeconds(int64_t linkFrames) const;
  // pcm, frames of each of channels, mixed down into pending_.
  void Mixed(float** pcm, long frames, int channels);
  bool StartNextLink(MaybeFailure* failure);
  // At the end: the last link finished, and with audio found lost the
  // length is judged link by link (the total libvorbisfile gives is then
  // the intact pages' guess); a pipe whose intact pages give more than
  // their packets hold gets the length they give. decodedNow: frames of the
  // current read not yet counted.
  void Finish(int64_t decodedNow);

  OwnedDescriptor fd_;
  Source source_;
  OggPageCheck pages_;
  bool seekable_ = false;
  OggVorbis_File file_{};
  int rate_ = 0;
  int activeLink_ = kNoLink;
  int links_ = 0;
  bool otherRateLink_ = false;  // a link at another rate than the first one's was converted
  bool holeBefore_ = false;
  int64_t claimedUnheld_ = 0;  // frames (at the track's rate) a pipe's intact pages give beyond their packets
  // The position of the current link as the stream gives it (libvorbisfile's
  // pcm position after the last read) and as decoded.
  int64_t streamPosition_ = 0;
  int64_t pipeBase_ = 0;       // a pipe's position where the link began, until a page gives one
  int64_t linkDecoded_ = 0;    // frames of the current link decoded so far
  int64_t gapFrom_ = 0;        // where in the link audio lost since then went missing
  bool gapOpen_ = false;       // a hole was seen in the link and no length found for it yet
  long linkRate_ = 0;
  int linkIndex_ = -1;         // of the link being decoded, counted from 0
  bool linkFinished_ = false;
  double linkStart_ = 0;       // seconds of the track before it
  std::vector<Gap> gaps_;
  std::vector<double> linkEnds_;  // seconds into the track where each link before the current one ended
  // Frames read from libvorbisfile and not yet delivered, of pendingLink_.
  std::vector<float> pending_;
  std::size_t pendingAt_ = 0;
  int pendingLink_ = kNoLink;
  std::optional<StereoMix> mix_;     // of pendingLink_, when it has more than two channels
  std::vector<float> interleaved_;   // its channels, frame by frame, for the mix
  std::vector<std::string> mixNotes_;  // one per layout mixed down
  bool ended_ = false;
  MaybeFailure failure_;
  std::unique_ptr<LinkFrames> linkFrames_;
  std::unique_ptr<ResamplingSource> linkConversion_;
};

int64_t LinkFrames::Read(float* stereo, int64_t frames) { return chain_->ReadLink(stereo, frames); }

bool VorbisChainInput::Open(bool seekable, const std::string& initial, Failure* error) {
  seekable_ = seekable;
  // A file's pages are all checked first; a pipe's as libvorbisfile reads them.
  if (seekable) {
    pages_.FeedFile(fd_.Get());
  } else {
    source_.pages = &pages_;
    pages_.Feed(initial.data(), initial.size());
  }
  ov_callbacks callbacks{ReadFd, seekable ? SeekFd : nullptr, nullptr, seekable ? TellFd : nullptr};
  // libvorbisfile takes the bytes already read as the start of the stream.
  const int opened = ov_open_callbacks(&source_, &file_, initial.empty() ? nullptr : initial.data(),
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
    declared.lacksLastOggPage = !OggFileEndsCleanly(fd_.Get());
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
      failure_ = DecoderFailure(VorbisfileCause(static_cast<int>(got)));
      return false;
    }
    if (got == 0) {
      ended_ = true;
      return false;
    }
    const vorbis_info* info = ov_info(&file_, -1);
    FollowPosition(link, got, pendingLink_ == link);
    if (pendingLink_ != link) {
      if (const MaybeFailure refused = CheckLink(*info, name())) {
        failure_ = DecoderFailure("link " + std::to_string(links_ + 1) + " of the chain");
        failure_->inner = std::make_shared<const Failure>(*refused);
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

double VorbisChainInput::TrackSeconds(int64_t linkFrames) const {
  return linkStart_ + static_cast<double>(linkFrames) / static_cast<double>(linkRate_);
}

int64_t VorbisChainInput::LinkPosition(int64_t tell, int64_t pipeBase) const {
  if (!seekable_) return tell - pipeBase;
  // A file's positions run through the chain, from each link's first frame.
  int64_t before = 0;
  for (int link = 0; link < linkIndex_; ++link) before += file_.pcmlengths[2 * link + 1];
  return tell - before + file_.pcmlengths[2 * linkIndex_];
}

bool VorbisChainInput::LinkDamaged() const {
  const auto& checked = pages_.links();
  return linkIndex_ >= 0 && linkIndex_ < static_cast<int>(checked.size()) &&
         checked[static_cast<std::size_t>(linkIndex_)].damagedSpots > 0;
}

void VorbisChainInput::FinishLink() {
  if (linkIndex_ < 0 || linkFinished_) return;
  linkFinished_ = true;
  const auto& checked = pages_.links();
  const int64_t end = LinkPosition(streamPosition_, pipeBase_);
  // Only a link whose last page is there tells its length.
  if (LinkDamaged() && checked[static_cast<std::size_t>(linkIndex_)].ended) {
    const int64_t lacking = checked[static_cast<std::size_t>(linkIndex_)].lastGranule - end;
    if (lacking > 0) {
      gaps_.push_back({TrackSeconds(gapFrom_), static_cast<double>(lacking) / static_cast<double>(linkRate_),
                       linkIndex_});
      gapOpen_ = false;
    }
  }
  if (gapOpen_) gaps_.push_back({TrackSeconds(gapFrom_), -1, linkIndex_});
  gapOpen_ = false;
  // An intact link of a pipe whose last page gives more than its packets
  // hold: libvorbisfile takes positions from every page but that last one,
  // so the position it reached falls short of the last page's. A file's
  // length, taken from that page, tells the same and is refused for it.
  // Judged only where an earlier page gave a position to start from.
  const OggPageCheck::Link* intact =
      !seekable_ && !LinkDamaged() && linkIndex_ < static_cast<int>(checked.size())
          ? &checked[static_cast<std::size_t>(linkIndex_)]
          : nullptr;
  if (intact != nullptr && intact->ended && intact->positionedPages >= 2 && intact->lastGranule > streamPosition_) {
    claimedUnheld_ += (intact->lastGranule - streamPosition_) * rate_ / linkRate_;
  }
}

void VorbisChainInput::FollowPosition(int link, long got, bool continues) {
  const int64_t tell = ov_pcm_tell(&file_);  // after this read
  if (!continues) {
    FinishLink();
    if (linkIndex_ >= 0) linkStart_ = TrackSeconds(linkDecoded_);
    if (linkIndex_ >= 0) linkEnds_.push_back(linkStart_);
    linkIndex_ = link;
    linkFinished_ = false;
    linkRate_ = ov_info(&file_, -1)->rate;
    linkDecoded_ = 0;
    gapFrom_ = 0;
    pipeBase_ = tell - got;
    streamPosition_ = tell - got;
    // libvorbisfile takes the first intact page of a file's link after the
    // first as where the link begins: its first audio pages lost, the link
    // begins past its start (the first link's position jumps instead, below).
    const int64_t begins = seekable_ && linkIndex_ > 0 && LinkDamaged() ? LinkPosition(tell - got, 0) : 0;
    if (begins > 0) {
      gaps_.push_back({linkStart_, static_cast<double>(begins) / static_cast<double>(linkRate_), linkIndex_});
    }
  } else if (holeBefore_) {  // a hole inside a link; one where the next link starts is none
    gapFrom_ = linkDecoded_;
    gapOpen_ = true;
  }
  holeBefore_ = false;
  // Where pages are lost, the position jumps past the frames decoded once
  // the next intact page gives its position (a pipe's link, from where it
  // began to that page's); counted only where pages were found damaged,
  // since a stream may start at any position.
  const int64_t before = tell - got;
  if (before != streamPosition_) {
    const int64_t pipeBase = seekable_ ? pipeBase_ : 0;
    const int64_t lost = LinkPosition(before, pipeBase) - LinkPosition(streamPosition_, pipeBase_);
    pipeBase_ = pipeBase;
    if (lost > 0 && LinkDamaged()) {
      gaps_.push_back({TrackSeconds(gapFrom_), static_cast<double>(lost) / static_cast<double>(linkRate_),
                       linkIndex_});
      gapOpen_ = false;
      gapFrom_ = linkDecoded_;
    }
  }
  linkDecoded_ += got;
  streamPosition_ = tell;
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
    if (pendingAt_ == pending_.size() && (ended_ || failure_ || !FetchPending())) break;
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

bool VorbisChainInput::StartNextLink(MaybeFailure* failure) {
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
      *failure = refused;
      return false;
    }
  }
  return true;
}

void VorbisChainInput::Finish(int64_t decodedNow) {
  FinishLink();
  DeclaredLength judged = declared();
  if (!gaps_.empty()) {
    judged.exact = false;
    judged.frames = kUnknownFrames;
  } else if (claimedUnheld_ > 0) {
    // The length the pages give, which the decoded audio falls short of.
    judged.exact = true;
    judged.frames = readFrames() + decodedNow + claimedUnheld_;
  } else {
    return;
  }
  SetDeclared(judged);
}

int64_t VorbisChainInput::Decode(float* stereo, int64_t frames, MaybeFailure* failure) {
  int64_t done = 0;
  while (done < frames) {
    if (activeLink_ == kNoLink && !StartNextLink(failure)) {
      if (!*failure) Finish(done);
      break;
    }
    const int64_t got = linkConversion_ ? linkConversion_->Read(stereo + done * 2, frames - done)
                                        : ReadLink(stereo + done * 2, frames - done);
    done += got;
    if (got > 0) continue;
    if (failure_) {
      *failure = failure_;
      return 0;
    }
    if (linkConversion_ && linkConversion_->failure() != nullptr) {
      *failure = *linkConversion_->failure();
      return 0;
    }
    activeLink_ = kNoLink;  // this link is done; the next one, if any, starts
    if (ended_ && pendingAt_ == pending_.size()) break;
  }
  return *failure ? 0 : done;
}

MaybeFailure VorbisChainInput::MissingEnd() const {
  // A file's end is checked with its length (OggFileEndsCleanly).
  if (!seekable_ && !pages_.EndsCleanly()) return MissingEndAt("without the last page of its stream");
  const std::size_t decoded = static_cast<std::size_t>(linkIndex_ + 1);
  if (pages_.links().size() > decoded) {
    return MissingEndAt("with only " + std::to_string(decoded) + " of the " +
                        std::to_string(pages_.links().size()) +
                        " links of its chain (the pages of the others are damaged)");
  }
  return {};
}

std::vector<std::string> VorbisChainInput::DecoderNotes() const {
  std::vector<std::string> notes = mixNotes_;
  const std::vector<Gap>& gaps = gaps_;
  const std::string damaged = "the Ogg stream is damaged: ";
  for (const Gap& gap : gaps) {
    notes.push_back("at " + FormatDuration(gap.at) + " " + damaged +
                    (gap.lostSeconds < 0 ? "a damaged or missing page was skipped, and decoding went on after it"
                                         : FormatDuration(gap.lostSeconds) +
                                               " of audio in damaged or missing pages were lost, and decoding "
                                               "went on after them"));
  }
  // Damage that the positions did not place: the lost end of a link before
  // the last, or pages whose loss left the positions as they were.
  const auto& checked = pages_.links();
  long unplaced = 0;
  for (std::size_t link = 0; link < checked.size() && link < linkEnds_.size() + 1; ++link) {
    long explained = static_cast<long>(std::count_if(
        gaps.begin(), gaps.end(), [link](const Gap& gap) { return gap.link == static_cast<int>(link); }));
    if (!checked[link].ended && link < linkEnds_.size()) {
      notes.push_back("at " + FormatDuration(linkEnds_[link]) + " " + damaged + "link " + std::to_string(link + 1) +
                      " of the chain lacks its last page, whose audio was lost, and decoding went on with the "
                      "next link");
      ++explained;
    }
    unplaced += std::max(0L, checked[link].damagedSpots - explained);
  }
  if (unplaced > 0) {
    notes.push_back(std::to_string(unplaced) +
                    " damaged or missing pages were skipped; the audio around them was encoded");
  }
  if (links_ > 1) {
    std::string note = "it is a chain of " + std::to_string(links_) +
                       " Ogg Vorbis streams; all of them were encoded, one after the other, as one track";
    if (otherRateLink_) {
      note += " (links at other rates than the first one's " + std::to_string(rate_) +
              " Hz were converted to it)";
    }
    notes.push_back(note);
  }
  return notes;
}

}  // namespace

std::unique_ptr<AudioFile> OpenVorbisChain(OwnedDescriptor fd, bool seekable, const std::string& name,
                                           Failure* error, const std::string& initial) {
  std::unique_ptr<VorbisChainInput> input(new VorbisChainInput(name, std::move(fd)));
  if (!input->Open(seekable, initial, error)) return nullptr;
  return input;
}

}  // namespace tandrel::host
