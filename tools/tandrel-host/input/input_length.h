/* SPDX-License-Identifier: BSD-3-Clause */
// What a container's header says about the length of its audio. libsndfile
// trims the length of a WAV, AIFF or AU file to the bytes that are there,
// stops at the length the header gives, and gives a cut Ogg file no length
// at all; these read the container's own header (or its last page), so that
// a truncated file is recognised as one and a header that gives too little
// can be read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandrel::host {

// The first bytes of a file, enough for every header looked at here.
constexpr std::size_t kHeadBytes = 1 << 16;

// Up to kHeadBytes from the start of the seekable file fd.
std::string ReadHead(int fd);

// The data chunk of a WAV (RIFF), AIFF (IFF) or AU file.
struct DataChunk {
  bool found = false;
  bool bigEndian = false;
  bool au = false;          // AU: nothing but samples follows the header
  uint64_t sizeAt = 0;      // where the 32-bit size field is
  uint64_t offset = 0;      // of the first sample byte
  uint64_t size = 0;        // as declared (AIFF: without the SSND chunk's own 8 bytes)
  bool sizeUnset = false;   // 0xFFFFFFFF, written by programs that stream without seeking
  bool sizeZero = false;    // 0: a header written before the length was known
  // At or above kPlaceholderSize: what programs writing to a pipe put where
  // the length is not known yet (lame 0x7FFFFFFF, sox 0x7FFFF000 in WAV and
  // 0x7F000008 in AIFF); a placeholder only where it reaches past the end.
  bool sizePlaceholder = false;
  uint32_t sizeField = 0;   // the size field as written
};

constexpr uint32_t kPlaceholderSize = 0x7F000000u;

// The data chunk, when head starts a WAV, AIFF or AU header that reaches it.
DataChunk FindDataChunk(const std::string& head);

// The frame count that the COMM chunk of the AIFF header head states, which
// its SSND chunk's size may contradict; -1 when head has none.
int64_t AiffStatedFrames(const std::string& head);

// True when bytes starts with four printable characters, as the name of a
// RIFF/IFF chunk does.
bool IsChunkName(const std::string& bytes);

// True when the bytes at offset in the seekable file fd begin a RIFF/IFF
// chunk (four printable characters and a size that fits the file), as the
// chunks that may follow the samples do.
bool ChunkStartsAt(int fd, uint64_t offset, uint64_t fileSize, bool bigEndian);

// The total of a FLAC file's STREAMINFO block, which libsndfile takes as the
// end of the audio even when more follows; 0 there means "not known".
struct FlacTotal {
  bool found = false;
  uint64_t samples = 0;     // per channel, as the header gives them
  uint64_t fieldAt = 0;     // the byte whose low four bits start the 36-bit field
};

// The STREAMINFO total, when head starts a native FLAC file.
FlacTotal FindFlacTotal(const std::string& head);

// True when head begins an Ogg stream whose first packet is a Vorbis header.
bool IsOggVorbis(const std::string& head);

// True when head begins an Ogg stream whose first packet is a FLAC header.
bool IsOggFlac(const std::string& head);

// For a seekable Ogg file: the streams in it one after the other (a chain
// has more than one; streams that begin together count once). Stops at the
// first byte that is not a page.
int OggLinkCount(int fd);

// For a seekable Ogg file: true when its last page is complete, intact (its
// checksum is right) and marks the end of the stream, as every finished Ogg
// file's does.
bool OggFileEndsCleanly(int fd);

// For a seekable Ogg file: the granule position of its last page (for Vorbis,
// the frames of the stream, of its last link in a chain), or -1 (also when
// that page is damaged).
int64_t OggLastGranule(int fd);

}  // namespace tandrel::host
