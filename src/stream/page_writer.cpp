// SPDX-License-Identifier: BSD-3-Clause
#include "stream/page_writer.h"

namespace tandrel::stream {

std::size_t PageWriter(const ogg_page& page, std::FILE* file) {
  const auto headerLength = static_cast<std::size_t>(page.header_len);
  const auto bodyLength = static_cast<std::size_t>(page.body_len);
  const std::size_t header = std::fwrite(page.header, 1, headerLength, file);
  const std::size_t body = std::fwrite(page.body, 1, bodyLength, file);
  // A buffered stream may report a failed flush only through its error flag.
  if (header != headerLength || body != bodyLength || std::ferror(file) != 0) return 0;
  return header + body;
}

void PageBoundaries::Reset(std::uint64_t length) {
  flushed_ = length;
  end_ = length;
  added_ = 0;
}

void PageBoundaries::Add(std::size_t bytes) {
  end_ += bytes;
  recentEnds_[added_ % kRecentPages] = end_;
  ++added_;
}

std::uint64_t PageBoundaries::LastWholePageWithin(std::uint64_t length) const {
  const std::uint64_t known = added_ < kRecentPages ? added_ : kRecentPages;
  // From the newest end back: the first within length is the last whole page.
  for (std::uint64_t back = 1; back <= known; ++back) {
    const std::uint64_t pageEnd = recentEnds_[(added_ - back) % kRecentPages];
    if (pageEnd <= length) return pageEnd;
  }
  return flushed_;
}

}  // namespace tandrel::stream
