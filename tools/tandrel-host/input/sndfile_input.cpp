// SPDX-License-Identifier: BSD-3-Clause
#include "input/sndfile_input.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/descriptor_copy.h"
#include "common/duration_text.h"
#include "common/owned_descriptor.h"
#include "input/channel_mix.h"
#include "input/input_length.h"

namespace tandrel::host {
namespace {

constexpr const char kLibsndfileErrorMark[] = "Error : ";  // libsndfile's prefix to a decoder's message
constexpr uint64_t kLargestPatchedSize = 0xFFFFFFFEu;
constexpr std::size_t kChunkHeaderBytes = 8;  // a RIFF chunk's name and size
constexpr std::size_t kDrainBytes = 1 << 16;

// libsndfile's message without its trailing full stop or line feed, nor the
// prefix it puts before a decoder's own words.
std::string TrimCause(std::string cause) {
  while (!cause.empty() && (cause.back() == '.' || cause.back() == '\n')) cause.pop_back();
  if (cause.rfind(kLibsndfileErrorMark, 0) == 0) cause.erase(0, std::strlen(kLibsndfileErrorMark));
  return cause;
}

// Bytes of one frame of plain samples, 0 for a coded subformat.
int64_t BytesPerFrame(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return info.channels;
    case SF_FORMAT_PCM_16:
      return 2 * info.channels;
    case SF_FORMAT_PCM_24:
      return 3 * info.channels;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4 * info.channels;
    case SF_FORMAT_DOUBLE:
      return 8 * info.channels;
    default:
      return 0;
  }
}

// The seekable file fd as libsndfile's virtual I/O, with a few bytes of its
// header replaced: the length it should have given.
struct PatchedView {
  int fd = -1;
  sf_count_t position = 0;
  sf_count_t size = 0;
  uint64_t fieldAt = 0;
  unsigned char field[8] = {};
  uint64_t fieldLength = 0;

  static sf_count_t Length(void* self) { return static_cast<PatchedView*>(self)->size; }
  static sf_count_t Tell(void* self) { return static_cast<PatchedView*>(self)->position; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    auto* view = static_cast<PatchedView*>(self);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? view->position : view->size;
    if (base + offset < 0) return -1;
    view->position = base + offset;
    return view->position;
  }
  static sf_count_t Read(void* bytes, sf_count_t count, void* self) {
    auto* view = static_cast<PatchedView*>(self);
    const ssize_t got = ::pread(view->fd, bytes, static_cast<std::size_t>(count), view->position);
    if (got <= 0) return 0;
    auto* out = static_cast<unsigned char*>(bytes);
    for (uint64_t i = 0; i < view->fieldLength; ++i) {
      const auto at = static_cast<sf_count_t>(view->fieldAt + i);
      if (at >= view->position && at < view->position + got) out[at - view->position] = view->field[i];
    }
    view->position += got;
    return got;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
};

// A pipe as libsndfile's virtual I/O, ending where the header says the
// samples end: libsndfile reads exactly the header and the samples and no
// byte after them (its own reading of a pipe reads on into what follows),
// so that what follows can be looked at in the pipe itself. The bytes read
// while the header is parsed are kept, for libsndfile's seeks back into it.
struct PipeView {
  static constexpr std::size_t kKeptBytes = 1 << 16;
  int fd = -1;
  sf_count_t position = 0;
  sf_count_t consumed = 0;  // bytes taken from the pipe
  sf_count_t end = 0;       // of the samples, as the header gives it
  std::string kept;         // the first bytes taken, up to kKeptBytes

