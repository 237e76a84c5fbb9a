/* SPDX-License-Identifier: BSD-3-Clause */
// One encoding stream: the output file and every Ogg and Vorbis structure it
// needs, held by value. The encoder keeps pointers into this record, so it is
// never copied or moved once set up.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>

#include "TandrelPlugIn.h"
#include "platform/platform.h"
#include "presets/preset_catalogue.h"
#include "stream/page_writer.h"
#include "stream/stream_memory.h"

namespace tandrel::stream {

enum class InitResult {
  kOk,
  kOutOfMemory,        // memory ran out; a file made for the stream was removed again
  kTextUnconvertible,  // a comment text could not be converted; nothing touched on disk
  kEncoderRefused,     // the encoder refused its set-up; the new file was removed
  kCannotCreate,       // the output file could not be created, or no file may replace what is there
  kHeaderWriteFailed,  // a header page could not be written; the file stays
};

// The encoder takes the host's samples in blocks of this many frames.
constexpr std::int32_t kFramesPerBlock = 1024;

class StreamSession {
 public:
  StreamSession() = default;
  StreamSession(const StreamSession&) = delete;
  StreamSession& operator=(const StreamSession&) = delete;

  // Creates the file at path and writes the three header pages. On any
  // result but kOk everything acquired has been released again, through
  // ReleaseAll like a close (after kOutOfMemory without the libraries).
  InitResult Init(const char* path, const TrackInfo& track, const presets::OutputPreset& preset);

  // Takes frameCount frames of host samples: every block of kFramesPerBlock
  // frames that they complete goes to the encoder, and every page that
  // becomes complete is written; the frames of an incomplete block wait for
  // the next call or the close. BRW_STREAM_OK, BRW_STREAM_REFUSED (negative
  // count, or no frames for a positive count; nothing is done) or
  // BRW_STREAM_WRITE_FAILED (a page of this call was lost, or memory ran out
  // in this call or an earlier one: the encoder is then not touched again).
  std::int32_t WriteBuffer(std::int32_t frameCount, const void* frames);

  // Hands over the last, incomplete block, ends the input, writes the
  // remaining pages up to the end-of-stream page and releases everything.
  // BRW_STREAM_OK only when the file is complete: the end-of-stream page
  // written, no page lost and the file's last bytes flushed and closed.
  // After memory ran out, the file is closed and the libraries' memory freed
  // without them, and the answer is BRW_STREAM_WRITE_FAILED.
  std::int32_t Close();

 private:
  // What Init has acquired so far, in the order it acquires it; ReleaseAll
  // gives back exactly that, in the reverse order.
  enum class Stage { kNothing, kComments, kFile, kCodec, kEncoder };

  // Init's acquisitions, one stage after another; stops at the first that
  // fails and leaves the release to Init.
  InitResult AcquireInStages(const platform::SystemPath& path, const TrackInfo& track,
                             const presets::OutputPreset& preset);
  bool WriteHeaderPages();
  // Takes the frames of WriteBuffer, a block at a time.
  void TakeFrames(std::int32_t frameCount, const unsigned char* frames);

  // Turns every block the encoder can finish into packets and writes each
  // page that becomes complete, until no block is left or the end-of-stream
  // page has been written. A page that cannot be written is counted in
  // lostPages_ and the drain goes on (see WritePage).
  void EncodeDrain();
  // Takes every packet waiting in bitrate management into the Ogg stream,
  // writing pages as they complete.
  void TakeManagedPackets();
  void WriteCompletePages();
  // Writes page_ through the PageWriter; a page that cannot be written is
  // counted in lostPages_ (the PageFile has cut off what got in of it). Once
  // a page of a call is lost, the call's later pages are dropped with it,
  // so that the call leaves one hole in the file.
  bool WritePage();
  // Ends a call's writing: the next call's pages are judged by their own
  // writes.
  void EndCallPages() { callLostPage_ = false; }

  // Tells the encoder about the frames waiting in its input area and drains.
  void HandOverHeldFrames();

  // Releases what the stages acquired, the last first; the file is closed.
  // Returns false when the close failed.
  bool ReleaseAll();
  // After memory ran out: frees every block the libraries had, calls none of
  // them, and closes the file (its whole pages stay).
  void ReleaseWithoutLibraries();

  PageFile file_;
  ogg_stream_state oggStream_{};
  ogg_page page_{};
  ogg_packet packet_{};
  vorbis_dsp_state encoder_{};
  vorbis_block block_{};
  vorbis_info codec_{};
  vorbis_comment comments_{};
  bool endOfStreamWritten_ = false;  // the page marked as end of stream is in the file
  std::uint32_t lostPages_ = 0;      // pages of this stream that never reached the file
  bool callLostPage_ = false;        // a page of the current call was lost; its later pages are dropped
  std::int32_t heldFrames_ = 0;      // frames in the encoder's input area not yet handed over
  Stage acquired_ = Stage::kNothing;
  StreamMemory memory_;  // every block the libraries hold for this stream
};

}  // namespace tandrel::stream
