// SPDX-License-Identifier: BSD-3-Clause
#include "audio_fixtures.h"

#include "support/temp_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tandrel::test {
namespace {

// Two pi, which turns a frequency in Hz times seconds into the radians std::sin takes.
constexpr double kTwoPi = 6.283185307179586;

// Tags have to be set before the first samples are written, because formats such as FLAC keep them
// ahead of the audio. An empty text leaves the tag out altogether.
void SetTag(SNDFILE* file, int type, const std::string& text) {
  if (!text.empty() && sf_set_string(file, type, text.c_str()) != SF_ERR_NO_ERROR) {
    throw std::runtime_error(std::string("cannot write a tag: ") + sf_strerror(file));
  }
}

// Writes the tags and the sound an AudioSpec describes to file, and closes it.
void WriteAudioTo(SNDFILE* file, const std::string& path, const AudioSpec& spec) {
  SetTag(file, SF_STR_TITLE, spec.title);
  SetTag(file, SF_STR_ARTIST, spec.artist);
  SetTag(file, SF_STR_ALBUM, spec.album);
  SetTag(file, SF_STR_TRACKNUMBER, spec.trackNumber);
  SetTag(file, SF_STR_DATE, spec.date);
  SetTag(file, SF_STR_GENRE, spec.genre);

  constexpr std::int64_t kChunk = 4096;
  std::vector<float> samples(static_cast<std::size_t>(kChunk * spec.channels));
  // The seed alone decides the noise, so equal specs give equal samples. The odd multiplier,
  // wrapping at 32 bits, gives different seeds different starting values, and the added 1 keeps
  // seed 0 from starting at 0.
  std::uint32_t noise = spec.seed * 2654435761u + 1u;
  // Between 110 and 770 Hz: seed 1 gives 220 Hz, while seed 7 comes round to 110 Hz as seed 0
  // does, and then differs only in its noise.
  const double base = 110.0 * (1.0 + spec.seed % 7);
  for (std::int64_t done = 0; done < spec.frames; done += kChunk) {
    // The last block may be short: 44100 frames are ten blocks of 4096 and one of 3140.
    const std::int64_t count = std::min(kChunk, spec.frames - done);
    for (std::int64_t i = 0; i < count; ++i) {
      // Time counts from the start of the file, not of the block, so the tones run on without a
      // jump where blocks meet.
      const double t = static_cast<double>(done + i) / spec.sampleRate;
      for (int c = 0; c < spec.channels; ++c) {
        noise = noise * 1664525u + 1013904223u;
        // The upper 24 bits of the generator, scaled to 0 up to 1, then centred: noise within
        // 0.025 of zero.
        const double hiss = (static_cast<double>(noise >> 8) / (1u << 24) - 0.5) * 0.05;
        // Each channel has its own multiple of the base frequency, so swapped or mixed channels
        // can be told apart. The second tone is common to all of them.
        const double tone = std::sin(kTwoPi * base * (c + 1) * t) + 0.5 * std::sin(kTwoPi * base * 2.5 * t);
        // The peak stays below 0.3 * 1.5 + 0.025 = 0.475, well under full scale, so integer
        // formats do not clip.
        samples[static_cast<std::size_t>(i * spec.channels + c)] = static_cast<float>(0.3 * tone + hiss);
      }
    }
    if (sf_writef_float(file, samples.data(), count) != count) {
      sf_close(file);
      throw std::runtime_error("cannot write " + path);
    }
  }
  sf_close(file);
}

}  // namespace

void WriteAudio(const std::string& path, const AudioSpec& spec) {
  SF_INFO info{};
  info.samplerate = spec.sampleRate;
  info.channels = spec.channels;
  info.format = spec.format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // With no handle to ask, sf_strerror(nullptr) gives the error of the failed open.
  if (file == nullptr) throw std::runtime_error("cannot create " + path + ": " + sf_strerror(nullptr));
  WriteAudioTo(file, path, spec);
}

void WriteStreamedFlac(const std::string& path, const AudioSpec& spec) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  // The reader must run before the encoder starts: a pipe holds only a limited amount, and a write
  // to a full one blocks until something is read.
  std::thread collector([&] {
    std::ofstream out(path, std::ios::binary);
    char buffer[1 << 16];
    // Ends when read returns 0, which happens only once the pipe's write end is closed.
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) out.write(buffer, got);
    close(ends[0]);
  });
  SF_INFO info{};
  info.samplerate = spec.sampleRate;
  info.channels = spec.channels;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  // SF_TRUE hands the write end to libsndfile, so the sf_close in WriteAudioTo closes it too and
  // thereby ends the collector's loop.
  SNDFILE* file = sf_open_fd(ends[1], SFM_WRITE, &info, SF_TRUE);
  if (file == nullptr) {
    close(ends[1]);
    collector.join();
    throw std::runtime_error("cannot stream " + path + ": " + sf_strerror(nullptr));
  }
  WriteAudioTo(file, path, spec);
  // Only after the join has the collector written everything and closed the output file.
  collector.join();
}

