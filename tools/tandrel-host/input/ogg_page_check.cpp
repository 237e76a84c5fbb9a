// SPDX-License-Identifier: BSD-3-Clause
#include "input/ogg_page_check.h"

#include <unistd.h>

#include <cstring>

namespace tandrel::host {
namespace {

constexpr std::size_t kFileBlock = 1 << 16;

}  // namespace

OggPageCheck::OggPageCheck() { ogg_sync_init(&sync_); }

OggPageCheck::~OggPageCheck() { ogg_sync_clear(&sync_); }

void OggPageCheck::Feed(const char* bytes, std::size_t count) {
  if (count == 0) return;
  char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(count));
  if (buffer == nullptr) return;
  std::memcpy(buffer, bytes, count);
  ogg_sync_wrote(&sync_, static_cast<long>(count));
  while (true) {
    ogg_page page;
    const long found = ogg_sync_pageseek(&sync_, &page);
    if (found == 0) break;
    if (found < 0) {
      Damaged();  // bytes that are no intact page: a checksum that fails, or no page at all
    } else {
      Page(&page);
    }
  }
}

void OggPageCheck::FeedFile(int fd) {
  char block[kFileBlock];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, block, sizeof block, at);
    if (got <= 0) break;
    Feed(block, static_cast<std::size_t>(got));
    at += got;
  }
}

void OggPageCheck::Damaged() {
  if (inDamage_) return;
  inDamage_ = true;
  if (!links_.empty()) ++links_.back().damagedSpots;
}

void OggPageCheck::Page(ogg_page* page) {
  const bool begins = ogg_page_bos(page) != 0;
  if (begins && !inBeginning_) {
    links_.emplace_back();
    lastPageNumber_.clear();
  }
  inBeginning_ = begins;
  if (links_.empty()) return;  // pages before any stream began: nothing to hold them against
  const int serial = ogg_page_serialno(page);
  const long number = ogg_page_pageno(page);
  const auto last = lastPageNumber_.find(serial);
  // A page missing where the bytes are intact (cut out, or lost in transfer).
  if (last != lastPageNumber_.end() && number != last->second + 1 && !inDamage_) ++links_.back().damagedSpots;
  lastPageNumber_[serial] = number;
  links_.back().ended = ogg_page_eos(page) != 0;
  if (ogg_page_granulepos(page) >= 0) links_.back().lastGranule = ogg_page_granulepos(page);
  if (ogg_page_granulepos(page) > 0) ++links_.back().positionedPages;
  inDamage_ = false;
}

bool OggPageCheck::EndsCleanly() const {
  const bool incomplete = sync_.fill > sync_.returned;  // the start of a page that never ended
  return !links_.empty() && links_.back().ended && !inDamage_ && !incomplete;
}

}  // namespace tandrel::host
