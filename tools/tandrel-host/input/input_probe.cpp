// SPDX-License-Identifier: BSD-3-Clause
#include "input/input_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "common/owned_descriptor.h"
#include "input/input_length.h"

namespace tandrel::host {
namespace {

// Takes a rate and a frame count from the header of a regular file without decoding it. ProbeInput
// checks the path, opens it and passes the first bytes to ProbeHeader, which tells the container
// by its leading marks and fills in the caller's InputProbe. What cannot be learned keeps its
// default, so a failed step still gives a usable result. The byte readers index the head
// unchecked, so its size has to be tested before they are called.
uint32_t Byte(const std::string& b, std::size_t at) { return static_cast<unsigned char>(b[at]); }

uint32_t Little(const std::string& b, std::size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | Byte(b, at + static_cast<std::size_t>(i));
  return value;
}

uint32_t Big(const std::string& b, std::size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | Byte(b, at + static_cast<std::size_t>(i));
  return value;
}

bool Mark(const std::string& b, std::size_t at, const char* mark) {
  const std::size_t length = std::strlen(mark);
  return b.size() >= at + length && b.compare(at, length, mark) == 0;
}

// The chunk named mark of a RIFF (little-endian) or IFF file: where its
// payload starts and how long it is; false when head does not reach it.
bool FindChunk(const std::string& head, const char* mark, bool big, std::size_t* at, uint32_t* size) {
  // The first chunk follows 12 bytes of mark, size and form type. The condition keeps only the
  // 8-byte chunk header inside head; the payload may reach past it, so callers check that
  // themselves.
  for (std::size_t here = 12; here + 8 <= head.size();) {
    const uint32_t length = big ? Big(head, here + 4, 4) : Little(head, here + 4, 4);
    if (Mark(head, here, mark)) {
      *at = here + 8;
      *size = length;
      return true;
    }
    // An odd payload is followed by a pad byte: a chunk at 12 with length 5 puts the next at 12 +
    // 8 + 5 + 1 = 26. The sum is 64-bit so that a length near 0xFFFFFFFF does not wrap.
    here += 8 + uint64_t{length} + (length & 1u);
  }
  return false;
}

// An 80-bit IEEE extended number, as AIFF gives its rate.
double Extended(const std::string& b, std::size_t at) {
  // The mantissa is read as a 64-bit integer whose top bit stands for 1, hence the 63 beside the
  // bias. For 44100 the field 0x400E gives 15 - 63 = -48, which undoes the 48-bit shift of 0xAC44.
  const int exponent = static_cast<int>(Big(b, at, 2) & 0x7FFFu) - 16383 - 63;
  const double mantissa = static_cast<double>((uint64_t{Big(b, at + 2, 4)} << 32) | Big(b, at + 6, 4));
  return std::ldexp(mantissa, exponent);
}

void ProbeHeader(const std::string& head, int fd, InputProbe* probe) {
  std::size_t at = 0;
  uint32_t size = 0;
  const DataChunk data = FindDataChunk(head);
  if (Mark(head, 0, "RIFF") && Mark(head, 8, "WAVE")) {
    if (!FindChunk(head, "fmt ", false, &at, &size) || size < 16 || at + 16 > head.size()) return;
    probe->rate = static_cast<int>(Little(head, at + 4, 4));
    const uint32_t block = Little(head, at + 12, 2);
    if (data.found && !data.sizeUnset && !data.sizeZero && block > 0) probe->frames = data.size / block;
  } else if (Mark(head, 0, "FORM") && (Mark(head, 8, "AIFF") || Mark(head, 8, "AIFC"))) {
    if (!FindChunk(head, "COMM", true, &at, &size) || size < 18 || at + 18 > head.size()) return;
    probe->frames = Big(head, at + 2, 4);
    probe->rate = static_cast<int>(std::lround(Extended(head, at + 8)));
  } else if (Mark(head, 0, ".snd") && head.size() >= 24) {
    static const int kBytesPerSample[] = {0, 1, 1, 2, 3, 4, 4, 8};  // by encoding 0-7
    const uint32_t encoding = Big(head, 12, 4), channels = Big(head, 20, 4);
    probe->rate = static_cast<int>(Big(head, 16, 4));
    const int width = encoding < 8 ? kBytesPerSample[encoding] : 0;
    if (width > 0 && channels > 0 && !data.sizeUnset) probe->frames = data.size / (width * channels);
  } else if (Mark(head, 0, "fLaC") && head.size() >= 8 + 18) {
    // STREAMINFO: the rate in the 20 bits from byte 10 of the block, then
    // channels and width, then the 36-bit total.
    probe->rate = static_cast<int>(Big(head, 8 + 10, 3) >> 4);
    const FlacTotal total = FindFlacTotal(head);
    if (total.found && total.samples > 0) probe->frames = static_cast<int64_t>(total.samples);
  } else if (IsOggVorbis(head) && head.size() >= 28 + Byte(head, 26) + 16) {
    // Byte 26 counts the segment table's one-byte entries after the 27 fixed bytes, so with one
    // segment the packet starts at 28.
    const std::size_t packet = 27 + Byte(head, 26);
    probe->rate = static_cast<int>(Little(head, packet + 12, 4));
    probe->frames = OggLastGranule(fd);
  }
  if (probe->rate <= 0) probe->frames = kUnknownFrames;
}

}  // namespace

InputProbe ProbeInput(const std::string& path) {
  InputProbe probe;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return probe;
  probe.exists = true;
  if (!S_ISREG(info.st_mode)) return probe;
  probe.regularFile = true;
  // Should a FIFO have taken the file's place since stat, O_NONBLOCK lets open return instead of
  // waiting for a writer.
  const OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return probe;
  struct stat opened {};
  // The path may have been replaced by something else in between.
  if (::fstat(file.Get(), &opened) == 0 && S_ISREG(opened.st_mode)) {
    ProbeHeader(ReadHead(file.Get()), file.Get(), &probe);
  }
  return probe;
}

}  // namespace tandrel::host
