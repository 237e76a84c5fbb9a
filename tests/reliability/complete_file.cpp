// SPDX-License-Identifier: BSD-3-Clause
#include "complete_file.h"

#include "support/decoders.h"
#include "support/ogg_pages.h"
#include "support/temp_dir.h"

namespace tandrel::test {

::testing::AssertionResult IsCompleteFile(const std::string& path, std::int64_t frames) {
  // The page structure is judged before decoding, so a damaged container is reported as such and
  // not as a decoder error.
  const std::string structure = CheckStreamStructure(ReadOggPages(ReadFileBytes(path)));
  if (!structure.empty()) return ::testing::AssertionFailure() << path << ": " << structure;
  const VorbisfileResult decoded = DecodeWithVorbisfile(path);
  if (!decoded.error.empty()) return ::testing::AssertionFailure() << path << ": " << decoded.error;
  // Both counts must match: the frames actually decoded and the total taken from the last granule
  // position. A file can agree on one and still be wrong in the other.
  if (decoded.frames != frames || decoded.totalFrames != frames) {
    return ::testing::AssertionFailure()
           << path << ": decodes to " << decoded.frames << " frames (last granule " << decoded.totalFrames
           << "), " << frames << " were pushed";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tandrel::test