  static sf_count_t Length(void* self) { return static_cast<PipeView*>(self)->end; }
  static sf_count_t Tell(void* self) { return static_cast<PipeView*>(self)->position; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    auto* view = static_cast<PipeView*>(self);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? view->position : view->end;
    const sf_count_t target = base + offset;
    // Back only into what was kept; forward by reading.
    if (target < 0 || (target < view->consumed && target >= static_cast<sf_count_t>(view->kept.size()))) return -1;
    view->position = target;
    return target;
  }
  static sf_count_t Read(void* bytes, sf_count_t count, void* self) {
    auto* view = static_cast<PipeView*>(self);
    auto* out = static_cast<char*>(bytes);
    count = std::max<sf_count_t>(0, std::min(count, view->end - view->position));
    sf_count_t done = 0;
    while (done < count) {
      if (view->position < static_cast<sf_count_t>(view->kept.size()) && view->position < view->consumed) {
        const auto take = std::min(count - done, static_cast<sf_count_t>(view->kept.size()) - view->position);
        std::memcpy(out + done, view->kept.data() + view->position, static_cast<std::size_t>(take));
        done += take;
        view->position += take;
        continue;
      }
      char skipped[4096];
      const bool skipping = view->position > view->consumed;
      const auto want = skipping ? std::min<sf_count_t>(view->position - view->consumed, sizeof skipped) : count - done;
      char* into = skipping ? skipped : out + done;
      const std::size_t got = ReadAll(view->fd, into, static_cast<std::size_t>(want));
      if (got == 0) break;
      const auto keep = std::min(got, kKeptBytes - std::min(kKeptBytes, view->kept.size()));
      if (static_cast<sf_count_t>(view->kept.size()) == view->consumed) view->kept.append(into, keep);
      view->consumed += static_cast<sf_count_t>(got);
      if (!skipping) {
        done += static_cast<sf_count_t>(got);
        view->position += static_cast<sf_count_t>(got);
      }
    }
    return done;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
};

// How the header's data size compares with the bytes of a seekable file.
struct HeaderCheck {
  DataChunk chunk;
  FlacTotal flac;         // a FLAC's total: read past it, then held against it
  int64_t statedFrames = -1;  // an AIFF's COMM count, which the SSND chunk's size overrules
  uint64_t present = 0;   // sample bytes there are
  uint64_t fileSize = 0;
  bool patch = false;     // read through a PatchedView that declares them all
};

HeaderCheck CheckHeader(int fd, const std::string& head) {
  HeaderCheck check;
  struct stat file {};
  if (::fstat(fd, &file) != 0) return check;
  check.chunk = FindDataChunk(head);
  check.flac = FindFlacTotal(head);
  check.statedFrames = AiffStatedFrames(head);
  const auto size = static_cast<uint64_t>(file.st_size);
  check.fileSize = size;
  if (check.flac.found) {
    check.patch = check.flac.samples > 0;
    return check;
  }
  // A placeholder that reaches past the end gives no length at all.
  if (check.chunk.found && check.chunk.sizePlaceholder && check.chunk.offset + check.chunk.size <= size) {
    check.chunk.sizePlaceholder = false;
  }
  if (!check.chunk.found || check.chunk.sizeUnset || check.chunk.sizePlaceholder) return check;
  check.present = check.chunk.offset < size ? size - check.chunk.offset : 0;
  if (check.present == 0 || check.chunk.size >= check.present) return check;
  // Fewer bytes declared than follow: the rest is samples unless it is the
  // next chunk (tags after the samples, in WAV and AIFF), which starts after
  // the pad byte that evens a chunk of odd size.
  const uint64_t pad = check.chunk.au ? 0 : check.chunk.size & 1u;
  check.patch = check.chunk.sizeZero || check.chunk.au ||
                !ChunkStartsAt(fd, check.chunk.offset + check.chunk.size + pad, size, check.chunk.bigEndian);
  return check;
}

// The note for a data size that only stands in for a length not known.
std::string PlaceholderNote(const DataChunk& chunk) {
  char field[16];
  std::snprintf(field, sizeof field, "0x%08X", static_cast<unsigned>(chunk.sizeField));
  return std::string("its header gives the audio no length (a data size of ") + field +
         ", which programs writing to a pipe put in its place)";
}

// libsndfile keeps the error of a failed open in one variable for the whole
// process: the open and the reading of its cause happen under one lock, so
// that tracks opened at the same time cannot swap their causes.
std::mutex g_openLock;

class SndfileInput : public AudioFile, public Pcm16Source {
 public:
  SndfileInput(std::string name, OwnedDescriptor fd) : AudioFile(std::move(name)), fd_(std::move(fd)) {}
  // libsndfile is told to leave the descriptor open (it is read here too):
  // it is closed after libsndfile is done with it.
  ~SndfileInput() override {
    if (file_ != nullptr) sf_close(file_);
  }

  // False with *error set; *unknown when libsndfile does not know the format.
  bool Open(bool seekable, const std::string& head, host::Failure* error, bool* unknown);

