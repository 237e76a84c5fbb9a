// SPDX-License-Identifier: BSD-3-Clause
// What tandrel-host hands the plug-in, seen through a recording plug-in and
// held against an independent decoder of the same input: sox for WAV, AIFF,
// AU and FLAC, oggdec for Ogg Vorbis, the mpg123 program for MP3. At 44.1 kHz
// every sample of every channel must be the reference's (its float samples
// made 16-bit by the host's rule); after a rate conversion, the frame count
// and each channel's energy. Each case also names every note the host must
// print, and no other may appear; and the texts of the track record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "host_process.h"

namespace tandrel::test {
namespace {

using PathFn = std::function<std::string(const std::string&)>;

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// frames of a signal with a different tone on each channel (left 440 Hz,
// right 1250 Hz and quieter; a mono signal is the left one), ending on a
// level that no rounding hides, as raw 32-bit floats.
std::string SignalBytes(std::int64_t frames, int channels, int rate, double level = 0.6) {
  std::string bytes;
  for (std::int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double hz = c == 0 ? 440.0 : 1250.0;
      const double gain = c == 0 ? level : level / 2;
      const auto value = static_cast<float>(gain * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate) +
                                            (c == 0 ? 0.0 : 0.05));
      bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
  }
  return bytes;
}

// The signal written by sox as a file of type (its extension) with these
// sox encoding options, without dither.
std::string SoxFile(const PathFn& path, const std::string& name, std::int64_t frames, int channels,
                    const std::string& encoding, int rate = 44100, double level = 0.6) {
  WriteFileBytes(path("signal.f32"), SignalBytes(frames, channels, rate, level));
  Run("sox -D -t f32 -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " +
      Quoted(path("signal.f32")) + " " + encoding + " " + Quoted(path(name)));
  return path(name);
}

// A RIFF INFO list of id and text pairs (texts with their NUL).
std::string InfoList(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string payload = "INFO";
  for (const auto& [id, text] : fields) payload += Chunk(id, text + std::string(1, '\0'), false);
  return Chunk("LIST", payload, false);
}

std::string Edited(const std::string& path, const std::function<std::string(std::string)>& edit) {
  WriteFileBytes(path, edit(ReadFileBytes(path)));
  return path;
}

// A one-pixel PNG image, for the pictures that tags may hold.
std::string PngPicture(const PathFn& path) {
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
      0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05,
      0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42,
      0x60, 0x82};
  WriteFileBytes(path("cover.png"), std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
  return path("cover.png");
}

enum class Reference { kSox, kOggdec, kMpg123 };

// The reference decoder's samples of input as floats, interleaved in the
// file's own channels; *channels set to their number. oggdec and mpg123
// write a WAV file (oggdec's of 16-bit samples, mpg123's of floats), whose
// samples sox passes on unchanged.
std::vector<float> Decoded(const PathFn& path, const std::string& input, Reference reference, int* channels) {
  std::string decoded = input;
  if (reference == Reference::kOggdec) {
    decoded = path("reference.wav");
    Run("oggdec -Q -o " + Quoted(decoded) + " " + Quoted(input));
  } else if (reference == Reference::kMpg123) {
    decoded = path("reference.wav");
    Run("mpg123 -q -e f32 -w " + Quoted(decoded) + " " + Quoted(input));
  }
  // As 32-bit integers: sox's own float output is scaled by 1 / (2^24 - 1).
  Run("sox " + Quoted(decoded) + " -t s32 " + Quoted(path("reference.s32")));
  Run("soxi -c " + Quoted(decoded) + " > " + Quoted(path("channels.txt")));
  *channels = std::stoi(ReadFileBytes(path("channels.txt")));
  const std::string bytes = ReadFileBytes(path("reference.s32"));
  std::vector<float> samples(bytes.size() / sizeof(std::int32_t));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + i * sizeof value, sizeof value);
    samples[i] = static_cast<float>(value) * (1.0f / 2147483648.0f);
  }
  return samples;
}

// The host's 16-bit rule: × 32768, clipped, halves away from zero.
std::int16_t To16(float value) {
  const double scaled = std::clamp(static_cast<double>(value) * 32768.0, -32768.0, 32767.0);
  return static_cast<std::int16_t>(scaled < 0 ? std::ceil(scaled - 0.5) : std::floor(scaled + 0.5));
}

