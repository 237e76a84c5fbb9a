/* SPDX-License-Identifier: BSD-3-Clause */
// The one road by which an Ogg page reaches a stream's output file, and the
// record of where the pages in that file end.
#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tandrel::stream {

// Writes the page's header bytes, then its body bytes, to file. Returns the
// number of bytes written, or 0 unless the whole page was accepted: a page
// that is only partly in the file is a failure, not a success.
std::size_t PageWriter(const ogg_page& page, std::FILE* file);

// Where the pages of an output file end, so that a file torn by a failed
// write can be cut back to whole pages. The file is known to hold whole
// pages up to flushed() on disk; the pages handed to its buffered stream
// since may have reached the file in part. Of those, the ends of the last
// kRecentPages are kept (no more can be waiting in a stream's buffer, but
// for a buffer of more than that many small pages; the cut then goes back
// further, never into a page).
class PageBoundaries {
 public:
  static constexpr unsigned kRecentPages = 16;

  // The file holds exactly length bytes of whole pages, all of them on disk.
  void Reset(std::uint64_t length);
  // One more page of bytes bytes was handed to the stream.
  void Add(std::size_t bytes);

  std::uint64_t flushed() const { return flushed_; }
  // Where the next page starts.
  std::uint64_t end() const { return end_; }
  // Whether pages were handed to the stream since the last Reset.
  bool pending() const { return end_ != flushed_; }
  // The end of the last page that lies wholly within the file's first
  // length bytes, of those known.
  std::uint64_t LastWholePageWithin(std::uint64_t length) const;

 private:
  std::uint64_t flushed_ = 0;
  std::uint64_t end_ = 0;
  std::uint64_t recentEnds_[kRecentPages] = {};  // a ring, the newest at (added_ - 1) % kRecentPages
  std::uint64_t added_ = 0;                      // pages added since the last Reset
};

}  // namespace tandrel::stream
