// SPDX-License-Identifier: BSD-3-Clause
#include "input/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/owned_descriptor.h"
#include "common/standard_stream.h"
#include "input/input_length.h"
#include "input/mp3_input.h"
#include "input/sndfile_input.h"
#include "input/standard_input.h"
#include "input/tag_reader.h"
#include "input/vorbis_chain_input.h"

namespace tandrel::host {
namespace {

constexpr int kMaxChannels = 2;
constexpr float kFarPastFullScale = 1000.0f;

// Why the open of a file failed, in plain words: a permission problem says
// so, and what to do about it.
std::string OpenFailureCause(int error) {
  if (error == EACCES) return "permission denied (you may not read it; check its permissions)";
  return std::strerror(error);
}

// Why a path cannot be opened, in plain words; empty when it can.
std::string MissingFileCause(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int cause = errno;
    return cause == ENOENT ? "no such file" : OpenFailureCause(cause);
  }
  if (S_ISDIR(info.st_mode)) return "it is a directory, not an audio file";
  return {};
}

}  // namespace

MaybeFailure CheckChannelsAndRate(int channels, long rate, const std::string& name) {
  if (channels < 1 || channels > kMaxChannels) {
    Failure refused = MakeFailure(FailureKind::kEncode, name, 0,
                                  "it has " + std::to_string(channels) +
                                      " channels, and only mono and stereo are supported");
    refused.reason = "mix it down to stereo first";
    return refused;
  }
  if (rate < kLowestInputRate || rate > kHighestInputRate) {
    Failure refused = MakeFailure(FailureKind::kEncode, name, 0,
                                  "its header gives a sample rate of " + std::to_string(rate) + " Hz, and only " +
                                      std::to_string(kLowestInputRate) + " to " +
                                      std::to_string(kHighestInputRate) + " Hz can be converted");
    refused.reason = "the header is probably damaged";
    return refused;
  }
  return std::nullopt;
}

AudioFile::AudioFile(std::string name) : name_(std::move(name)) {}

AudioFile::~AudioFile() = default;

std::unique_ptr<AudioFile> AudioFile::Open(const std::string& path, Failure* error) {
  if (path == kStandardStream) {
    StandardInput input;
    if (!OpenStandardInput(&input, error)) return nullptr;
    return OpenPrepared(std::move(input), kStandardStream, error);
  }
  const std::string& name = path;
  const std::string missing = MissingFileCause(path);
  OwnedDescriptor fd(missing.empty() ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1);
  if (!fd) {
    const int cause = errno;
    *error = MakeFailure(FailureKind::kRead, name, 0, missing.empty() ? OpenFailureCause(cause) : missing);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
    return OpenDescriptor(std::move(fd), name, error);
  }
  // A named pipe or a process substitution cannot seek: it is read as
  // standard input from a pipe is (from a duplicate; this one is closed here).
  StandardInput input;
  if (!OpenPipeInput(fd.Get(), name, &input, error)) return nullptr;
  return OpenPrepared(std::move(input), name, error);
}

namespace {

// An input as the formats look at it: the descriptor (the decoder that
// opens it is handed its owner); whether it can seek (a file, or the spool
// of a pipe) or is read as it arrives (a pipe); its first bytes; the path
// as given.
struct InputStart {
  int fd;
  bool seekable;
  const std::string& head;
  const std::string& name;
};

// A kind of input the host reads: what it is, whether an input is of it
// (told from the first bytes, and for a file what follows them), and how
// it is opened.
struct InputFormat {
  const char* name;
  bool (*recognise)(const InputStart& input);
  std::unique_ptr<AudioFile> (*open)(OwnedDescriptor fd, const InputStart& input, Failure* error);
};

// A file of no format libsndfile knows: MP3 when libmpg123 finds its frames
// (after junk before the first one, up to its usual limit), else refused
// with what was tried.
std::unique_ptr<AudioFile> OpenUnknown(OwnedDescriptor fd, const std::string& name,
                                       const std::string& sndfileCause, Failure* error) {
  Failure mp3Cause;
  std::unique_ptr<AudioFile> file = OpenMp3(std::move(fd), name, &mp3Cause);
  // MP3 that cannot be encoded is refused as such, not as unknown audio.
  if (file || mp3Cause.kind == FailureKind::kEncode) {
    *error = std::move(mp3Cause);
    return file;
  }
  *error = MakeFailure(FailureKind::kRead, name, 0,
                       "no audio was found in it: it is not WAV, AIFF, AU, FLAC or Ogg (" + sndfileCause +
                           "), nor MP3 (no MPEG audio frame was found in it)");
  return nullptr;
}

Failure OggFlacRefusal(const std::string& name) {
  return MakeFailure(FailureKind::kRead, name, 0,
                     "it is FLAC in an Ogg stream (Ogg FLAC), which is not read here; decode it to WAV first "
                     "(flac -d FILE) and encode that");
}

bool IsOggVorbisInput(const InputStart& input) { return IsOggVorbis(input.head); }

std::unique_ptr<AudioFile> OpenOggVorbis(OwnedDescriptor fd, const InputStart& input, Failure* error) {
  if (input.seekable) return OpenVorbisChain(std::move(fd), true, input.name, error);
  return OpenVorbisChain(std::move(fd), false, input.name, error, input.head);
}

bool IsMp3Input(const InputStart& input) {
  return input.seekable ? LooksLikeMp3(input.fd, input.head) : HeadLooksLikeMp3(input.head);
}

std::unique_ptr<AudioFile> OpenMp3Input(OwnedDescriptor fd, const InputStart& input, Failure* error) {
  if (input.seekable) return OpenMp3(std::move(fd), input.name, error);
  return OpenMp3Stream(std::move(fd), input.head, input.name, error);
}

bool AnyInput(const InputStart& /*input*/) { return true; }

// libsndfile's formats. A file it does not know is still tried as MP3
// (whose first frame may follow junk), and Ogg FLAC is refused by name; a
// pipe gets libsndfile's word.
std::unique_ptr<AudioFile> OpenWithSndfileOrAsUnknown(OwnedDescriptor fd, const InputStart& input,
                                                      Failure* error) {
  if (!input.seekable) return OpenWithSndfile(std::move(fd), false, input.head, input.name, error);
  const std::string& head = input.head;
  const std::string& name = input.name;
  // libsndfile closes what it cannot read; the copy is for libmpg123.
  OwnedDescriptor copy = Duplicate(fd.Get());
  bool unknown = false;
  std::unique_ptr<AudioFile> file = OpenWithSndfile(std::move(fd), true, head, name, error, &unknown);
  if (unknown && IsOggFlac(head)) {
    *error = OggFlacRefusal(name);
  } else if (unknown && copy) {
    file = OpenUnknown(std::move(copy), name, error->detail, error);
  }
  return file;
}

// In the order they are tried; the last takes any input.
constexpr InputFormat kInputFormats[] = {
    {"Ogg Vorbis", IsOggVorbisInput, OpenOggVorbis},
    {"MP3", IsMp3Input, OpenMp3Input},
    {"WAV, AIFF, AU, FLAC and the rest of libsndfile's", AnyInput, OpenWithSndfileOrAsUnknown},
};

}  // namespace

