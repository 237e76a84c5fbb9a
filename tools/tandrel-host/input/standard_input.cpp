// SPDX-License-Identifier: BSD-3-Clause
#include "input/standard_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/descriptor_copy.h"
#include "common/owned_descriptor.h"
#include "common/standard_stream.h"
#include "input/input_length.h"
#include "input/mp3_input.h"

namespace tandrel::host {
namespace {

constexpr std::size_t kHeadBytesOfPipe = 4096;  // enough for the headers looked at before reading
// An ID3v2 tag before an MP3's first frame is held whole (its tags are read
// from it, and the frame after it tells the format) up to this size; a
// larger one sends the pipe to a spool file.
constexpr std::size_t kLargestHeldId3Tag = 16 << 20;

// The first bytes of the pipe fd, read from it (fewer only when the writer
// is gone sooner); they are handed to the decoder before the rest. An ID3v2
// tag at the start is read to its end and the two bytes after it.
std::string ReadPipeHead(int fd) {
  std::string head(kHeadBytesOfPipe, '\0');
  head.resize(ReadAll(fd, head.data(), head.size()));
  const std::size_t tag = Id3Length(head);
  if (tag + 2 > head.size() && tag <= kLargestHeldId3Tag) {
    const std::size_t held = head.size();
    head.resize(tag + 2);
    head.resize(held + ReadAll(fd, head.data() + held, head.size() - held));
  }
  return head;
}

bool StartsWith(const std::string& bytes, const char* mark, std::size_t at = 0) {
  const std::size_t length = std::strlen(mark);
  return bytes.size() >= at + length && bytes.compare(at, length, mark) == 0;
}

// Formats whose headers are read from a pipe without seeking: Ogg Vorbis, MP3
// (after an ID3v2 tag, if any), and a WAV or AU whose header reaches its
// samples within the first bytes. One whose data size is 0 is kept in a file
// first: only there can the samples after it be counted and read past the
// size it gives.
bool ReadableAsItArrives(const std::string& head) {
  // An MP3 is read as it arrives only where an ID3v2 tag at its start gives
  // the tags; without one, its tags may be the ID3v1 or APE tag at the very
  // end, which the plug-in must have before the audio: such a pipe is kept
  // in a file first, so that they are read like a named file's.
  if (HeadLooksLikeMp3(head)) return Id3Length(head) > 0;
  const bool sized = (StartsWith(head, "RIFF") && StartsWith(head, "WAVE", 8)) || StartsWith(head, ".snd");
  if (sized) {
    const DataChunk chunk = FindDataChunk(head);
    return chunk.found && !chunk.sizeZero;
  }
  // Ogg Vorbis only: libsndfile's Opus reader seeks to the end for the
  // length, and a chain of other streams is judged by its links, which only
  // a file shows; they are kept in a file first, and read as one.
  return IsOggVorbis(head);
}

Failure EmptyInput(const std::string& name) {
  Failure failure = MakeFailure(FailureKind::kEmptyInput, name);
  failure.reason = "pipe a file in, or name the file";
  return failure;
}

Failure SpoolFailure(const std::string& name, const std::string& directory, int cause) {
  return MakeFailure(FailureKind::kKeepWhileRead, name, cause,
                     "no copy can be kept in " + QuotedName(directory));
}

// Keeps head, then the rest of source, in an unlinked temporary file.
bool Spool(int source, const std::string& head, const std::string& name, StandardInput* input,
           Failure* error) {
  const std::string directory = TemporaryDirectory();
  std::string pattern = directory + "/.tandrel-stdin-XXXXXX";
  OwnedDescriptor spool(::mkostemp(pattern.data(), O_CLOEXEC));
  const int fd = spool.Get();
  if (!spool) {
    const int cause = errno;
    *error = SpoolFailure(name, directory, cause);
    return false;
  }
  ::unlink(pattern.c_str());  // the open descriptor keeps the data; no name is left to clean up
  off_t size = -1;
  if (!WriteAll(fd, head.data(), head.size()) || CopyAll(source, fd) != CopyResult::kDone ||
      (size = ::lseek(fd, 0, SEEK_CUR)) < 0 ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    const int cause = errno;
    *error = SpoolFailure(name, directory, cause);
    return false;
  }
  if (size == 0) {
    *error = EmptyInput(name);
    return false;
  }
  input->fd = fd;
  input->spool = std::move(spool);
  return true;
}

}  // namespace

bool OpenStandardInput(StandardInput* input, Failure* error) {
  *input = StandardInput{};
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0) {
    const int cause = errno;
    *error = MakeFailure(FailureKind::kRead, kStandardStream, cause);
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    if (info.st_size == 0) {
      *error = EmptyInput(kStandardStream);
      return false;
    }
    input->fd = STDIN_FILENO;
    return true;
  }
  if (::isatty(STDIN_FILENO) == 1) {
    *error = MakeFailure(FailureKind::kTerminalInput, kStandardStream);
    return false;
  }
  return OpenPipeInput(STDIN_FILENO, kStandardStream, input, error);
}

bool OpenPipeInput(int fd, const std::string& name, StandardInput* input, Failure* error) {
  *input = StandardInput{};
  std::string head = ReadPipeHead(fd);
  if (head.empty()) {  // the writer went away without a byte
    *error = EmptyInput(name);
    return false;
  }
  if (ReadableAsItArrives(head)) {
    input->fd = fd;
    input->fromPipe = true;
    input->head = std::move(head);
    return true;
  }
  return Spool(fd, head, name, input, error);
}

}  // namespace tandrel::host
