/* SPDX-License-Identifier: BSD-3-Clause */
// Input files for the host, written with libsndfile: a few seconds of tones
// and noise in a chosen container, rate and channel count, with tags.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tandrel::test {

struct AudioSpec {
  int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  int sampleRate = 44100;
  int channels = 2;
  std::int64_t frames = 44100;
  std::uint32_t seed = 1;
  std::string title;  // tags; written only when not empty
  std::string artist;
  std::string album;
  std::string trackNumber;
  std::string date;  // tags the plug-in has no field for
  std::string genre;
};

// Writes the file; throws when libsndfile refuses.
void WriteAudio(const std::string& path, const AudioSpec& spec);

// Writes a FLAC file as a program that streams it out does: through a pipe,
// so that its header cannot be given the length (libsndfile reports
// SF_COUNT_MAX frames for it).
void WriteStreamedFlac(const std::string& path, const AudioSpec& spec);

// Writes exactly these interleaved stereo samples at 44100 Hz (or rate), unscaled.
void WriteSamples(const std::string& path, int format, const std::vector<float>& samples, int rate = 44100);

// The bytes of a 16-bit WAV file (a 44-byte header, then the samples) or of
// an AU file (a 24-byte header) of frames frames of a tone, as a test edits
// them: the data size field is at kWavDataSizeAt and kAuDataSizeAt.
constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::size_t kWavDataSizeAt = 40;
constexpr std::size_t kAuHeaderBytes = 24;
constexpr std::size_t kAuDataSizeAt = 8;
// A PNG image of 2 x 2 pixels, for cover art.
std::string TinyPng();

std::string PcmWavBytes(std::int64_t frames, int rate = 44100, int channels = 2);
std::string PcmAuBytes(std::int64_t frames, int rate = 44100, int channels = 2);

// Puts value into bytes at offset, little-endian or big-endian.
void Put32(std::string* bytes, std::size_t offset, std::uint32_t value, bool bigEndian);

// The 32-bit value at offset, little-endian or big-endian.
std::uint32_t Read32(const std::string& bytes, std::size_t offset, bool bigEndian);

// A chunk as RIFF and IFF write it: name, size, payload, a pad byte after an
// odd payload (big: IFF's big-endian size).
std::string Chunk(const std::string& name, const std::string& payload, bool big);

// A WAV or AIFF file with chunk put before its samples' chunk, or after it
// (then the samples' chunk gets its pad byte if it lacks one).
std::string WithChunk(const std::string& file, const std::string& chunk, bool after);

// The Ogg file bytes with one byte flipped in the middle of its page number
// page (from 0; -1: the last one), so that the page's checksum fails.
std::string WithDamagedOggPage(std::string bytes, long page);

// The Ogg file bytes with the granule position of each page (by its index,
// from 0) replaced by moved(index, position), and its checksum set anew.
std::string WithOggPositions(std::string bytes,
                             const std::function<std::int64_t(std::size_t, std::int64_t)>& moved);
// oggdec's frames of an Ogg Vorbis file, decoded to raw (16-bit stereo: 4
// bytes a frame); -1 when oggdec refuses it.
long long OggdecFrames(const std::string& ogg, const std::string& raw);

}  // namespace tandrel::test