void WriteSamples(const std::string& path, int format, const std::vector<float>& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot create " + path + ": " + sf_strerror(nullptr));
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  // With clipping off, libsndfile does not limit samples beyond full scale, which a float format
  // can then hold as they are.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
  // Two samples make a frame; an odd one at the end is left out.
  const sf_count_t frames = static_cast<sf_count_t>(samples.size() / 2);
  const sf_count_t wrote = sf_writef_float(file, samples.data(), frames);
  sf_close(file);
  if (wrote != frames) throw std::runtime_error("cannot write " + path);
}

// Overwrites four bytes that must already exist; the string does not grow. 0x01020304 becomes 01
// 02 03 04 big-endian and 04 03 02 01 little-endian.
void Put32(std::string* bytes, std::size_t offset, std::uint32_t value, bool bigEndian) {
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t shift = bigEndian ? 24 - 8 * i : 8 * i;
    (*bytes)[offset + i] = static_cast<char>((value >> shift) & 0xFFu);
  }
}

std::uint32_t Read32(const std::string& b, std::size_t at, bool big) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    // By way of unsigned char, as a plain char of 0x80 or more may be negative and would fill the
    // upper bits with ones.
    const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]));
    v |= big ? byte << (24 - 8 * i) : byte << (8 * i);
  }
  return v;
}

// The name must have four characters, since the size goes to offset 4. The size leaves out the pad
// byte: a payload of 3 bytes is recorded as 3 but makes a chunk of 12.
std::string Chunk(const std::string& name, const std::string& payload, bool big) {
  std::string chunk = name + std::string(4, '\0') + payload;
  Put32(&chunk, 4, static_cast<std::uint32_t>(payload.size()), big);
  if (payload.size() % 2 == 1) chunk += '\0';
  return chunk;
}

std::string WithChunk(const std::string& file, const std::string& chunk, bool after) {
  const bool big = file.compare(0, 4, "FORM") == 0;
  const char* samples = big ? "SSND" : "data";
  // The first chunk follows the 12 bytes of container name, size and form type. The search steps
  // over each chunk's 8-byte header, payload and pad byte, and relies on the file having a
  // samples' chunk.
  std::size_t at = 12;
  while (file.compare(at, 4, samples) != 0) at += 8 + Read32(file, at + 4, big) + (Read32(file, at + 4, big) & 1u);
  std::string out;
  if (after) {
    const std::uint32_t size = Read32(file, at + 4, big);
    const std::size_t end = at + 8 + size;
    // A pad byte is written for an odd size and one already there is skipped, so there is exactly
    // one either way. For a chunk at 36 of size 5, the payload ends at 49 and the rest is taken
    // from 50, or from the file's end if that comes first.
    out = file.substr(0, end) + ((size & 1u) != 0 ? std::string(1, '\0') : std::string()) + chunk +
          file.substr(std::min(file.size(), end + (size & 1u)));
  } else {
    out = file.substr(0, at) + chunk + file.substr(at);
  }
  // The container's size field counts everything after its own first 8 bytes, so it has to grow
  // with the inserted chunk.
  Put32(&out, 4, static_cast<std::uint32_t>(out.size() - 8), big);
  return out;
}

namespace {

// Frames of a 16-bit tone, little-endian or big-endian.
std::string ToneBytes(std::int64_t frames, int channels, bool bigEndian) {
  std::string bytes(static_cast<std::size_t>(frames * channels * 2), '\0');
  for (std::int64_t i = 0; i < frames * channels; ++i) {
    // The integer division gives the frame's number, so all channels of a frame carry the same
    // value.
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(9000.0 * std::sin(0.03 * static_cast<double>(i / channels))));
    bytes[static_cast<std::size_t>(2 * i)] = static_cast<char>(bigEndian ? sample >> 8 : sample & 0xFFu);
    bytes[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>(bigEndian ? sample & 0xFFu : sample >> 8);
  }
  return bytes;
}

}  // namespace

