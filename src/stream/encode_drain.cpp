// SPDX-License-Identifier: BSD-3-Clause
// From analysed blocks to pages in the file.
//
// The encoder is set up with a nominal rate and is therefore managed: its
// packets come out of bitrate management (vorbis_bitrate_addblock and
// vorbis_bitrate_flushpacket), not from vorbis_analysis itself. Pages are
// only taken when the Ogg layer counts them as complete; at the end of input
// the last packet carries the end-of-stream mark and the Ogg layer releases
// the final, partly filled page by itself.
//
// A page that cannot be written is lost (it has left the Ogg stream), the
// loss is counted in lostPages_, the file has been cut back to its last
// whole page (PageFile) and the drain goes on: the call's later pages are
// dropped with it, and every page of a later call is judged by its own write, so a disk that was
// full for a moment costs the file one hole of whole pages, not its whole
// end. The count is the one record of failure: WriteBuffer
// compares it before and after its drains, Close answers from it.
//
// Each page goes to the system in one write as it becomes complete, and no
// byte of it waits in the process: so whenever the process ends, during a
// call or between calls, the file holds whole pages only, and a call's
// result covers its own pages.
#include "stream/page_writer.h"
#include "stream/stream_session.h"

namespace tandrel::stream {

void StreamSession::EncodeDrain() {
  // Bitrate management keeps the packet of the last block it was given, and
  // that packet's bytes live in block_, which vorbis_analysis_blockout fills
  // anew. So whatever still waits there is taken before the next block is
  // made; every drain ends with an empty bitrate manager, so this round
  // normally finds nothing, but the order no longer depends on that.
  TakeManagedPackets();
  while (vorbis_analysis_blockout(&encoder_, &block_) == 1) {
    vorbis_analysis(&block_, nullptr);
    vorbis_bitrate_addblock(&block_);
    TakeManagedPackets();
  }
}

void StreamSession::TakeManagedPackets() {
  while (vorbis_bitrate_flushpacket(&encoder_, &packet_) == 1) {
    ogg_stream_packetin(&oggStream_, &packet_);
    WriteCompletePages();
  }
}

void StreamSession::WriteCompletePages() {
  while (!endOfStreamWritten_ && ogg_stream_pageout(&oggStream_, &page_) != 0) {
    if (WritePage()) endOfStreamWritten_ = ogg_page_eos(&page_) != 0;
  }
}

bool StreamSession::WritePage() {
  // After a lost page a smaller one could fit in the room the failure left;
  // it would make a second hole.
  if (callLostPage_) return false;
  if (file_.PageWriter(page_) == 0) {
    ++lostPages_;
    callLostPage_ = true;
    return false;
  }
  return true;
}

}  // namespace tandrel::stream
