/*
 * Works out how many frames an input's header promises and whether an Ogg file stops at a proper
 * last page, so that a file cut short can be told from a whole one. DeclaredFrames starts from
 * libsndfile's count and scales it up when the data chunk claims more bytes than the file has; the
 * chunk is looked up by container in the first bytes. OggFileEndsCleanly needs only the tail. Both
 * read with pread, which leaves the file position alone, and when fstat fails both give the answer
 * that reports nothing missing.
 */
#include "input_length.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame_source.h"

namespace tandrel::host {
namespace {

constexpr std::size_t kHeaderBytes = 1 << 16;  // where the data chunk's header must start
constexpr uint64_t kUnsetSize = 0xFFFFFFFFu;   // written by programs that stream without seeking
constexpr std::size_t kOggPageHeader = 27;
// Header, a full table of 255 segment sizes and 255 segments of 255 bytes: 65307 bytes.
constexpr std::size_t kLargestOggPage = kOggPageHeader + 255 + 255 * 255;
constexpr unsigned char kOggEndOfStream = 0x04;

// offset and size count only when found is set; a chunk that is there but declares no usable size
// leaves it false.
struct DataChunk {
  uint64_t offset = 0;  // of the first sample byte
  uint64_t size = 0;    // as the header declares it
  bool found = false;
};

// A short read gives fewer bytes and a failed one none, so callers must check the size.
std::vector<unsigned char> ReadAt(int fd, off_t offset, std::size_t count) {
  std::vector<unsigned char> bytes(count);
  const ssize_t got = ::pread(fd, bytes.data(), count, offset);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

uint32_t Little32(const unsigned char* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t Big32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool Mark(const std::vector<unsigned char>& bytes, std::size_t at, const char* mark) {
  return bytes.size() >= at + 4 && std::equal(mark, mark + 4, bytes.begin() + static_cast<long>(at));
}

// RIFF (WAV, little-endian) or IFF (AIFF, big-endian) chunks after a 12-byte
// file header, up to the chunk named dataMark.
DataChunk FindChunk(const std::vector<unsigned char>& bytes, const char* dataMark, bool bigEndian,
                    uint64_t skipInChunk) {
  DataChunk chunk;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = bigEndian ? Big32(&bytes[at + 4]) : Little32(&bytes[at + 4]);
    if (Mark(bytes, at, dataMark)) {
      chunk.offset = at + 8 + skipInChunk;
      // An SSND size of 4008 leaves 4000 sample bytes; one below 8 gives 0 instead of wrapping.
      chunk.size = size >= skipInChunk ? size - skipInChunk : 0;
      chunk.found = size != 0 && size != kUnsetSize;
      return chunk;
    }
    at += 8 + size + (size & 1u);
  }
  return chunk;
}

DataChunk FindData(const std::vector<unsigned char>& bytes, int container) {
  switch (container) {
    case SF_FORMAT_WAV:
      if (Mark(bytes, 0, "RIFF") && Mark(bytes, 8, "WAVE")) return FindChunk(bytes, "data", false, 0);
      break;
    case SF_FORMAT_AIFF:
      // SSND starts with an offset and a block size before the samples.
      if (Mark(bytes, 0, "FORM")) return FindChunk(bytes, "SSND", true, 8);
      break;
    case SF_FORMAT_AU:
      if (Mark(bytes, 0, ".snd") && bytes.size() >= 12) {
        DataChunk chunk;
        chunk.offset = Big32(&bytes[4]);
        chunk.size = Big32(&bytes[8]);
        chunk.found = chunk.size != kUnsetSize;
        return chunk;
      }
      break;
    default:
      break;
  }
  return {};
}

}  // namespace

int64_t DeclaredFrames(int fd, const SF_INFO& info) {
  if (info.frames == SF_COUNT_MAX || info.frames < 0) return kUnknownFrames;
  const int container = info.format & SF_FORMAT_TYPEMASK;
  if (container == SF_FORMAT_FLAC && info.frames == 0) return kUnknownFrames;  // a streamed FLAC
  struct stat file {};
  if (::fstat(fd, &file) != 0) return info.frames;
  const DataChunk data = FindData(ReadAt(fd, 0, kHeaderBytes), container);
  // Past this test present is at least 1, so the subtraction cannot wrap nor the division below be
  // by zero.
  if (!data.found || data.offset >= static_cast<uint64_t>(file.st_size)) return info.frames;
  const uint64_t present = static_cast<uint64_t>(file.st_size) - data.offset;
  // More bytes than declared is normal, since other chunks may follow the samples.
  if (data.size <= present || info.frames == 0) return info.frames;
  // With 1000 frames counted, 4000 bytes present and 8000 declared, the result is 2000 frames.
  return std::llround(static_cast<double>(info.frames) * static_cast<double>(data.size) /
                      static_cast<double>(present));
}

bool OggFileEndsCleanly(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) return true;
  const auto size = static_cast<std::size_t>(file.st_size);
  const std::size_t tailSize = std::min(size, kLargestOggPage);
  const std::vector<unsigned char> tail = ReadAt(fd, static_cast<off_t>(size - tailSize), tailSize);
  if (tail.size() != tailSize) return true;
  // The last page is the one that starts with "OggS" and ends exactly at the end of the file.
  for (std::size_t at = tailSize >= kOggPageHeader ? tailSize - kOggPageHeader + 1 : 0; at-- > 0;) {
    // The search runs backwards, and "OggS" may also occur inside audio data, so a match counts
    // only if its page length fits the file's end.
    if (!Mark(tail, at, "OggS") || at + kOggPageHeader > tailSize) continue;
    const std::size_t segments = tail[at + 26];
    if (at + kOggPageHeader + segments > tailSize) continue;
    std::size_t length = kOggPageHeader + segments;
    // Segments of 255 and 10 bytes make a page of 27 + 2 + 265 = 294 bytes.
    for (std::size_t i = 0; i < segments; ++i) length += tail[at + kOggPageHeader + i];
    if (at + length == tailSize) return (tail[at + 5] & kOggEndOfStream) != 0;
  }
  // Reached when no page ends at the file's end, as when the file is cut inside a page, or when it
  // is empty.
  return false;
}

}  // namespace tandrel::host
