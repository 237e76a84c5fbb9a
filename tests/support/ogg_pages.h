/* SPDX-License-Identifier: BSD-3-Clause */
// A small reader of Ogg pages, written from the framing's byte layout, for
// what decoders do not show: page boundaries, flags, CRCs, sequence numbers
// and where each packet starts and ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::test {

struct OggPage {
  std::size_t offset = 0;  // of the capture pattern in the file
  std::size_t size = 0;    // header and body
  std::uint8_t version = 0;
  bool continued = false;  // the first packet started on an earlier page
  bool beginOfStream = false;
  bool endOfStream = false;
  std::int64_t granulePosition = 0;
  std::uint32_t serialNumber = 0;
  std::uint32_t sequenceNumber = 0;
  bool crcMatches = false;
  std::vector<std::uint8_t> lacing;
};

struct OggPacket {
  std::string bytes;
  std::size_t firstPage = 0;  // index of the page it starts on
  std::size_t lastPage = 0;   // index of the page it ends on
};

struct OggFile {
  std::vector<OggPage> pages;
  std::vector<OggPacket> packets;  // complete packets only
  // Empty when the bytes are a sequence of whole pages; otherwise why not.
  std::string error;
  std::size_t trailingBytes = 0;  // bytes after the last whole page
};

// The CRC-32 of the Ogg framing (polynomial 0x04C11DB7, no reflection).
std::uint32_t OggCrc(const std::uint8_t* data, std::size_t size);

OggFile ReadOggPages(const std::string& bytes);

// Checks what every well-formed stream of ours must satisfy: pages without
// gaps, valid CRCs, one serial number, the identification header alone on a
// first page marked as beginning of stream, the first audio packet on a new
// page, and the end-of-stream mark on the last page with nothing after it.
// Returns an empty string when all hold, otherwise the first violation.
std::string CheckStreamStructure(const OggFile& file, std::uint32_t expectedSerial = 0);

}  // namespace tandrel::test