struct Recorded {
  std::vector<std::int16_t> left, right;
  std::vector<std::string> track;  // title, artist, album, track number
};

Recorded ReadRecording(const std::string& pcm) {
  Recorded recorded;
  const std::string bytes = FileExists(pcm) ? ReadFileBytes(pcm) : std::string();
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    auto at = [&](std::size_t k) {
      return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[k]) |
                                       (static_cast<unsigned char>(bytes[k + 1]) << 8));
    };
    recorded.left.push_back(at(i));
    recorded.right.push_back(at(i + 2));
  }
  std::istringstream lines(FileExists(pcm + ".track") ? ReadFileBytes(pcm + ".track") : std::string());
  for (std::string line; std::getline(lines, line);) recorded.track.push_back(line);
  return recorded;
}

// Where the host's channel differs from the reference's, or empty. halves:
// the reference gave 16-bit samples of its own, rounding exact halves to
// even where the host rounds them away from zero, so a step of one is
// accepted in a few samples (a tie falls on about one sample in 2000).
std::string Mismatch(const char* label, const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& want,
                     bool halves) {
  if (got.size() != want.size()) {
    return std::string(label) + ": " + std::to_string(got.size()) + " frames, the reference has " +
           std::to_string(want.size());
  }
  std::size_t differing = 0, first = 0, steps = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (halves && std::abs(got[i] - want[i]) == 1) {
      ++steps;
    } else if (got[i] != want[i] && differing++ == 0) {
      first = i;
    }
  }
  if (steps > got.size() / 500) return std::string(label) + ": " + std::to_string(steps) + " samples one step off";
  if (differing == 0) return {};
  return std::string(label) + ": " + std::to_string(differing) + " samples differ, the first at frame " +
         std::to_string(first) + " (" + std::to_string(got[first]) + " for " + std::to_string(want[first]) + ")";
}

double Energy(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  for (const std::int16_t s : samples) sum += static_cast<double>(s) * s;
  return samples.empty() ? 0 : sum / static_cast<double>(samples.size()) / (32768.0 * 32768.0);
}

// The lines of text that begin with "note: ", without it.
std::vector<std::string> Notes(const std::string& text) {
  std::vector<std::string> notes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("note: ", 0) == 0) notes.push_back(line.substr(6));
  }
  return notes;
}

struct SamplesCase {
  std::string name;
  // Writes the input into the test's directory and returns its path.
  std::function<std::string(const PathFn&)> make;
  Reference reference;
  bool throughPipe = false;
  // Every note, as a regular expression for the whole line; NAME stands for
  // how the host names the input ('in.wav', or standard input).
  std::vector<std::string> notes;
  // Title, artist, album, track number; empty: not checked.
  std::vector<std::string> track;
  int inputRate = 44100;
  // Through a pipe: the format needs seeking, so the pipe is kept in a
  // temporary file first; every other pipe is read as it arrives, with no
  // temporary directory to keep it in.
  bool spooled = false;
};

std::ostream& operator<<(std::ostream& out, const SamplesCase& c) { return out << c.name; }

class HostSamples : public CliTest, public ::testing::WithParamInterface<SamplesCase> {};

