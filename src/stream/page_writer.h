/* SPDX-License-Identifier: BSD-3-Clause */
// The one road by which an Ogg page reaches a stream's output file.
#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdio>

namespace tandrel::stream {

// Writes the page's header bytes, then its body bytes, to file. Returns the
// number of bytes written, or 0 unless the whole page was accepted: a page
// that is only partly in the file is a failure, not a success.
std::size_t PageWriter(const ogg_page& page, std::FILE* file);

}  // namespace tandrel::stream
