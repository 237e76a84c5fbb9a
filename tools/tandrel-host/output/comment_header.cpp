// SPDX-License-Identifier: BSD-3-Clause
#include "comment_header.h"

#include <ogg/ogg.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "descriptor_copy.h"

namespace tandrel::host {
namespace {

// Bytes enter through Feed, which cuts them into whole pages and hands each to TakePage. Until the
// three header packets are gathered, pages go to TakeHeaderPage, and EmitHeaders then pages the
// new comment and the setup header and fixes sequenceShift_. From there on pages are only
// renumbered by that shift. ReplaceCommentHeader drives this over one descriptor, with separate
// read and write offsets, and must call Finish before the result counts as complete.
constexpr std::size_t kPageHeader = 27;  // before the lacing values
constexpr std::size_t kSegmentsAt = 26;
constexpr std::size_t kSequenceAt = 18;
constexpr std::size_t kSerialAt = 14;
constexpr unsigned char kBeginsStream = 0x02;
constexpr unsigned char kCommentPacket = 3;
constexpr std::size_t kHeaderPackets = 3;  // identification, comment, setup
constexpr char kVorbis[] = "vorbis";
constexpr std::size_t kVorbisMarkSize = 7;  // the packet type and "vorbis"
constexpr std::size_t kReadChunk = 1 << 16;

// Assembled byte by byte, so the result depends neither on the machine's byte order nor on the
// alignment of at.
std::uint32_t ReadLittle32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void WriteLittle32(std::uint32_t value, unsigned char* at) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void AppendLittle32(std::uint32_t value, std::string* out) {
  unsigned char bytes[4];
  WriteLittle32(value, bytes);
  out->append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The length of the whole page at bytes, 0 while it is not all there yet.
std::size_t WholePageLength(const unsigned char* bytes, std::size_t size) {
  // The segment count is the last byte of the fixed header, so nothing can be computed before all
  // 27 bytes are there; the lacing values after it must be there too before they are summed. A
  // page with one segment of 30 bytes is 27 + 1 + 30 = 58 bytes long.
  if (size < kPageHeader) return 0;
  const std::size_t segments = bytes[kSegmentsAt];
  if (size < kPageHeader + segments) return 0;
  std::size_t length = kPageHeader + segments;
  for (std::size_t i = 0; i < segments; ++i) length += bytes[kPageHeader + i];
  return size < length ? 0 : length;
}

// A copy of the page as libogg sees one, over bytes that stay the caller's.
ogg_page PageOver(unsigned char* bytes, std::size_t length) {
  ogg_page page{};
  page.header = bytes;
  page.header_len = static_cast<long>(kPageHeader + bytes[kSegmentsAt]);
  page.body = bytes + page.header_len;
  page.body_len = static_cast<long>(length) - page.header_len;
  return page;
}

// ogg_page_checksum_set writes the checksum into the page it is given, so it works on a copy, and
// the four checksum bytes at offset 22 are then compared with those of the untouched page.
bool ChecksumHolds(const unsigned char* bytes, std::size_t length) {
  std::string copy(reinterpret_cast<const char*>(bytes), length);
  auto* data = reinterpret_cast<unsigned char*>(copy.data());
  ogg_page page = PageOver(data, length);
  ogg_page_checksum_set(&page);
  return std::memcmp(data + 22, bytes + 22, 4) == 0;
}

// The comment header: the vendor string kept, the comments in their order.
std::string CommentPacket(const std::string& vendor, const std::vector<std::string>& comments) {
  std::string packet(1, static_cast<char>(kCommentPacket));
  packet += kVorbis;
  AppendLittle32(static_cast<std::uint32_t>(vendor.size()), &packet);
  packet += vendor;
  AppendLittle32(static_cast<std::uint32_t>(comments.size()), &packet);
  for (const std::string& comment : comments) {
    AppendLittle32(static_cast<std::uint32_t>(comment.size()), &packet);
    packet += comment;
  }
  // Vorbis requires this bit to be set at the end of a comment header; a decoder rejects the
  // header without it.
  packet += '\x01';  // the framing bit
  return packet;
}

// The vendor string of a comment header, or false when it is none.
bool VendorOf(const std::string& packet, std::string* vendor) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(packet.data());
  if (packet.size() < kVorbisMarkSize + 4 || bytes[0] != kCommentPacket ||
      packet.compare(1, 6, kVorbis) != 0) {
    return false;
  }
  const std::uint32_t length = ReadLittle32(bytes + kVorbisMarkSize);
  // The check above guarantees at least 11 bytes, so the subtraction cannot wrap. Comparing what
  // is left with length, rather than adding to length, keeps a huge declared length from
  // overflowing.
  if (packet.size() - kVorbisMarkSize - 4 < length) return false;
  vendor->assign(packet, kVorbisMarkSize + 4, length);
  return true;
}

}  // namespace

CommentHeaderReplacer::CommentHeaderReplacer(std::vector<std::string> comments)
    : comments_(std::move(comments)) {}

// A failure is final: failed_ makes every later Feed return false and Finish too. It returns false
// so that callers can report and leave in one statement.
bool CommentHeaderReplacer::Fail(std::string detail) {
  failed_ = true;
  detail_ = std::move(detail);
  return false;
}

bool CommentHeaderReplacer::Feed(const unsigned char* bytes, std::size_t size, std::string* out) {
  if (failed_) return false;
  pending_.append(reinterpret_cast<const char*>(bytes), size);
  std::size_t used = 0;
  while (true) {
    // Taken anew for each page from the offset used; pending_ is not changed inside the loop, so
    // the pointer stays valid while TakePage reads from it.
    auto* at = reinterpret_cast<unsigned char*>(pending_.data()) + used;
    const std::size_t length = WholePageLength(at, pending_.size() - used);
    if (length == 0) break;
    if (!TakePage(at, length, out)) return false;
    used += length;
  }
  // The pages taken are removed in one go after the loop, which leaves only the start of an
  // incomplete page for the next call.
  pending_.erase(0, used);
  return true;
}

bool CommentHeaderReplacer::Finish() const { return !failed_ && headersDone_ && pending_.empty(); }

bool CommentHeaderReplacer::TakePage(const unsigned char* page, std::size_t size, std::string* out) {
  if (std::memcmp(page, "OggS", 4) != 0 || page[4] != 0) return Fail("a page of the stream is not an Ogg page");
  // Checked before any field of the page is used, since a page that is renumbered later gets a
  // fresh checksum, which would hide damage already there.
  if (!ChecksumHolds(page, size)) return Fail("a page of the stream fails its checksum");
  if (!headersDone_) return TakeHeaderPage(page, size, out);
  // With as many header pages as before, the numbers and checksums still fit, so the page passes
  // on byte for byte.
  if (sequenceShift_ == 0) {
    out->append(reinterpret_cast<const char*>(page), size);
    return true;
  }
  std::string copy(reinterpret_cast<const char*>(page), size);
  auto* data = reinterpret_cast<unsigned char*>(copy.data());
  // The shift may be negative when the new headers need fewer pages; the cast back to 32 bits
  // wraps as the field itself does. The checksum covers this field and so has to be set after it.
  WriteLittle32(static_cast<std::uint32_t>(ReadLittle32(data + kSequenceAt) + sequenceShift_), data + kSequenceAt);
  ogg_page renumbered = PageOver(data, size);
  ogg_page_checksum_set(&renumbered);
  *out += copy;
  return true;
}

// Gathers the header packets from the pages that carry them; the
// identification page passes on as it is.
bool CommentHeaderReplacer::TakeHeaderPage(const unsigned char* page, std::size_t size, std::string* out) {
  const std::uint32_t serial = ReadLittle32(page + kSerialAt);
  if (headerPages_ == 0) {
    if ((page[5] & kBeginsStream) == 0) return Fail("the stream does not begin with its first page");
    serial_ = serial;
  } else if (serial != serial_) {
    return Fail("the stream's headers are not all of one logical stream");
  }
  ++headerPages_;
  const std::size_t segments = page[kSegmentsAt];
  const unsigned char* body = page + kPageHeader + segments;
  for (std::size_t i = 0; i < segments; ++i) {
    // Any segment after the third packet would belong to audio, and since the header pages are
    // replaced as a whole, it would be lost.
    if (headers_.size() == kHeaderPackets) return Fail("audio shares a page with the stream's headers");
    partial_.append(reinterpret_cast<const char*>(body), page[kPageHeader + i]);
    body += page[kPageHeader + i];
    // A lacing value below 255 ends a packet: 600 bytes are laced as 255, 255, 90, and 510 bytes
    // as 255, 255, 0. Without a closing value the packet goes on in partial_ on the next page.
    if (page[kPageHeader + i] < 255) headers_.push_back(std::move(partial_)), partial_.clear();
  }
  if (headerPages_ == 1) {
    if (headers_.size() != 1 || !partial_.empty()) return Fail("the identification header is not alone on its page");
    out->append(reinterpret_cast<const char*>(page), size);
    return true;
  }
  // Nothing is written for these pages yet; their content comes out later, through EmitHeaders.
  if (headers_.size() < kHeaderPackets) return true;
  return EmitHeaders(out);
}

bool CommentHeaderReplacer::EmitHeaders(std::string* out) {
  std::string vendor;
  if (!VendorOf(headers_[1], &vendor)) return Fail("the stream's second header is not a Vorbis comment header");
  std::string comment = CommentPacket(vendor, comments_);
  ogg_stream_state stream;
  if (ogg_stream_init(&stream, static_cast<int>(serial_)) != 0) return Fail("out of memory");
  // Go on from the identification page: the next packet is the second, on
  // the second page, and no page of these begins the stream.
  stream.b_o_s = 1;
  stream.pageno = 1;
  stream.packetno = 1;
  long pages = 0;
  bool ok = true;
  // The setup header goes in unchanged behind the new comment. libogg copies the bytes of each
  // packet, so they need to last only for the call.
  for (std::string* header : {&comment, &headers_[2]}) {
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(header->data());
    packet.bytes = static_cast<long>(header->size());
    packet.packetno = stream.packetno;
    ok = ok && ogg_stream_packetin(&stream, &packet) == 0;
  }
  ogg_page page;
  // Flushing, unlike ogg_stream_pageout, also gives out pages that are not full. The last page
  // therefore ends with the setup header, and audio keeps starting on a page of its own.
  while (ok && ogg_stream_flush(&stream, &page) != 0) {
    out->append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
    out->append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
    ++pages;
  }
  // ogg_stream_flush returns 0 both when nothing is left and when the stream state has failed, so
  // the state is checked before the pages count as complete.
  ok = ok && ogg_stream_check(&stream) == 0;
  ogg_stream_clear(&stream);
  if (!ok) return Fail("out of memory");
  // The identification page is in headerPages_ but not in pages, hence the 1. With three original
  // header pages and three new ones after the identification page, the shift is 3 - 2 = 1, and the
  // first audio page goes from number 3 to 4.
  sequenceShift_ = pages - (headerPages_ - 1);
  headersDone_ = true;
  headers_.clear();
  return true;
}

MaybeFailure ReplaceCommentHeader(int fd, const std::vector<std::string>& comments, const std::string& name) {
  CommentHeaderReplacer replacer(comments);
  std::vector<unsigned char> chunk(kReadChunk);
  std::string ready;  // new bytes not written yet
  off_t read = 0;
  off_t written = 0;
  const auto failed = [&](int cause, std::string detail) {
    return MakeFailure(FailureKind::kWrite, name, cause, std::move(detail));
  };
  // Writes what is ready, up to limit: never past what was read.
  const auto writeUpTo = [&](off_t limit) -> bool {
    // What lies between written and limit has been read already and may be overwritten. If 65536
    // bytes were read and 65600 are ready, 65536 are written and 64 wait in ready for the next
    // round.
    const std::size_t count = std::min<std::size_t>(ready.size(), static_cast<std::size_t>(limit - written));
    if (count == 0) return true;
    if (!PwriteAll(fd, ready.data(), count, written)) return false;
    written += static_cast<off_t>(count);
    ready.erase(0, count);
    return true;
  };
  while (true) {
    const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), read);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno, "its comment header could not be rewritten");
    if (got == 0) break;
    read += got;
    if (!replacer.Feed(chunk.data(), static_cast<std::size_t>(got), &ready)) {
      return failed(0, "its comment header could not be rewritten: " + replacer.detail());
    }
    if (!writeUpTo(read)) return failed(errno, "its comment header could not be rewritten");
  }
  if (!replacer.Finish()) return failed(0, "its comment header could not be rewritten: the stream ended early");
  // With the whole input read, the rest may go past the old end. It has to be written before
  // ftruncate is called, as written is the final length only then; the cut removes the old tail
  // when the stream became shorter.
  if (!writeUpTo(written + static_cast<off_t>(ready.size())) || ::ftruncate(fd, written) != 0) {
    return failed(errno, "its comment header could not be rewritten");
  }
  return {};
}

}  // namespace tandrel::host