std::string Escaped(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

TEST_P(HostSamples, HandsThePlugInTheReferenceSamplesAndNotes) {
  const SamplesCase& c = GetParam();
  const PathFn path = [this](const std::string& name) { return Path(name); };
  const std::string input = c.make(path);
  const std::string pcm = Path("recorded.pcm");
  HostSetup setup;
  setup.environment.emplace_back("TANDREL_RECORDED_PCM", pcm);
  std::string shown = "'" + input + "'";
  // The plug-in's comments only: the notes then name every tag it cannot
  // carry (the output's own comments are held against the input's in
  // cli_output_tags_test.cpp).
  std::vector<std::string> args{"encode", "--plugin-tags-only", "--plugin", TANDREL_RECORDING_PLUGIN_PATH};
  if (c.throughPipe) {
    setup.stdinFile = input;
    if (!c.spooled) setup.temporaryDirectory = Path("no-such-directory");
    shown = "standard input";
    args.push_back("-");
  } else {
    args.push_back(input);
  }
  args.push_back(Path("out.ogg"));
  const HostRun run = RunHost(args, setup);
  ASSERT_EQ(run.exitStatus, 0) << run.err;

  std::vector<std::string> expected = c.notes;
  if (c.inputRate != 44100) {
    expected.insert(expected.begin(), "NAME is at " + std::to_string(c.inputRate) +
                                          " Hz; converting it to 44100 Hz with libsoxr \\(high quality\\)\\.");
  }
  const std::vector<std::string> notes = Notes(run.err);
  ASSERT_EQ(notes.size(), expected.size()) << run.err;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::string pattern = std::regex_replace(expected[i], std::regex("NAME"), Escaped(shown));
    EXPECT_TRUE(std::regex_match(notes[i], std::regex(pattern))) << notes[i] << "\nis not\n" << pattern;
  }

  int channels = 0;
  const std::vector<float> reference = Decoded(path, input, c.reference, &channels);
  ASSERT_TRUE(channels == 1 || channels == 2);
  std::vector<std::int16_t> left, right;
  for (std::size_t i = 0; i + static_cast<std::size_t>(channels) <= reference.size(); i += static_cast<std::size_t>(channels)) {
    left.push_back(To16(reference[i]));
    right.push_back(To16(reference[i + static_cast<std::size_t>(channels) - 1]));
  }
  const Recorded recorded = ReadRecording(pcm);
  if (c.inputRate == 44100) {
    const bool halves = c.reference == Reference::kOggdec;
    EXPECT_EQ(Mismatch("left", recorded.left, left, halves), "");
    EXPECT_EQ(Mismatch("right", recorded.right, right, halves), "");
  } else {
    const auto frames = static_cast<double>(left.size()) * 44100.0 / c.inputRate;
    EXPECT_NEAR(static_cast<double>(recorded.left.size()), frames, 1.0);
    EXPECT_NEAR(Energy(recorded.left), Energy(left), Energy(left) * 0.01);
    EXPECT_NEAR(Energy(recorded.right), Energy(right), Energy(right) * 0.01);
  }
  if (!c.track.empty()) {
    EXPECT_EQ(recorded.track, c.track);
  }
}

constexpr std::int64_t kOdd = 44101;  // frames: an odd data size in mono at 8 and 24 bits

std::string Lame(const PathFn& path, const std::string& wav, const std::string& options) {
  Run("lame --quiet " + options + " " + Quoted(wav) + " " + Quoted(path("in.mp3")));
  return path("in.mp3");
}

std::string Oggenc(const PathFn& path, const std::string& wav, const std::string& name,
                   const std::string& options = "") {
  Run("oggenc -Q " + options + " -o " + Quoted(path(name)) + " " + Quoted(wav));
  return path(name);
}

const std::string kUncarried = " cannot be carried: the plug-in writes only title, artist, album and track number\\.";

SamplesCase Case(const char* name, std::function<std::string(const PathFn&)> make, Reference reference,
                 bool throughPipe = false, std::vector<std::string> notes = {}, std::vector<std::string> track = {},
                 int inputRate = 44100) {
  return SamplesCase{name, std::move(make), reference, throughPipe, std::move(notes), std::move(track), inputRate};
}

// c read from a pipe, with the notes and track record it gives from there.
SamplesCase FromAPipe(SamplesCase c, std::vector<std::string> notes, std::vector<std::string> track,
                      bool spooled = false) {
  c.name += "_from_a_pipe";
  c.throughPipe = true;
  c.notes = std::move(notes);
  c.track = std::move(track);
  c.spooled = spooled;
  return c;
}

// sox writes a COMMENT into every FLAC file.
const std::string kSoxComment = "NAME: its tag COMMENT" + kUncarried;

const SamplesCase kMp3Id3v2Tags =
    Case("mp3_stereo_id3v2_tags",
     [](const PathFn& p) {
       return Lame(p, SoxFile(p, "s.wav", 44100, 2, "-b 16"),
                   "--id3v2-only --tt T --ta A --tl L --tn 3/12 --ty 1999 --tv TPE2=AA --ti " + Quoted(PngPicture(p)) +
                       " --pad-id3v2-size 20000");  // a tag longer than the first bytes a pipe is looked at by
     },
     Reference::kMpg123, false, {"NAME: its tags ALBUMARTIST, DATE, LENGTH, TRACKTOTAL and a picture" + kUncarried},
     {"T", "A", "L", "3"});
