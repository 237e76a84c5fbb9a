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

}  // namespace tandrel::stream