// Files and pipes alike: the first format that recognises the input opens it.
std::unique_ptr<AudioFile> AudioFile::OpenRecognised(OwnedDescriptor fd, bool seekable,
                                                     const std::string& head, FileTags tags,
                                                     const std::string& name, Failure* error) {
  const InputStart input{fd.Get(), seekable, head, name};
  for (const InputFormat& format : kInputFormats) {
    if (!format.recognise(input)) continue;
    std::unique_ptr<AudioFile> file = format.open(std::move(fd), input, error);
    if (file) file->tags_ = std::move(tags);
    return file;
  }
  return nullptr;  // not reached: the last format takes any input
}

std::unique_ptr<AudioFile> AudioFile::OpenPrepared(StandardInput input, const std::string& name,
                                                   Failure* error) {
  // The decoder closes the descriptor it is given; the caller's stays open.
  OwnedDescriptor fd = input.spool ? std::move(input.spool) : Duplicate(input.fd);
  if (!fd) {
    const int cause = errno;
    *error = MakeFailure(FailureKind::kRead, name, cause);
    return nullptr;
  }
  // A file (or the spool of a pipe) is seekable and read like a named file.
  if (!input.fromPipe) return OpenDescriptor(std::move(fd), name, error);
  return OpenRecognised(std::move(fd), false, input.head, ReadLeadingTags(input.head), name, error);
}

std::unique_ptr<AudioFile> AudioFile::OpenDescriptor(OwnedDescriptor fd, const std::string& name,
                                                     Failure* error) {
  const std::string head = ReadHead(fd.Get());  // read once, for every decoder's look at it
  FileTags tags = ReadFileTags(fd.Get(), head);
  return OpenRecognised(std::move(fd), true, head, std::move(tags), name, error);
}

int64_t AudioFile::Read(float* stereo, int64_t frames) {
  if (ended_) return 0;
  MaybeFailure failure;
  const int64_t got = Decode(stereo, frames, &failure);
  // A sample that is not a number would spread through the rate conversion
  // and the encoder into silence or noise: it becomes silence of its own. A
  // finite one far past full scale, which the 16-bit conversion clips
  // anyway, is brought nearer so that the conversion's sums cannot overflow.
  const std::size_t samples = static_cast<std::size_t>(got) * 2;
  for (std::size_t i = 0; i < samples; ++i) {
    if (!std::isfinite(stereo[i])) {
      stereo[i] = 0.0f;
      ++nonFiniteSamples_;
    } else if (std::fabs(stereo[i]) > kFarPastFullScale) {
      stereo[i] = std::copysign(kFarPastFullScale, stereo[i]);
    }
  }
  return Counted(got, failure);
}

MaybeFailure AudioFile::MissingEndAt(std::string where) const {
  return MakeFailure(FailureKind::kEndedEarly, name_, 0, std::move(where));
}

int64_t AudioFile::Counted(int64_t got, const MaybeFailure& failure) {
  readFrames_ += got;
  if (got != 0 && !failure) return got;
  ended_ = true;
  InputEnd end;
  end.failure = failure;
  if (!failure) {
    end.missingEnd = MissingEnd();
    end.unreadAudio = [this] { return UnreadAudio(); };
  }
  const LengthVerdict verdict = JudgeLength(name_, sampleRate(), declared_, readFrames_, end);
  failure_ = verdict.failure;
  longerNote_ = verdict.note;
  return failure_ ? 0 : got;
}

std::vector<std::string> AudioFile::EndNotes() const {
  std::vector<std::string> notes;
  if (!longerNote_.empty()) notes.push_back(longerNote_);
  if (nonFiniteSamples_ > 0) {
    notes.push_back(shownName() + ": " + std::to_string(nonFiniteSamples_) +
                    " samples were not numbers (NaN) or infinite; they were encoded as silence");
  }
  for (std::string& note : DecoderNotes()) notes.push_back(shownName() + ": " + note);
  return notes;
}

}  // namespace tandrel::host