// Both tags: the ID3v2 one at the start gives the track's texts, from a file
// and from a pipe alike; the ID3v1 one at the end says nothing new.
const SamplesCase kMp3BothTags =
    Case("mp3_stereo_id3v2_and_id3v1",
     [](const PathFn& p) {
       return Lame(p, SoxFile(p, "s.wav", 44100, 2, "-b 16"), "--add-id3v2 --tt T2 --ta A2 --tl L2 --tn 5");
     },
     Reference::kMpg123, false, {"NAME: its tag LENGTH" + kUncarried}, {"T2", "A2", "L2", "5"});

const SamplesCase kMp3Id3v1Only =
    Case("mp3_mono_id3v1_only",
     [](const PathFn& p) {
       return Lame(p, SoxFile(p, "s.wav", 44100, 1, "-b 16"), "--id3v1-only --tt T1 --ta A1 --tl L1 --tn 4 --tg Rock");
     },
     Reference::kMpg123, false, {"NAME: its tag GENRE" + kUncarried}, {"T1", "A1", "L1", "4"});
const SamplesCase kMp3AfterJunk =
    Case("mp3_after_zeros_and_junk",
     [](const PathFn& p) {
       return Edited(Lame(p, SoxFile(p, "s.wav", 44100, 2, "-b 16"), ""),
                     [](std::string b) { return std::string(700, '\0') + "not a frame" + b; });
     },
     Reference::kMpg123);
const SamplesCase kMp3Damaged =
    Case("mp3_damaged_in_the_middle",
     [](const PathFn& p) {
       return Edited(Lame(p, SoxFile(p, "s.wav", 88200, 2, "-b 16"), "-b 128"), [](std::string b) {
         for (std::size_t i = b.size() / 2; i < b.size() / 2 + 600; ++i) b[i] = '\0';
         return b;
       });
     },
     Reference::kMpg123, false,
     {"NAME: at 0:0(0\\.9|1\\.0) the MP3 stream is damaged: [0-9]+ bytes that are not MP3 frames were skipped, and "
      "decoding went on after them\\."});