  int sampleRate() const override { return info_.samplerate; }
  Pcm16Source* pcm16() override {
    return !mix_ && (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? this : nullptr;
  }
  int64_t ReadPcm16(int16_t* stereo, int64_t frames) override {
    const int64_t got = ReadAsStereo(stereo, frames, &monoPcm16_, sf_readf_short);
    return Counted(got, ReadFailure(got, frames));
  }

 protected:
  int64_t Decode(float* stereo, int64_t frames, MaybeFailure* failure) override {
    const int64_t got = mix_ ? ReadMixed(stereo, frames) : ReadAsStereo(stereo, frames, &mono_, sf_readf_float);
    *failure = ReadFailure(got, frames);
    return *failure ? 0 : got;
  }
  std::vector<std::string> DecoderNotes() const override {
    if (mix_) return {mix_->Note()};
    return {};
  }
  MaybeFailure MissingEnd() const override {
    if (headerOnly_ && readFrames() == 0) return MissingEndAt("right after its header, before any of its audio");
    return {};
  }
  // libsndfile stops a pipe's WAV or AU at the data size its header gives;
  // what follows in the pipe is either the WAV's next chunk (tags), which
  // is passed over, or audio that only a file could be read past.
  MaybeFailure UnreadAudio() override {
    if (!pipeChunk_.found || pipeChunk_.sizeUnset || pipeChunk_.sizeZero) return {};
    // The samples libsndfile did not ask for (it stops at its own count of
    // frames), then the pad byte of an odd chunk.
    for (sf_count_t left = pipe_.end - pipe_.consumed; left > 0;) {
      const std::string skipped = ReadFromPipe(static_cast<std::size_t>(std::min<sf_count_t>(left, kDrainBytes)));
      if (skipped.empty()) break;
      left -= static_cast<sf_count_t>(skipped.size());
    }
    if (!pipeChunk_.au && pipeChunk_.size % 2 == 1) ReadFromPipe(1);
    const std::string next = ReadFromPipe(kChunkHeaderBytes);
    if (next.empty()) return {};
    if (!pipeChunk_.au && next.size() == kChunkHeaderBytes && IsChunkName(next)) {
      while (!ReadFromPipe(kDrainBytes).empty()) {
      }
      return {};
    }
    return MakeFailure(FailureKind::kMoreThanDeclared, name(), 0,
                       "(" + FormatDuration(static_cast<double>(readFrames()) / info_.samplerate) +
                           "), and a pipe cannot be read past that; save it to a file and encode the file, "
                           "which is read to its end");
  }

 private:
  // libsndfile opened on the input, as check says; none, or why it cannot be.
  MaybeFailure OpenLibsndfile(bool seekable, const std::string& head, const HeaderCheck& check);
  // More than two channels: a mix-down when the layout can be named.
  void PlanMixDown() {
    std::vector<int> map(static_cast<std::size_t>(info_.channels));
    if (sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) !=
        SF_TRUE) {
      map.clear();
    }
    StereoMix mix;
    if (mix.Plan(info_.channels, map)) mix_ = mix;
  }
  int64_t ReadMixed(float* stereo, int64_t frames) {
    multi_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(info_.channels));
    const sf_count_t got = sf_readf_float(file_, multi_.data(), frames);
    mix_->Mix(multi_.data(), got, stereo);
    return got;
  }
  template <typename Sample, typename ReadFn>
  int64_t ReadAsStereo(Sample* stereo, int64_t frames, std::vector<Sample>* mono, ReadFn read) {
    if (info_.channels == 2) return read(file_, stereo, frames);
    mono->resize(static_cast<std::size_t>(frames));
    const sf_count_t got = read(file_, mono->data(), frames);
    for (sf_count_t i = 0; i < got; ++i) {
      stereo[2 * i] = (*mono)[static_cast<std::size_t>(i)];
      stereo[2 * i + 1] = (*mono)[static_cast<std::size_t>(i)];
    }
    return got;
  }
  // A short read that libsndfile calls a failure. A stream without a length
  // (a FLAC written to a pipe) ends with the decoder's complaint about the
  // missing rest; it is read to its end.
  MaybeFailure ReadFailure(int64_t got, int64_t frames) const {
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR && expectedFrames() != kUnknownFrames) {
      return DecoderFailure(TrimCause(sf_strerror(file_)));
    }
    return {};
  }
  void TakeLength(bool seekable, const HeaderCheck& check);
  // Up to count bytes more from the pipe; fewer only at its end.
  std::string ReadFromPipe(std::size_t count) {
    std::string bytes(count, '\0');
    bytes.resize(ReadAll(fd_.Get(), bytes.data(), count));
    return bytes;
  }
  // The data size a WAV, AIFF or AU header should have given: the size
  // field counts the samples, and in AIFF the SSND chunk's own offset and
  // block size before them.
  void PatchDataSize(const HeaderCheck& check) {
    const uint64_t size = std::min(check.present, kLargestPatchedSize);
    const uint64_t field = check.chunk.au ? size : size + (check.chunk.offset - check.chunk.sizeAt - 4);
    view_.fieldAt = check.chunk.sizeAt;
    view_.fieldLength = 4;
    for (int i = 0; i < 4; ++i) {
      const int shift = check.chunk.bigEndian ? 24 - 8 * i : 8 * i;
      view_.field[i] = static_cast<unsigned char>((field >> shift) & 0xFFu);
    }
  }
  // A FLAC's total set to 0, "not known", so that libsndfile reads every
  // frame there is; the first byte keeps its upper four bits (the sample width).
  void PatchFlacTotal(const FlacTotal& flac) {
    unsigned char first = 0;
    if (::pread(fd_.Get(), &first, 1, static_cast<off_t>(flac.fieldAt)) != 1) return;
    view_.fieldAt = flac.fieldAt;
    view_.fieldLength = 5;
    view_.field[0] = static_cast<unsigned char>(first & 0xF0u);
  }

