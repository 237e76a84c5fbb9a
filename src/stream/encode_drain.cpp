// From analysed blocks to pages in the file.
//
// The encoder is set up with a nominal rate and is therefore managed: its
// packets come out of bitrate management (vorbis_bitrate_addblock and
// vorbis_bitrate_flushpacket), not from vorbis_analysis itself. Pages are
// only taken when the Ogg layer counts them as complete; at the end of input
// the last packet carries the end-of-stream mark and the Ogg layer releases
// the final, partly filled page by itself.
#include "stream/page_writer.h"
#include "stream/stream_session.h"

namespace tandrel::stream {

StreamSession::DrainResult StreamSession::EncodeDrain() {
  for (;;) {
    // Packets left in bitrate management by an earlier failed drain go first.
    if (FlushPackets() == DrainResult::kPageFailed) return DrainResult::kPageFailed;
    if (vorbis_analysis_blockout(&encoder_, &block_) != 1) return DrainResult::kDone;
    vorbis_analysis(&block_, nullptr);
    vorbis_bitrate_addblock(&block_);
  }
}

StreamSession::DrainResult StreamSession::FlushPackets() {
  while (vorbis_bitrate_flushpacket(&encoder_, &packet_) == 1) {
    ogg_stream_packetin(&oggStream_, &packet_);
    if (WriteCompletePages() == DrainResult::kPageFailed) return DrainResult::kPageFailed;
  }
  return DrainResult::kDone;
}

StreamSession::DrainResult StreamSession::WriteCompletePages() {
  while (!endOfStreamWritten_ && ogg_stream_pageout(&oggStream_, &page_) != 0) {
    if (PageWriter(page_, file_) == 0) {
      pageLost_ = true;  // the page has left the Ogg stream and is gone
      return DrainResult::kPageFailed;
    }
    endOfStreamWritten_ = ogg_page_eos(&page_) != 0;
  }
  return DrainResult::kDone;
}

}  // namespace tandrel::stream
