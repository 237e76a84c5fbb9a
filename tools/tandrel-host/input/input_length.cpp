// SPDX-License-Identifier: BSD-3-Clause
#include "input/input_length.h"

#include <ogg/ogg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace tandrel::host {
namespace {

constexpr uint32_t kUnsetSize = 0xFFFFFFFFu;
constexpr std::size_t kOggPageHeader = 27;
constexpr std::size_t kLargestOggPage = kOggPageHeader + 255 + 255 * 255;
constexpr unsigned char kOggEndOfStream = 0x04;
constexpr std::size_t kAuHeader = 24;

std::string ReadAt(int fd, off_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, &bytes[done], count - done, offset + static_cast<off_t>(done));
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

uint32_t Byte(const std::string& bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

uint32_t Little32(const std::string& b, std::size_t at) {
  return Byte(b, at) | (Byte(b, at + 1) << 8) | (Byte(b, at + 2) << 16) | (Byte(b, at + 3) << 24);
}

uint32_t Big32(const std::string& b, std::size_t at) {
  return (Byte(b, at) << 24) | (Byte(b, at + 1) << 16) | (Byte(b, at + 2) << 8) | Byte(b, at + 3);
}

bool Mark(const std::string& bytes, std::size_t at, const char* mark) {
  return bytes.size() >= at + 4 && bytes.compare(at, 4, mark) == 0;
}

// RIFF or IFF chunks after the 12-byte file header, up to the one named mark.
DataChunk FindChunk(const std::string& bytes, const char* mark, bool bigEndian, uint64_t skipInChunk) {
  DataChunk chunk;
  chunk.bigEndian = bigEndian;
  uint64_t at = 12;
  while (at + 8 <= bytes.size()) {
    const auto here = static_cast<std::size_t>(at);
    const uint32_t size = bigEndian ? Big32(bytes, here + 4) : Little32(bytes, here + 4);
    if (Mark(bytes, here, mark)) {
      chunk.found = true;
      chunk.sizeAt = at + 4;
      chunk.offset = at + 8 + skipInChunk;
      chunk.sizeUnset = size == kUnsetSize;
      chunk.sizeZero = size == 0;
      chunk.sizePlaceholder = size >= kPlaceholderSize && size != kUnsetSize;
      chunk.sizeField = size;
      chunk.size = size >= skipInChunk ? size - skipInChunk : 0;
      return chunk;
    }
    at += 8 + uint64_t{size} + (size & 1u);
  }
  return chunk;
}

}  // namespace

std::string ReadHead(int fd) { return ReadAt(fd, 0, kHeadBytes); }

DataChunk FindDataChunk(const std::string& head) {
  if (Mark(head, 0, "RIFF") && Mark(head, 8, "WAVE")) return FindChunk(head, "data", false, 0);
  // SSND starts with an offset and a block size before the samples.
  if (Mark(head, 0, "FORM") && (Mark(head, 8, "AIFF") || Mark(head, 8, "AIFC"))) {
    return FindChunk(head, "SSND", true, 8);
  }
  if (Mark(head, 0, ".snd") && head.size() >= kAuHeader) {
    DataChunk chunk;
    chunk.found = true;
    chunk.au = true;
    chunk.bigEndian = true;
    chunk.sizeAt = 8;
    chunk.offset = Big32(head, 4);
    chunk.size = Big32(head, 8);
    chunk.sizeUnset = chunk.size == kUnsetSize;
    chunk.sizeZero = chunk.size == 0;
    chunk.sizePlaceholder = chunk.size >= kPlaceholderSize && !chunk.sizeUnset;
    chunk.sizeField = static_cast<uint32_t>(chunk.size);
    return chunk;
  }
  return {};
}

int64_t AiffStatedFrames(const std::string& head) {
  constexpr std::size_t kFramesInComm = 2;  // after the channel count
  if (!Mark(head, 0, "FORM") || !(Mark(head, 8, "AIFF") || Mark(head, 8, "AIFC"))) return -1;
  const DataChunk comm = FindChunk(head, "COMM", true, 0);
  if (!comm.found || comm.offset + kFramesInComm + 4 > head.size()) return -1;
  return Big32(head, static_cast<std::size_t>(comm.offset) + kFramesInComm);
}

bool IsChunkName(const std::string& bytes) {
  if (bytes.size() < 4) return false;
  return std::all_of(bytes.begin(), bytes.begin() + 4,
                     [](char c) { return std::isprint(static_cast<unsigned char>(c)) != 0; });
}

bool ChunkStartsAt(int fd, uint64_t offset, uint64_t fileSize, bool bigEndian) {
  if (offset + 8 > fileSize) return offset >= fileSize;  // nothing, or too little for a chunk, follows
  const std::string header = ReadAt(fd, static_cast<off_t>(offset), 8);
  if (header.size() != 8 || !IsChunkName(header)) return false;
  const uint32_t size = bigEndian ? Big32(header, 4) : Little32(header, 4);
  return offset + 8 + size <= fileSize + 1;  // a pad byte may be missing at the very end
}

FlacTotal FindFlacTotal(const std::string& head) {
  // "fLaC", then the STREAMINFO block (always first): a 4-byte block header
  // and 34 bytes, whose bytes 13 (low four bits) to 17 hold the total.
  constexpr std::size_t kTotalAt = 4 + 4 + 13;
  FlacTotal total;
  if (!Mark(head, 0, "fLaC") || head.size() < kTotalAt + 5 || (Byte(head, 4) & 0x7Fu) != 0) return total;
  total.found = true;
  total.fieldAt = kTotalAt;
  total.samples = (static_cast<uint64_t>(Byte(head, kTotalAt) & 0x0Fu) << 32) | Big32(head, kTotalAt + 1);
  return total;
}

namespace {

// True when the first packet of the Ogg stream head begins starts with id;
// it starts after the first page's segment table.
bool FirstOggPacketIs(const std::string& head, const std::string& id) {
  if (!Mark(head, 0, "OggS") || head.size() < kOggPageHeader) return false;
  const std::size_t packet = kOggPageHeader + Byte(head, kOggPageHeader - 1);
  return head.size() >= packet + id.size() && head.compare(packet, id.size(), id) == 0;
}

}  // namespace

bool IsOggVorbis(const std::string& head) { return FirstOggPacketIs(head, std::string("\x01vorbis", 7)); }

bool IsOggFlac(const std::string& head) { return FirstOggPacketIs(head, std::string("\x7f" "FLAC", 5)); }

namespace {

constexpr std::size_t kLargestSegmentTable = 255;

// The length of the Ogg page that starts at bytes[at] ("OggS" there), from
// its header and segment table; 0 when they are not all in bytes.
std::size_t OggPageLength(const std::string& bytes, std::size_t at) {
  if (!Mark(bytes, at, "OggS") || at + kOggPageHeader > bytes.size()) return 0;
  const std::size_t segments = Byte(bytes, at + kOggPageHeader - 1);
  if (at + kOggPageHeader + segments > bytes.size()) return 0;
  std::size_t length = kOggPageHeader + segments;
  for (std::size_t i = 0; i < segments; ++i) length += Byte(bytes, at + kOggPageHeader + i);
  return length;
}

}  // namespace

int OggLinkCount(int fd) {
  constexpr uint32_t kBeginningOfStream = 0x02;
  int links = 0;
  bool inBeginning = false;  // the last page began a stream: its neighbours belong to the same link
  for (off_t at = 0;;) {
    // One read a page: its header and the longest segment table there can be.
    const std::string header = ReadAt(fd, at, kOggPageHeader + kLargestSegmentTable);
    const std::size_t length = OggPageLength(header, 0);
    if (length == 0) break;
    const bool begins = (Byte(header, 5) & kBeginningOfStream) != 0;
    if (begins && !inBeginning) ++links;
    inBeginning = begins;
    at += static_cast<off_t>(length);
  }
  return links;
}

namespace {

constexpr std::size_t kOggChecksumAt = 22;

// True when the checksum of the whole page in bytes is the one its header
// gives (libogg sets the field to 0 before it sums the page).
bool OggPageIntact(std::string bytes) {
  const std::string given = bytes.substr(kOggChecksumAt, 4);
  const std::size_t header = kOggPageHeader + Byte(bytes, kOggPageHeader - 1);
  ogg_page page{};
  page.header = reinterpret_cast<unsigned char*>(&bytes[0]);
  page.header_len = static_cast<long>(header);
  page.body = page.header + header;
  page.body_len = static_cast<long>(bytes.size() - header);
  ogg_page_checksum_set(&page);
  return bytes.compare(kOggChecksumAt, 4, given) == 0;
}

// The header of the page that ends the seekable Ogg file fd exactly (the
// last complete page), empty when there is none or its checksum fails;
// *known false when the file cannot be examined.
std::string LastOggPageHeader(int fd, bool* known) {
  *known = false;
  struct stat file {};
  if (::fstat(fd, &file) != 0) return {};
  const auto size = static_cast<std::size_t>(file.st_size);
  const std::size_t tailSize = std::min(size, kLargestOggPage);
  const std::string tail = ReadAt(fd, static_cast<off_t>(size - tailSize), tailSize);
  if (tail.size() != tailSize) return {};
  *known = true;
  for (std::size_t at = tailSize >= kOggPageHeader ? tailSize - kOggPageHeader + 1 : 0; at-- > 0;) {
    const std::size_t length = OggPageLength(tail, at);
    if (length != 0 && at + length == tailSize) {
      return OggPageIntact(tail.substr(at, length)) ? tail.substr(at, kOggPageHeader) : std::string();
    }
  }
  return {};
}

}  // namespace

bool OggFileEndsCleanly(int fd) {
  bool known = false;
  const std::string last = LastOggPageHeader(fd, &known);
  if (!known) return true;
  return !last.empty() && (Byte(last, 5) & kOggEndOfStream) != 0;
}

int64_t OggLastGranule(int fd) {
  bool known = false;
  const std::string last = LastOggPageHeader(fd, &known);
  if (last.empty()) return -1;
  uint64_t granule = 0;
  for (int i = 7; i >= 0; --i) granule = (granule << 8) | Byte(last, 6 + static_cast<std::size_t>(i));
  return granule > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(granule);
}

}  // namespace tandrel::host