  OwnedDescriptor fd_;
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  PatchedView view_;
  PipeView pipe_;
  DataChunk pipeChunk_;  // a pipe's WAV or AU: its data chunk as the header gives it
  bool headerOnly_ = false;
  std::vector<float> mono_;
  std::optional<StereoMix> mix_;
  std::vector<float> multi_;  // the channels of a file mixed down
  std::vector<int16_t> monoPcm16_;
};

// libsndfile's open of the input, through the view that patches a wrong
// header (check.patch), the view of a pipe, or the descriptor itself; one
// at a time (g_openLock), which also keeps libsndfile's cause of a failed
// open, a global, until it is read. None, or that the input cannot be read.
MaybeFailure SndfileInput::OpenLibsndfile(bool seekable, const std::string& head, const HeaderCheck& check) {
  const std::lock_guard<std::mutex> lock(g_openLock);
  if (check.patch) {
    view_.fd = fd_.Get();
    view_.size = static_cast<sf_count_t>(check.fileSize);
    if (check.flac.found) {
      PatchFlacTotal(check.flac);
    } else {
      PatchDataSize(check);
    }
    SF_VIRTUAL_IO io{PatchedView::Length, PatchedView::Seek, PatchedView::Read, PatchedView::Write,
                     PatchedView::Tell};
    file_ = sf_open_virtual(&io, SFM_READ, &info_, &view_);
  } else if (!seekable) {
    // The head, already read from the pipe, then the pipe, up to the end
    // of the samples as the header gives it (an unset size, 0xFFFFFFFF,
    // as the most a 32-bit size field can hold).
    pipe_.fd = fd_.Get();
    pipe_.kept = head.substr(0, PipeView::kKeptBytes);
    pipe_.consumed = static_cast<sf_count_t>(head.size());
    pipe_.end = check.chunk.found ? static_cast<sf_count_t>(check.chunk.offset + check.chunk.size)
                                  : std::numeric_limits<sf_count_t>::max();
    SF_VIRTUAL_IO io{PipeView::Length, PipeView::Seek, PipeView::Read, PipeView::Write, PipeView::Tell};
    file_ = sf_open_virtual(&io, SFM_READ, &info_, &pipe_);
  } else {
    file_ = sf_open_fd(fd_.Get(), SFM_READ, &info_, SF_FALSE);
    // A failed open closes the descriptor, whatever it was told: it is
    // libsndfile's to close then.
    if (file_ == nullptr) (void)fd_.Release();
  }
  if (file_ == nullptr) return MakeFailure(FailureKind::kRead, name(), 0, TrimCause(sf_strerror(nullptr)));
  return {};
}

bool SndfileInput::Open(bool seekable, const std::string& head, host::Failure* error, bool* unknown) {
  HeaderCheck check;
  if (seekable) {
    check = CheckHeader(fd_.Get(), head);
  } else {
    check.chunk = FindDataChunk(head);
  }
  if (MaybeFailure unread = OpenLibsndfile(seekable, head, check)) {
    *error = std::move(*unread);
    *unknown = true;
    return false;
  }
  if (info_.channels > 2) PlanMixDown();
  if (MaybeFailure refused = CheckChannelsAndRate(mix_ ? 2 : info_.channels, info_.samplerate, name())) {
    *error = std::move(*refused);
    return false;
  }
  if (!seekable) pipeChunk_ = check.chunk;
  // libsndfile reads the first stream of an Ogg chain only (libvorbisfile
  // reads Vorbis chains, before this): a chain of other streams is refused
  // rather than cut short.
  const int links =
      seekable && (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG ? OggLinkCount(fd_.Get()) : 1;
  if (links > 1) {
    *error = MakeFailure(FailureKind::kEncode, name(), 0, "it is a chain of " + std::to_string(links) +
             " Ogg streams that are not Vorbis; only Vorbis chains are read whole here, so it is "
             "refused rather than cut short");
    error->reason = "decode it to one WAV file first, e.g. with ffmpeg or opusdec";
    return false;
  }
  // Float files may go past full scale; the 16-bit conversion clips them.
  sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  TakeLength(seekable, check);
  return true;
}

void SndfileInput::TakeLength(bool seekable, const HeaderCheck& check) {
  DeclaredLength declared;
  const int container = info_.format & SF_FORMAT_TYPEMASK;
  const bool lengthKnown = info_.frames >= 0 && info_.frames != SF_COUNT_MAX;
  if (!seekable) {
    // libsndfile reports the header's length from a pipe, or a huge one for
    // an unset size; a pipe's FLAC or Ogg has none to give.
    const bool sized = container == SF_FORMAT_WAV || container == SF_FORMAT_AU;
    declared.exact = sized && lengthKnown && check.chunk.found && !check.chunk.sizeUnset &&
                     !check.chunk.sizePlaceholder;
    declared.frames = declared.exact ? info_.frames : kUnknownFrames;
    if (check.chunk.sizePlaceholder) declared.openNote = PlaceholderNote(check.chunk);
    SetDeclared(declared);
    return;
  }
  declared.frames = lengthKnown ? info_.frames : kUnknownFrames;
  declared.exact = lengthKnown;
  if (container == SF_FORMAT_FLAC && info_.frames == 0) {  // a FLAC streamed without its length
    declared.frames = kUnknownFrames;
    declared.exact = false;
  }
  if (check.flac.found && check.patch) {  // read past the header's total, then held against it
    declared.frames = static_cast<int64_t>(check.flac.samples);
    declared.exact = true;
  }
  if (container == SF_FORMAT_OGG) declared.lacksLastOggPage = !OggFileEndsCleanly(fd_.Get());
  const DataChunk& chunk = check.chunk;
  if (chunk.found && chunk.sizePlaceholder) {
    declared.frames = kUnknownFrames;
    declared.exact = false;
    declared.openNote = PlaceholderNote(chunk);
  } else if (chunk.found && !chunk.sizeUnset) {
    // A COMM count of plain samples that is not what the SSND chunk holds
    // (libsndfile goes by the chunk): noted.
    if (!chunk.sizeZero && check.statedFrames >= 0 && BytesPerFrame(info_) > 0) {
      declared.statedFrames = check.statedFrames;
    }
    if (chunk.sizeZero) {
      declared.frames = kUnknownFrames;
      declared.exact = false;
      if (check.present > 0) declared.openNote = "its header gives the audio no length (a data size of 0)";
    } else if (check.patch || chunk.size > check.present) {
      // The header's count, scaled from the frames that the bytes there are
      // hold; with no sample byte there, from the width of a frame.
      const int64_t perFrame = BytesPerFrame(info_);
      if (check.present > 0 && info_.frames > 0) {
        declared.frames = std::llround(static_cast<double>(info_.frames) * static_cast<double>(chunk.size) /
                                       static_cast<double>(check.present));
      } else if (perFrame > 0) {
        declared.frames = static_cast<int64_t>(chunk.size / static_cast<uint64_t>(perFrame));
      } else {
        headerOnly_ = true;
      }
    }
  }
  SetDeclared(declared);
}

}  // namespace

std::unique_ptr<AudioFile> OpenWithSndfile(OwnedDescriptor fd, bool seekable, const std::string& head,
                                           const std::string& name, Failure* error, bool* unknown) {
  std::unique_ptr<SndfileInput> input(new SndfileInput(name, std::move(fd)));
  bool notKnown = false;
  if (!input->Open(seekable, head, error, &notKnown)) {
    if (unknown != nullptr) {
      *unknown = notKnown;
    } else if (notKnown) {
      error->reason = error->detail;
      error->detail = "it is not in an audio format read here (WAV, AIFF, AU, FLAC, Ogg)";
    }
    return nullptr;
  }
  return input;
}

}  // namespace tandrel::host
