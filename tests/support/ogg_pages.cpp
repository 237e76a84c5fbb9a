// SPDX-License-Identifier: BSD-3-Clause
#include "support/ogg_pages.h"

#include <array>
#include <cstring>

namespace tandrel::test {
namespace {

// Splits a file held in memory into Ogg pages, joins their segments into packets, and checks the
// outcome against the rules for a single Vorbis stream. ReadOggPages stops at the first bytes that
// do not form a whole page, but merely records checksums, flags and numbers. CheckStreamStructure
// judges those records and returns the first broken rule as text, or an empty string.
constexpr std::size_t kHeaderSize = 27;  // before the lacing values
constexpr std::size_t kCrcOffset = 22;
constexpr std::uint8_t kFlagContinued = 0x01;
constexpr std::uint8_t kFlagBeginOfStream = 0x02;
constexpr std::uint8_t kFlagEndOfStream = 0x04;
constexpr std::size_t kHeaderPackets = 3;

// Ogg's CRC works from the top bit down, without the bit reflection of the zip CRC. Entry 1 shows
// it: seven shifts bring the bit to the top, and the eighth drops it and leaves 0x04C11DB7.
std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}

std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Eight FF bytes give -1, which Ogg uses on a page where no packet ends.
std::int64_t ReadLe64(const std::uint8_t* p) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(ReadLe32(p)) |
                                   static_cast<std::uint64_t>(ReadLe32(p + 4)) << 32);
}

}  // namespace

// Starts from 0 and has no final inversion, as Ogg requires.
std::uint32_t OggCrc(const std::uint8_t* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

OggFile ReadOggPages(const std::string& bytes) {
  OggFile file;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t at = 0;
  std::string pending;  // the packet being assembled
  bool pendingOpen = false;
  std::size_t pendingFirstPage = 0;
  while (at < bytes.size()) {
    // The size is tested first, so that memcmp and the header reads below stay inside the data.
    // The subtraction cannot wrap, because at is below the size here.
    if (bytes.size() - at < kHeaderSize || std::memcmp(data + at, "OggS", 4) != 0) {
      file.error = "no page at offset " + std::to_string(at);
      break;
    }
    const std::uint8_t* h = data + at;
    const std::size_t segments = h[26];
    if (bytes.size() - at < kHeaderSize + segments) {
      file.error = "truncated lacing at offset " + std::to_string(at);
      break;
    }
    std::size_t bodySize = 0;
    for (std::size_t i = 0; i < segments; ++i) bodySize += h[kHeaderSize + i];
    const std::size_t pageSize = kHeaderSize + segments + bodySize;
    if (bytes.size() - at < pageSize) {
      file.error = "truncated page at offset " + std::to_string(at);
      break;
    }
    OggPage page;
    page.offset = at;
    page.size = pageSize;
    page.version = h[4];
    page.continued = (h[5] & kFlagContinued) != 0;
    page.beginOfStream = (h[5] & kFlagBeginOfStream) != 0;
    page.endOfStream = (h[5] & kFlagEndOfStream) != 0;
    page.granulePosition = ReadLe64(h + 6);
    page.serialNumber = ReadLe32(h + 14);
    page.sequenceNumber = ReadLe32(h + 18);
    page.lacing.assign(h + kHeaderSize, h + kHeaderSize + segments);
    // The checksum is defined over the page with its own field set to zero, so it is computed on a
    // copy and compared with the stored value.
    std::string copy(bytes, at, pageSize);
    std::memset(&copy[kCrcOffset], 0, 4);
    page.crcMatches =
        OggCrc(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()) == ReadLe32(h + kCrcOffset);

    const std::size_t pageIndex = file.pages.size();
    // A page that does not continue a packet starts afresh; what was left open on the page before
    // is dropped and does not become a packet.
    if (!page.continued) {
      pending.clear();
      pendingOpen = false;
    }
    const std::uint8_t* body = h + kHeaderSize + segments;
    std::size_t bodyAt = 0;
    for (std::size_t i = 0; i < segments; ++i) {
      if (!pendingOpen) {
        pendingOpen = true;
        pendingFirstPage = pageIndex;
      }
      pending.append(reinterpret_cast<const char*>(body + bodyAt), page.lacing[i]);
      bodyAt += page.lacing[i];
      // A lacing value below 255 ends a packet: 600 bytes are laced 255, 255, 90, and 510 bytes
      // 255, 255, 0. If the page's last value is 255, pending stays open and grows on the next
      // page, which is why a packet can have different first and last pages.
      if (page.lacing[i] < 255) {
        file.packets.push_back(OggPacket{pending, pendingFirstPage, pageIndex});
        pending.clear();
        pendingOpen = false;
      }
    }
    file.pages.push_back(std::move(page));
    at += pageSize;
  }
  // 0 when the pages fill the data exactly; after a break, everything from the offending offset
  // on.
  file.trailingBytes = bytes.size() - at;
  return file;
}

std::string CheckStreamStructure(const OggFile& file, std::uint32_t expectedSerial) {
  if (!file.error.empty()) return file.error;
  if (file.pages.empty()) return "no pages";
  for (std::size_t i = 0; i < file.pages.size(); ++i) {
    const OggPage& page = file.pages[i];
    const std::string where = "page " + std::to_string(i) + ": ";
    if (!page.crcMatches) return where + "CRC mismatch";
    if (page.version != 0) return where + "version " + std::to_string(page.version);
    if (page.serialNumber != expectedSerial) return where + "serial " + std::to_string(page.serialNumber);
    if (page.sequenceNumber != i) return where + "sequence number " + std::to_string(page.sequenceNumber);
    // Comparing the flag with the position catches both a missing flag on the first page and a
    // stray one later; the next check does the same for the end.
    if (page.beginOfStream != (i == 0)) return where + "beginning-of-stream flag misplaced";
    if (page.endOfStream != (i + 1 == file.pages.size())) return where + "end-of-stream flag misplaced";
  }
  if (file.packets.size() < kHeaderPackets) return "fewer than three header packets";
  const OggPacket& identification = file.packets[0];
  // The header needs a single lacing value, so a second one on page 0 would belong to another
  // packet.
  if (identification.firstPage != 0 || identification.lastPage != 0 || file.pages[0].lacing.size() != 1 ||
      file.packets[1].firstPage == 0) {
    return "the identification header is not alone on the first page";
  }
  const std::size_t lastHeaderPage = file.packets[kHeaderPackets - 1].lastPage;
  // A stream of headers alone passes, since there is no audio packet to place.
  if (file.packets.size() > kHeaderPackets && file.packets[kHeaderPackets].firstPage == lastHeaderPage) {
    return "the first audio packet does not start a new page";
  }
  if (file.pages.back().continued && file.pages.back().lacing.empty()) return "empty last page";
  return "";
}

}  // namespace tandrel::test