const SamplesCase kCases[] = {
    Case("wav_u8_mono_odd", [](const PathFn& p) { return SoxFile(p, "in.wav", kOdd, 1, "-b 8 -e unsigned"); },
     Reference::kSox),
    Case("wav_u8_mono_odd_from_a_pipe",
     [](const PathFn& p) { return SoxFile(p, "in.wav", kOdd, 1, "-b 8 -e unsigned"); }, Reference::kSox, true),
    Case("wav_s16_stereo", [](const PathFn& p) { return SoxFile(p, "in.wav", 30001, 2, "-b 16"); }, Reference::kSox),
    Case("wav_s24_mono_odd_list_after",
     [](const PathFn& p) {
       return Edited(SoxFile(p, "in.wav", kOdd, 1, "-b 24"), [](std::string b) {
         return WithChunk(b, InfoList({{"INAM", "Tone"}, {"IART", "Band"}, {"IGNR", "Jazz"}}), true);
       });
     },
     Reference::kSox, false, {"NAME: its tag GENRE" + kUncarried}, {"Tone", "Band", "", "1"}),
    Case("wav_s24_mono_odd_list_after_from_a_pipe",
     [](const PathFn& p) {
       return Edited(SoxFile(p, "in.wav", kOdd, 1, "-b 24"),
                     [](std::string b) { return WithChunk(b, InfoList({{"IGNR", "Jazz"}}), true); });
     },
     Reference::kSox, true),
    // More after the samples than libsndfile would read on into from a pipe,
    // and not text.
    Case("wav_u8_mono_odd_long_chunk_after_from_a_pipe",
         [](const PathFn& p) {
           return Edited(SoxFile(p, "in.wav", kOdd, 1, "-b 8 -e unsigned"), [](std::string b) {
             std::string payload(100001, '\0');
             for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
             return WithChunk(b, Chunk("zzzz", payload, false), true);
           });
         },
         Reference::kSox, true),
    // A last frame cut short (one byte of it), then a chunk: libsndfile
    // reads the whole frames, and what it leaves is passed over.
    Case("wav_s16_stereo_cut_last_frame_chunk_after_from_a_pipe",
         [](const PathFn& p) {
           return Edited(SoxFile(p, "in.wav", 20000, 2, "-b 16"), [](std::string b) {
             const std::size_t data = b.find("data");
             const std::uint32_t size = Read32(b, data + 4, false);
             b.insert(data + 8 + size, 1, '\x55');
             Put32(&b, data + 4, size + 1, false);
             Put32(&b, 4, static_cast<std::uint32_t>(b.size() - 8), false);
             return WithChunk(b, Chunk("zzzz", std::string(5000, '\x01'), false), true);
           });
         },
         Reference::kSox, true),
    Case("wav_s24_stereo_odd_chunks_before_and_after",
     [](const PathFn& p) {
       return Edited(SoxFile(p, "in.wav", kOdd, 2, "-b 24"), [](std::string b) {
         b = WithChunk(b, Chunk("junk", "abc", false), false);
         return WithChunk(b, Chunk("zzzz", "odd", false), true);
       });
     },
     Reference::kSox),
    Case("wav_s32_stereo", [](const PathFn& p) { return SoxFile(p, "in.wav", 22051, 2, "-b 32 -e signed"); },
     Reference::kSox),
    Case("wav_float_stereo_past_full_scale",
     [](const PathFn& p) { return SoxFile(p, "in.wav", 22050, 2, "-b 32 -e float", 44100, 1.3); },
     Reference::kSox, false,
     {"NAME: [0-9]+ of 44100 samples were past full scale and were clipped to 16 bits \\(lower the level of the "
      "input to avoid it\\)\\."}),
    Case("aiff_s16_mono_odd_name_after",
     [](const PathFn& p) {
       return Edited(SoxFile(p, "in.aiff", kOdd, 1, "-b 16"),
                     [](std::string b) { return WithChunk(b, Chunk("NAME", "A name", true), true); });
     },
     Reference::kSox, false, {}, {"A name", "", "", "1"}),
    Case("aiff_s8_mono_odd_comment_before_name_after",
     [](const PathFn& p) {
       return Edited(SoxFile(p, "in.aiff", kOdd, 1, "-b 8"), [](std::string b) {
         return WithChunk(WithChunk(b, Chunk("ANNO", "notes", true), false), Chunk("NAME", "After", true), true);
       });
     },
     Reference::kSox, false, {"NAME: its tag COMMENT" + kUncarried}, {"After", "", "", "1"}),
    Case("aiff_s24_stereo", [](const PathFn& p) { return SoxFile(p, "in.aiff", 20001, 2, "-b 24"); },
     Reference::kSox),
    Case("au_s16_stereo", [](const PathFn& p) { return SoxFile(p, "in.au", 20001, 2, "-b 16"); }, Reference::kSox),
    Case("au_s16_stereo_from_a_pipe", [](const PathFn& p) { return SoxFile(p, "in.au", 20001, 2, "-b 16"); },
     Reference::kSox, true),
    Case("flac_s24_mono", [](const PathFn& p) { return SoxFile(p, "in.flac", 30001, 1, "-b 24"); }, Reference::kSox,
         false, {kSoxComment}),
    FromAPipe(Case("flac_s16_stereo", [](const PathFn& p) { return SoxFile(p, "in.flac", 30001, 2, "-b 16"); },
                   Reference::kSox),
              {kSoxComment}, {}, true),
    Case("flac_tags_picture_and_second_values",
     [](const PathFn& p) {
       const std::string flac = SoxFile(p, "in.flac", 20000, 2, "-b 16");
       Run("metaflac --set-tag=TITLE=T --set-tag=ARTIST=A1 --set-tag=ARTIST=A2 --set-tag=ARTIST=A3 --set-tag=ALBUM=L "
           "--set-tag=TRACKNUMBER=3/12 --set-tag=ALBUMARTIST=AA --set-tag=DISCNUMBER=2 --import-picture-from=" +
           Quoted(PngPicture(p)) + " " + Quoted(flac));
       return flac;
     },
     Reference::kSox, false, {"NAME: its tags ALBUMARTIST, a second ARTIST, COMMENT, DISCNUMBER, TRACKTOTAL and a picture" + kUncarried},
     {"T", "A1", "L", "3"}),
    Case("wav_48k_stereo_converted", [](const PathFn& p) { return SoxFile(p, "in.wav", 48000, 2, "-b 16", 48000); },
     Reference::kSox, false, {}, {}, 48000),
    Case("ogg_vorbis_stereo",
     [](const PathFn& p) { return Oggenc(p, SoxFile(p, "s.wav", 30001, 2, "-b 16"), "in.ogg", "-t T -c ALBUMARTIST=X"); },
     Reference::kOggdec, false, {"NAME: its tag ALBUMARTIST" + kUncarried}, {"T", "", "", "1"}),
    Case("ogg_vorbis_mono_from_a_pipe",
     [](const PathFn& p) { return Oggenc(p, SoxFile(p, "s.wav", 30001, 1, "-b 16"), "in.ogg", "-t Piped"); },
     Reference::kOggdec, true, {}, {"Piped", "", "", "1"}),
    Case("ogg_vorbis_chain",
     [](const PathFn& p) {
       const std::string a = ReadFileBytes(Oggenc(p, SoxFile(p, "a.wav", 88201, 2, "-b 16"), "a.ogg"));
       const std::string b = ReadFileBytes(Oggenc(p, SoxFile(p, "b.wav", 66151, 2, "-b 16", 44100, 0.3), "b.ogg"));
       WriteFileBytes(p("in.ogg"), a + b);
       return p("in.ogg");
     },
     Reference::kOggdec, false,
     {"NAME: it is a chain of 2 Ogg Vorbis streams; all of them were encoded, one after the other, as one "
      "track\\."}),
    kMp3Id3v2Tags,
    FromAPipe(kMp3Id3v2Tags, kMp3Id3v2Tags.notes, kMp3Id3v2Tags.track),
    kMp3BothTags,
    FromAPipe(kMp3BothTags, kMp3BothTags.notes, kMp3BothTags.track),
    kMp3Id3v1Only,
    // An ID3v1 tag is the last 128 bytes: without an ID3v2 tag at its start
    // the pipe is kept in a file first, so its tags still come first.
    FromAPipe(kMp3Id3v1Only, kMp3Id3v1Only.notes, kMp3Id3v1Only.track, true),
    kMp3AfterJunk,
    // Only trying libsndfile first, then libmpg123, tells junk before MP3
    // frames from another format: that needs the bytes again.
    FromAPipe(kMp3AfterJunk, {}, {}, true),
    kMp3Damaged,
    FromAPipe(kMp3Damaged, kMp3Damaged.notes, {}, true),
};

