// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target: whole streams driven by fuzz bytes, through the same
// entry points a host calls.
//
// Input layout (every field is read while bytes last; missing bytes are 0):
//   int32 LE      preset index, any value
//   uint8         track index
//   3 x text      title, album, artist: uint16 LE length, then that many bytes.
//                 The length is taken modulo (field width + 1): a length equal
//                 to the width fills the field with no NUL; shorter texts are
//                 followed by a NUL and filler bytes that must not be read.
//   operations    until the input ends; one op byte (taken modulo kOpCount):
//     0 kWriteSmall     uint8 frame count, then 4 bytes per frame of samples
//     1 kWriteLarge     uint32 LE frame count (modulo kMaxFramesPerWrite + 1),
//                       samples from the input, then from a generator
//     2 kWriteNegative  int32 LE, made negative; must be refused
//     3 kWriteEmpty     frame count 0 with no buffer
//     4 kFormatInfo     int32 LE first argument, int32 LE preset index
//     5 kClose          closes the stream now; later bytes are ignored
//
// The output file lives in a temporary directory of its own, so every write
// must succeed. Checked on every input: each call's result code; a refused
// stream leaves the handle variable untouched; a format query outside the
// catalogue leaves its record untouched; and the file decodes to exactly the
// frames pushed, with the four comments in order, each valid
// UTF-8, texts that were valid UTF-8 unchanged, and the track number.
#include <iconv.h>
#include <stdlib.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "TandrelPlugIn.h"

namespace {

constexpr int kOpCount = 6;
constexpr std::uint32_t kMaxFramesPerWrite = 1u << 15;  // keeps one input well below a second
constexpr std::uint32_t kMaxFramesPerInput = 1u << 17;  // about three seconds of audio
constexpr unsigned char kRecordMarker = 0xA5;
constexpr char kFieldFiller = '\x7F';  // after a text's NUL; never part of a comment
constexpr int kCatalogueSize = 5;

enum Op { kWriteSmall, kWriteLarge, kWriteNegative, kWriteEmpty, kFormatInfo, kClose };

std::string g_outputPath;

// Stops the run with a message that libFuzzer reports along with the input.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "stream_fuzzer: %s\n", what);
  std::abort();
}

