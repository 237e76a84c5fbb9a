/* SPDX-License-Identifier: BSD-3-Clause */
// Every page of an Ogg input checked as its bytes go by, independently of
// the decoder: its checksum, the page numbers of each stream (a page that is
// missing leaves a gap in them), and whether each link of a chain ends with
// the page that marks its end. libvorbisfile passes over a damaged page
// without a word in most places (and a file's length, which it takes from
// the last intact page, then agrees with what it decodes); this is what
// tells that audio was lost.
#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace tandrel::host {

class OggPageCheck {
 public:
  OggPageCheck();
  ~OggPageCheck();
  OggPageCheck(const OggPageCheck&) = delete;
  OggPageCheck& operator=(const OggPageCheck&) = delete;

  // The next bytes of the input, in order.
  void Feed(const char* bytes, std::size_t count);
  // Feeds the whole seekable file fd, from its start (fd's offset is not moved).
  void FeedFile(int fd);

  struct Link {
    int damagedSpots = 0;  // runs of damaged bytes, or gaps in the page numbers
    bool ended = false;    // its last intact page marks the end of its stream
    int64_t lastGranule = -1;  // the position its last intact page gives
    int positionedPages = 0;   // its intact pages that give a position past the start
  };
  // The links begun so far, in order (streams that begin together are one).
  const std::vector<Link>& links() const { return links_; }
  // True when the bytes fed so far end with an intact page that ends its
  // stream, with nothing damaged or incomplete after it.
  bool EndsCleanly() const;

 private:
  void Page(ogg_page* page);
  void Damaged();

  ogg_sync_state sync_{};
  std::vector<Link> links_;
  std::map<int, long> lastPageNumber_;  // of each stream of the current link, by serial number
  bool inBeginning_ = false;            // the last page began a stream
  bool inDamage_ = false;               // bytes were skipped since the last intact page
};

}  // namespace tandrel::host