// Samples that are not numbers reach the plug-in as silence, exactly where
// they stood; every other sample as it is.
TEST_F(CliTest, NotANumberReachesThePlugInAsSilenceInItsPlace) {
  std::vector<float> samples(2 * 4410);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>((i % 2 == 0 ? 0.5 : -0.25) * std::sin(0.01 * static_cast<double>(i / 2)));
  }
  const std::vector<std::size_t> notNumbers = {10, 11, 3001, 8000};
  for (const std::size_t at : notNumbers) samples[at] = std::nanf("");
  samples[5000] = std::numeric_limits<float>::infinity();
  WriteSamples(Path("nan.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples);
  HostSetup setup;
  setup.environment.emplace_back("TANDREL_RECORDED_PCM", Path("recorded.pcm"));
  const HostRun run = RunHost({"encode", "--plugin", TANDREL_RECORDING_PLUGIN_PATH, Path("nan.wav"), Path("out.ogg")}, setup);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(Notes(run.err), std::vector<std::string>{"'" + Path("nan.wav") +
                                                     "': 5 samples were not numbers (NaN) or infinite; they were "
                                                     "encoded as silence."});
  const Recorded recorded = ReadRecording(Path("recorded.pcm"));
  ASSERT_EQ(recorded.left.size(), samples.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::int16_t got = i % 2 == 0 ? recorded.left[i / 2] : recorded.right[i / 2];
    const bool silenced = !std::isfinite(samples[i]);
    ASSERT_EQ(got, silenced ? 0 : To16(samples[i])) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostSamples, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SamplesCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tandrel::test
