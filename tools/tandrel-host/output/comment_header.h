/* SPDX-License-Identifier: BSD-3-Clause */
// Gives a finished Ogg Vorbis stream another comment header, as vorbiscomment
// does: the identification page stays as it is, the comment and setup
// headers are paged anew, and every later page keeps its bytes but for its
// sequence number and checksum, which follow the new number of header pages.
// The audio packets are never touched. The comment header keeps the vendor
// string the encoder wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"

namespace tandrel::host {

// The rewriting as a filter over the stream's bytes, fed in pieces of any
// size: what comes out is the same stream with the new comments.
class CommentHeaderReplacer {
 public:
  // comments: "NAME=value" each, in the order they are to stand.
  explicit CommentHeaderReplacer(std::vector<std::string> comments);

  // Takes the next bytes of the stream and appends to *out what of the new
  // stream is ready. False when the stream is not an Ogg Vorbis stream that
  // can be rewritten (a page that is not one, a checksum that does not
  // hold, headers that are not Vorbis's): the detail says which.
  bool Feed(const unsigned char* bytes, std::size_t size, std::string* out);

  // The stream has ended: false when it ended inside a page or before its
  // headers were complete.
  bool Finish() const;

  const std::string& detail() const { return detail_; }

 private:
  bool TakePage(const unsigned char* page, std::size_t size, std::string* out);
  bool TakeHeaderPage(const unsigned char* page, std::size_t size, std::string* out);
  bool EmitHeaders(std::string* out);
  bool Fail(std::string detail);

  std::vector<std::string> comments_;
  std::string pending_;            // bytes of a page not yet whole
  std::vector<std::string> headers_;  // the three header packets as they are gathered
  std::string partial_;            // a header packet that goes on on the next page
  std::uint32_t serial_ = 0;
  long headerPages_ = 0;           // of the original stream
  long sequenceShift_ = 0;         // new header pages less the original ones
  bool headersDone_ = false;
  bool failed_ = false;
  std::string detail_;
};

// Rewrites the Ogg Vorbis file fd (open read-write) in place with comments:
// read ahead of what is written, so that no byte is overwritten before it
// was read, then cut to the new length. Nothing, or what failed (about
// name, with the system's reason). The file is left unusable on a failure.
MaybeFailure ReplaceCommentHeader(int fd, const std::vector<std::string>& comments, const std::string& name);

}  // namespace tandrel::host
