/* SPDX-License-Identifier: BSD-3-Clause */
// The one road by which an Ogg page reaches a stream's output file.
#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace tandrel::stream {

// The largest Ogg page: a header of 27 bytes and 255 lacing values, and 255
// segments of 255 bytes.
constexpr std::size_t kMaxPageHeader = 27 + 255;
constexpr std::size_t kMaxPageBytes = kMaxPageHeader + 255 * 255;

// A stream's output file, which holds whole pages only. Each page goes to
// the system in one write of its header and body together, at the end of
// the pages before it, and nothing of it waits in a buffer of the process:
// whenever the process ends, before, during or after any call, the file
// holds the pages whose writes the system took, whole. A write the system
// took only in part is cut off again, so after a failure too the file ends
// with the last whole page.
class PageFile {
 public:
  PageFile() = default;
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Creates the file at path (platform::CreateNewFile). false, with no file
  // made, when it cannot.
  bool Create(const platform::SystemPath& path);
  bool open() const { return handle_ != platform::kNoFile; }

  // Writes the page's header bytes and body bytes after the whole pages.
  // Returns the number of bytes written, or 0 unless the whole page got in:
  // a page that is only partly in the file is a failure, not a success, and
  // its part is cut off again. Should the system refuse that cut, the part
  // stays past the whole pages until the next page is written over it or a
  // later cut (at the latest the one Close makes) succeeds.
  std::size_t PageWriter(const ogg_page& page);

  // Closes the file, after cutting off what a refused cut left; false when
  // the system reported the close as failed.
  bool Close();

 private:
  // Cuts the file back to the whole pages; partLeft_ says whether it failed.
  void CutOffPartLeft();

  platform::FileHandle handle_ = platform::kNoFile;
  std::uint64_t end_ = 0;    // where the next page goes: the end of the whole pages
  bool partLeft_ = false;    // a cut was refused: bytes of a lost page may lie past end_
  unsigned char page_[kMaxPageBytes];  // header and body together, for the one write
};

}  // namespace tandrel::stream