std::string TinyPng() {
  // The length is given because the data contains zero bytes, at the first of which a plain C
  // string would end.
  return std::string(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02"
      "\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xc0\x00\xc2\x60\xe2"
      "\x3f\x00\x1d\xf1\x03\xfd\xf5\xe9\x65\x8a\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      74);
}

std::string PcmWavBytes(std::int64_t frames, int rate, int channels) {
  const std::string samples = ToneBytes(frames, channels, false);
  std::string header = std::string("RIFF") + std::string(4, '\0') + "WAVEfmt " + std::string(4, '\0') +
                       std::string(16, '\0') + "data" + std::string(4, '\0');
  // 36 is the 44-byte header less the 8 bytes that the RIFF size does not count.
  Put32(&header, 4, static_cast<std::uint32_t>(36 + samples.size()), false);
  Put32(&header, 16, 16, false);
  const auto blockAlign = static_cast<std::uint32_t>(2 * channels);
  // Two 16-bit fields written as one 32-bit value, the first in the low half: stereo gives
  // 0x00020001, stored as 01 00 02 00.
  Put32(&header, 20, 1u | (static_cast<std::uint32_t>(channels) << 16), false);  // PCM, channels
  Put32(&header, 24, static_cast<std::uint32_t>(rate), false);
  Put32(&header, 28, static_cast<std::uint32_t>(rate) * blockAlign, false);
  Put32(&header, 32, blockAlign | (16u << 16), false);  // block align, bits per sample
  Put32(&header, kWavDataSizeAt, static_cast<std::uint32_t>(samples.size()), false);
  return header + samples;
}

std::string PcmAuBytes(std::int64_t frames, int rate, int channels) {
  const std::string samples = ToneBytes(frames, channels, true);
  std::string header = std::string(".snd") + std::string(20, '\0');
  Put32(&header, 4, kAuHeaderBytes, true);
  Put32(&header, kAuDataSizeAt, static_cast<std::uint32_t>(samples.size()), true);
  Put32(&header, 12, 3, true);  // 16-bit linear PCM
  Put32(&header, 16, static_cast<std::uint32_t>(rate), true);
  Put32(&header, 20, static_cast<std::uint32_t>(channels), true);
  return header + samples;
}

namespace {

// Ogg's page checksum: CRC-32 of polynomial 0x04C11DB7, not reflected, from 0.
std::uint32_t OggChecksum(const std::string& page) {
  std::uint32_t crc = 0;
  for (const char byte : page) {
    crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(byte)) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

}  // namespace

std::string WithOggPositions(std::string bytes,
                             const std::function<std::int64_t(std::size_t, std::int64_t)>& moved) {
  constexpr std::size_t kGranuleAt = 6, kChecksumAt = 22;
  std::size_t index = 0;
  for (std::size_t at = 0; at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0; ++index) {
    const auto segments = static_cast<unsigned char>(bytes[at + 26]);
    std::size_t length = 27 + segments;
    // A page is its 27-byte header, its segment table and the sum of that table's entries: two
    // segments of 255 and 10 bytes make 27 + 2 + 265 = 294.
    for (std::size_t k = 0; k < segments; ++k) length += static_cast<unsigned char>(bytes[at + 27 + k]);
    std::uint64_t granule = 0;
    // The position is little-endian, so it is gathered from its highest byte down.
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | static_cast<unsigned char>(bytes[at + kGranuleAt + i]);
    const auto position = static_cast<std::uint64_t>(moved(index, static_cast<std::int64_t>(granule)));
    for (int i = 0; i < 8; ++i) bytes[at + kGranuleAt + i] = static_cast<char>((position >> (8 * i)) & 0xFFu);
    // Ogg's checksum is taken over the page with the checksum field itself zero, so the old value
    // must be cleared first.
    Put32(&bytes, at + kChecksumAt, 0, false);
    Put32(&bytes, at + kChecksumAt, OggChecksum(bytes.substr(at, length)), false);
    at += length;
  }
  return bytes;
}

std::string WithDamagedOggPage(std::string bytes, long page) {
  std::vector<std::pair<std::size_t, std::size_t>> pages;  // where each starts, and its length
  for (std::size_t at = 0; at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0;) {
    const auto segments = static_cast<unsigned char>(bytes[at + 26]);
    std::size_t length = 27 + segments;
    for (std::size_t k = 0; k < segments; ++k) length += static_cast<unsigned char>(bytes[at + 27 + k]);
    pages.emplace_back(at, length);
    at += length;
  }
  // With no pages, -1 wraps round to a huge index, but the check for an empty list comes before
  // any use of it.
  const std::size_t index = page < 0 ? pages.size() - 1 : static_cast<std::size_t>(page);
  if (pages.empty() || index >= pages.size()) throw std::runtime_error("no such Ogg page");
  // The checksum is left as it was, which is what makes the page fail. For a page at 100 of 60
  // bytes, the byte at 130 is changed.
  const std::size_t middle = pages[index].first + pages[index].second / 2;
  bytes[middle] = static_cast<char>(bytes[middle] ^ 0x01);
  return bytes;
}

long long OggdecFrames(const std::string& ogg, const std::string& raw) {
  const std::string command = "oggdec -Q -R -o '" + raw + "' '" + ogg + "'";
  // A missing oggdec also gives a nonzero status, so it too is reported as -1.
  if (std::system(command.c_str()) != 0) return -1;
  return static_cast<long long>(ReadFileBytes(raw).size() / 4);
}

}  // namespace tandrel::test