void Expect(bool condition, const char* what) {
  if (!condition) Fail(what);
}

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return position_ >= size_; }
  std::uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
  std::uint32_t U32() { return U16() | (static_cast<std::uint32_t>(U16()) << 16); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  // Copies up to count bytes into out and returns how many were there.
  std::size_t Take(unsigned char* out, std::size_t count) {
    const std::size_t n = std::min(count, size_ - std::min(position_, size_));
    if (n > 0) std::memcpy(out, data_ + position_, n);
    position_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// The bytes of one text field as the host would lay them out.
std::string_view FillField(FuzzInput& input, char* field, std::size_t width) {
  const std::size_t length = input.U16() % (width + 1);
  std::memset(field, kFieldFiller, width);
  const std::size_t got = input.Take(reinterpret_cast<unsigned char*>(field), length);
  std::fill(field + got, field + length, 'a');
  if (length < width) field[length] = '\0';
  return std::string_view(field, ::strnlen(field, width));
}

// The oracle's own UTF-8 check, through iconv and not src/shared/text/utf8.h on
// purpose: a fault in the plug-in's rules must not hide in the check of them.
bool IsValidUtf8(std::string_view text) {
  iconv_t cd = ::iconv_open("UTF-32LE", "UTF-8");
  Expect(cd != reinterpret_cast<iconv_t>(-1), "iconv cannot convert UTF-8");
  std::vector<char> out(4 * (text.size() + 1));
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const bool ok = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  ::iconv_close(cd);
  return ok;
}

struct ExpectedTrack {
  std::string_view title;
  std::string_view artist;
  std::string_view album;
  unsigned trackNumber;
};

void CheckComment(const vorbis_comment& comments, int i, const char* tag, std::string_view source) {
  const std::string_view comment(comments.user_comments[i],
                                 static_cast<std::size_t>(comments.comment_lengths[i]));
  const std::string prefix = std::string(tag) + "=";
  Expect(comment.substr(0, prefix.size()) == prefix, "comments are not title, artist, album, tracknumber");
  const std::string_view value = comment.substr(prefix.size());
  Expect(IsValidUtf8(value), "a comment is not valid UTF-8");
  if (IsValidUtf8(source)) Expect(value == source, "a UTF-8 text did not reach its comment unchanged");
}

void CheckDecodedFile(std::int64_t framesPushed, const ExpectedTrack& track) {
  OggVorbis_File vf;
  Expect(ov_fopen(g_outputPath.c_str(), &vf) == 0, "the file of a stream closed with 0 does not open");
  const vorbis_comment* comments = ov_comment(&vf, -1);
  Expect(comments != nullptr && comments->comments == 4, "the file does not carry four comments");
  CheckComment(*comments, 0, "title", track.title);
  CheckComment(*comments, 1, "artist", track.artist);
  CheckComment(*comments, 2, "album", track.album);
  CheckComment(*comments, 3, "tracknumber", std::to_string(track.trackNumber));

  std::int64_t decoded = 0;
  float** pcm = nullptr;
  int section = 0;
  long got = 0;
  while ((got = ov_read_float(&vf, &pcm, 4096, &section)) != 0) {
    Expect(got > 0, "the file does not decode");
    decoded += got;
  }
  ov_clear(&vf);
  Expect(decoded == framesPushed, "the file does not decode to the frames pushed");
}

void QueryFormat(FuzzInput& input) {
  const std::int32_t first = input.I32();
  const std::int32_t index = input.I32();
  FormatInfo info;
  std::memset(&info, kRecordMarker, sizeof info);
  FormatInfo untouched;
  std::memcpy(&untouched, &info, sizeof info);
  const std::int32_t result = BRW_GetFormatInfo(first, index, &info);
  const bool known = index >= 0 && index < kCatalogueSize;
  Expect(result == (known ? BRW_DONE : BRW_FORMAT_UNKNOWN), "BRW_GetFormatInfo answered the wrong code");
  if (!known) Expect(std::memcmp(&info, &untouched, sizeof info) == 0, "an unknown index changed the record");
}

// Fills the rest of a buffer that the input could not fill.
void GenerateSamples(unsigned char* bytes, std::size_t count, std::uint32_t seed) {
  std::uint32_t state = seed | 1u;
  for (std::size_t i = 0; i < count; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<unsigned char>(state >> 24);
  }
}

// Runs the operations on an open stream, counting the frames pushed.
void RunOperations(FuzzInput& input, BRW_StreamHandle* handle, std::int64_t* framesPushed) {
  std::vector<unsigned char> samples;
  while (!input.Empty()) {
    const int op = input.Byte() % kOpCount;
    if (op == kClose) break;
    if (op == kFormatInfo) {
      QueryFormat(input);
      continue;
    }
    if (op == kWriteNegative) {
      const std::int32_t count = input.I32() | INT32_MIN;
      const unsigned char unread[BRW_BYTES_PER_FRAME] = {};
      Expect(BRW_WriteBuffer(handle, count, unread) == BRW_STREAM_REFUSED,
             "a negative count was not refused");
      continue;
    }
    if (op == kWriteEmpty) {
      Expect(BRW_WriteBuffer(handle, 0, nullptr) == BRW_STREAM_OK, "an empty buffer was not taken");
      continue;
    }
    std::uint32_t count = op == kWriteSmall ? input.Byte() : input.U32() % (kMaxFramesPerWrite + 1);
    count = std::min<std::uint32_t>(count, kMaxFramesPerInput - static_cast<std::uint32_t>(*framesPushed));
    samples.resize(static_cast<std::size_t>(count) * BRW_BYTES_PER_FRAME);
    const std::size_t got = input.Take(samples.data(), samples.size());
    GenerateSamples(samples.data() + got, samples.size() - got, count);
    Expect(BRW_WriteBuffer(handle, static_cast<std::int32_t>(count), samples.data()) == BRW_STREAM_OK,
           "BRW_WriteBuffer failed on a writable file");
    *framesPushed += count;
  }
}

void RemoveOutputDirectory() {
  ::unlink(g_outputPath.c_str());
  const std::size_t slash = g_outputPath.rfind('/');
  if (slash != std::string::npos) ::rmdir(g_outputPath.substr(0, slash).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tandrel-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot create a temporary directory for the output files");
  g_outputPath = pattern + "/stream.ogg";
  std::atexit(RemoveOutputDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::int32_t preset = input.I32();
  TrackInfo track;
  std::memset(&track, kRecordMarker, sizeof track);
  track.trackIndex = input.Byte();
  ExpectedTrack expected{};
  expected.title = FillField(input, track.title, sizeof track.title);
  expected.album = FillField(input, track.album, sizeof track.album);
  expected.artist = FillField(input, track.artist, sizeof track.artist);
  expected.trackNumber = track.trackIndex + 1u;

  BRW_StreamHandle untouched = reinterpret_cast<BRW_StreamHandle>(static_cast<std::uintptr_t>(0x5A5A5A5A));
  BRW_StreamHandle handle = untouched;
  const std::int32_t init = BRW_InitStream(g_outputPath.c_str(), 0, preset, 0, &track, &handle);
  if (preset < 0 || preset >= kCatalogueSize) {
    Expect(init == BRW_STREAM_REFUSED, "an unknown preset was not refused");
    Expect(handle == untouched, "a refused stream changed the handle variable");
    return 0;
  }
  Expect(init == BRW_STREAM_OK, "BRW_InitStream failed for a known preset and a writable path");
  Expect(handle != untouched && handle != nullptr, "BRW_InitStream returned 0 without a handle");

  std::int64_t framesPushed = 0;
  RunOperations(input, &handle, &framesPushed);
  Expect(BRW_CloseStream(&handle) == BRW_STREAM_OK, "BRW_CloseStream failed on a writable file");
  CheckDecodedFile(framesPushed, expected);
  return 0;
}
