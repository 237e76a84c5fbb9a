// SPDX-License-Identifier: BSD-3-Clause
#include "stream/page_writer.h"

#include <cstring>

namespace tandrel::stream {

bool PageFile::Create(const platform::SystemPath& path) {
  handle_ = platform::CreateNewFile(path);
  end_ = 0;
  partLeft_ = false;
  return open();
}

std::size_t PageFile::PageWriter(const ogg_page& page) {
  const auto headerLength = static_cast<std::size_t>(page.header_len);
  const auto bodyLength = static_cast<std::size_t>(page.body_len);
  const std::size_t length = headerLength + bodyLength;
  if (headerLength > kMaxPageHeader || length > kMaxPageBytes) return 0;
  std::memcpy(page_, page.header, headerLength);
  if (bodyLength != 0) std::memcpy(page_ + headerLength, page.body, bodyLength);
  if (platform::WriteAt(handle_, end_, page_, length)) {
    end_ += length;
    return length;
  }
  // Whatever part of the page got in is cut off. The next page goes to
  // end_ all the same, over what a refused cut left.
  CutOffPartLeft();
  return 0;
}

void PageFile::CutOffPartLeft() { partLeft_ = !platform::CutFileTo(handle_, end_); }

bool PageFile::Close() {
  if (partLeft_) CutOffPartLeft();  // the stream has lost a page: its answer is a failure already
  const bool closed = platform::CloseFile(handle_);
  handle_ = platform::kNoFile;
  return closed;
}

}  // namespace tandrel::stream
