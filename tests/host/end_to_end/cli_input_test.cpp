// SPDX-License-Identifier: BSD-3-Clause
// Every class of input either gives every frame it holds, counted in the
// output by libvorbisfile against what an independent decoder (or the bytes
// the test wrote) holds, or fails with a clear error and no output: headers
// that give too little or no length, files cut after the header or halfway
// through a pipe, MP3s with and without a Xing/LAME header, chained Ogg
// files, samples that are not numbers, and rates no recording has.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "failure_line.h"
#include "host_process.h"

namespace tandrel::test {
namespace {

using PathFn = std::function<std::string(const std::string&)>;

constexpr std::int64_t kSecond = 44100;
constexpr std::uint32_t kUnsetSize = 0xFFFFFFFFu;
constexpr std::int64_t kMp3FrameSamples = 1152;

// An input a case writes: the file, and whether it reaches the host through a pipe.
struct Input {
  std::string path;
  bool throughPipe = false;
};

std::string Written(const PathFn& path, const std::string& name, const std::string& bytes) {
  WriteFileBytes(path(name), bytes);
  return path(name);
}

std::string WavWithDataSize(std::int64_t frames, std::uint32_t dataSize, bool unsetRiff = false) {
  std::string bytes = PcmWavBytes(frames);
  Put32(&bytes, kWavDataSizeAt, dataSize, false);
  if (unsetRiff) Put32(&bytes, 4, kUnsetSize, false);
  return bytes;
}

// A WAV file with a LIST chunk after its samples, as programs that add tags
// after the audio write it.
std::string WavWithTagsAfterSamples(std::int64_t frames) {
  const std::string title("A title after the samples", 26);  // with its NUL: an even length
  std::string list = std::string("LIST") + std::string(4, '\0') + "INFOINAM" + std::string(4, '\0') + title;
  Put32(&list, 4, static_cast<std::uint32_t>(list.size() - 8), false);
  Put32(&list, 16, static_cast<std::uint32_t>(title.size()), false);
  std::string bytes = PcmWavBytes(frames) + list;
  Put32(&bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8), false);
  return bytes;
}

std::string AuWithDataSize(std::int64_t frames, std::uint32_t dataSize) {
  std::string bytes = PcmAuBytes(frames);
  Put32(&bytes, kAuDataSizeAt, dataSize, true);
  return bytes;
}

// A FLAC file of these frames whose STREAMINFO gives another total.
std::string FlacDeclaring(const PathFn& path, std::int64_t frames, std::uint32_t declared) {
  AudioSpec spec;
  spec.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  spec.frames = frames;
  WriteAudio(path("whole.flac"), spec);
  std::string bytes = ReadFileBytes(path("whole.flac"));
  constexpr std::size_t kTotalAt = 4 + 4 + 13;  // "fLaC", the block header, 13 bytes of STREAMINFO
  bytes[kTotalAt] = static_cast<char>(bytes[kTotalAt] & 0xF0);
  Put32(&bytes, kTotalAt + 1, declared, true);
  return bytes;
}

// A whole file's header with only the first share of its samples.
std::string Cut(std::string bytes, std::size_t header, double share) {
  bytes.resize(header + static_cast<std::size_t>(static_cast<double>(bytes.size() - header) * share) / 4 * 4);
  return bytes;
}

bool HaveLame() { return std::system("command -v lame >/dev/null 2>&1") == 0; }

void RunOrThrow(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Frames in a WAV file, as libsndfile counts them.
std::int64_t WavFrames(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path);
  sf_close(file);
  return info.frames;
}

// Five seconds of tone as an MP3 made by lame with these options, and the
// frames lame's own decoder (not libmpg123, which the host uses) gets from it.
std::string Mp3(const PathFn& path, const std::string& options, std::int64_t* decodedFrames) {
  AudioSpec spec;
  spec.frames = 5 * kSecond;
  WriteAudio(path("source.wav"), spec);
  RunOrThrow("lame --quiet " + options + " '" + path("source.wav") + "' '" + path("in.mp3") + "'");
  RunOrThrow("lame --quiet --decode '" + path("in.mp3") + "' '" + path("decoded.wav") + "'");
  *decodedFrames = WavFrames(path("decoded.wav"));
  return path("in.mp3");
}

// Three Ogg Vorbis files written one after the other into one: 2 s stereo at
// 44100 Hz, 1 s mono at 22050 Hz, 1 s stereo at 48000 Hz.
std::string OggChain(const PathFn& path) {
  struct Link {
    int rate;
    int channels;
  };
  std::string chain;
  std::uint32_t seed = 1;
  for (const Link link : {Link{44100, 2}, Link{22050, 1}, Link{48000, 2}}) {
    AudioSpec spec;
    spec.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    spec.sampleRate = link.rate;
    spec.channels = link.channels;
    spec.frames = (seed == 1 ? 2 : 1) * link.rate;
    spec.seed = seed++;
    WriteAudio(path("link.ogg"), spec);
    if (DecodeWithVorbisfile(path("link.ogg")).frames != spec.frames) throw std::runtime_error("bad link");
    chain += ReadFileBytes(path("link.ogg"));
  }
  return Written(path, "chain.ogg", chain);
}

// An input that is encoded: the frames the output must hold, give or take
// tolerance, and what the notes must say.
// An Ogg Vorbis file of frames whose positions all run shift frames ahead,
// as in a stream cut out of a longer one: it begins past position 0.
std::string VorbisBegunLater(const PathFn& p, std::int64_t frames, std::int64_t shift) {
  AudioSpec spec;
  spec.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  spec.frames = frames;
  WriteAudio(p("whole.ogg"), spec);
  const std::string bytes = ReadFileBytes(p("whole.ogg"));
  ::unlink(p("whole.ogg").c_str());
  return WithOggPositions(bytes, [shift](std::size_t, std::int64_t granule) { return granule > 0 ? granule + shift : granule; });
}

struct EncodedCase {
  const char* name;
  std::function<Input(const PathFn&, std::int64_t* frames)> make;
  std::vector<std::string> noteParts;
  std::int64_t tolerance = 0;
  std::int64_t extraAllowed = 0;  // frames more than expected that are still right
  bool needsLame = false;
};

void PrintTo(const EncodedCase& c, std::ostream* out) { *out << c.name; }

class HostInputEncoded : public CliTest, public ::testing::WithParamInterface<EncodedCase> {};

HostRun EncodeInput(const Input& input, const std::string& output) {
  HostSetup setup;
  if (input.throughPipe) setup.stdinFile = input.path;
  return RunHost({"encode", input.throughPipe ? "-" : input.path, output}, setup);
}

TEST_P(HostInputEncoded, GivesEveryFrameItHolds) {
  if (GetParam().needsLame && !HaveLame()) GTEST_SKIP() << "lame is not installed (scripts/packages-linux-test.txt)";
  const PathFn path = [this](const std::string& name) { return Path(name); };
  std::int64_t frames = 0;
  const Input input = GetParam().make(path, &frames);
  const HostRun run = EncodeInput(input, Path("out.ogg"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  for (const std::string& part : GetParam().noteParts) {
    EXPECT_TRUE(Contains(run.err, "note: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, part)) << "missing '" << part << "' in: " << run.err;
  }
  const VorbisfileResult decoded = DecodeWithVorbisfile(Path("out.ogg"));
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.rate, 44100);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_GE(decoded.frames, frames - GetParam().tolerance);
  EXPECT_LE(decoded.frames, frames + GetParam().tolerance + GetParam().extraAllowed);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, HostInputEncoded,
    ::testing::Values(
        EncodedCase{"wav_data_size_zero",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      return Input{Written(p, "in.wav", WavWithDataSize(kSecond, 0))};
                    },
                    {"in.wav': its header gives the audio no length (a data size of 0); all 0:01.0 that "
                     "follow it were encoded"}},
        EncodedCase{"wav_data_size_zero_through_a_pipe",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      return Input{Written(p, "in.wav", WavWithDataSize(kSecond, 0)), true};
                    },
                    {"standard input: its header gives the audio no length"}},
        EncodedCase{"wav_streamed_without_sizes_through_a_pipe",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      return Input{Written(p, "in.wav", WavWithDataSize(kSecond, kUnsetSize, true)), true};
                    },
                    {}},
        EncodedCase{"wav_declaring_less_than_follows",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      return Input{Written(p, "in.wav", WavWithDataSize(kSecond, kSecond))};
                    },
                    {"in.wav': its header declares 0:00.3 of audio, but 0:01.0 follow it; all of it was "
                     "encoded"}},
        EncodedCase{"wav_with_tags_after_its_samples",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      return Input{Written(p, "in.wav", WavWithTagsAfterSamples(kSecond))};
                    },
                    {}},
        EncodedCase{"wav_with_tags_after_its_samples_through_a_pipe",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      return Input{Written(p, "in.wav", WavWithTagsAfterSamples(kSecond)), true};
                    },
                    {}},
        EncodedCase{"au_declaring_less_than_follows",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      return Input{Written(p, "in.au", AuWithDataSize(kSecond, 4 * kSecond / 2))};
                    },
                    {"in.au': its header declares 0:00.5 of audio, but 0:01.0 follow it"}},
        EncodedCase{"flac_declaring_less_than_follows",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      return Input{Written(p, "in.flac", FlacDeclaring(p, kSecond, kSecond / 2))};
                    },
                    {"in.flac': its header declares 0:00.5 of audio, but 0:01.0 follow it; all of it was "
                     "encoded"}},
        EncodedCase{"flac_declaring_less_than_follows_through_a_pipe",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      return Input{Written(p, "in.flac", FlacDeclaring(p, kSecond, kSecond / 4)), true};
                    },
                    {"standard input: its header declares 0:00.3 of audio, but 0:01.0 follow it"}},
        EncodedCase{"ogg_opus_of_one_link",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      AudioSpec spec;
                      spec.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
                      spec.sampleRate = 48000;
                      spec.frames = 48000;
                      WriteAudio(p("one.opus"), spec);
                      return Input{p("one.opus")};
                    },
                    {},
                    kSecond / 50},
        EncodedCase{"au_size_unset",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      return Input{Written(p, "in.au", AuWithDataSize(kSecond, kUnsetSize))};
                    },
                    {}},
        EncodedCase{"mp3_vbr_with_lame_header",
                    [](const PathFn& p, std::int64_t* frames) { return Input{Mp3(p, "-V 2", frames)}; },
                    {},
                    0,
                    0,
                    true},
        EncodedCase{"mp3_cbr",
                    [](const PathFn& p, std::int64_t* frames) { return Input{Mp3(p, "-b 128", frames)}; },
                    {},
                    0,
                    0,
                    true},
        // Without the header no decoder knows the encoder's delay and padding;
        // libmpg123 keeps its own decoder delay that lame's decoder drops.
        EncodedCase{"mp3_vbr_without_xing_header",
                    [](const PathFn& p, std::int64_t* frames) { return Input{Mp3(p, "-V 2 -t", frames)}; },
                    {},
                    0,
                    kMp3FrameSamples,
                    true},
        EncodedCase{"mp3_vbr_without_xing_header_through_a_pipe",
                    [](const PathFn& p, std::int64_t* frames) {
                      return Input{Mp3(p, "-V 0 -t", frames), true};
                    },
                    {},
                    0,
                    kMp3FrameSamples,
                    true},
        // Each link's frames at 44100 Hz; the rate conversion may round each
        // converted link by a frame or two.
        EncodedCase{"ogg_chain_of_three_links",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = 4 * kSecond;
                      return Input{OggChain(p)};
                    },
                    {"chain.ogg': it is a chain of 3 Ogg Vorbis streams; all of them were encoded"},
                    4},
        // Through a pipe its positions are not held against a length: with
        // several pages or with one, it is encoded whole and nothing is said.
        EncodedCase{"ogg_begun_past_position_zero_through_a_pipe",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond;
                      return Input{Written(p, "later.ogg", VorbisBegunLater(p, kSecond, kSecond)), true};
                    },
                    {}},
        EncodedCase{"ogg_of_one_audio_page_begun_past_position_zero_through_a_pipe",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = kSecond / 20;
                      return Input{Written(p, "later.ogg", VorbisBegunLater(p, kSecond / 20, kSecond)), true};
                    },
                    {},
                    0,
                    // With one page nothing tells where its audio is cut at
                    // the end: libvorbis keeps its last block whole.
                    2048},
        EncodedCase{"ogg_chain_of_three_links_through_a_pipe",
                    [](const PathFn& p, std::int64_t* frames) {
                      *frames = 4 * kSecond;
                      return Input{OggChain(p), true};
                    },
                    {"standard input: it is a chain of 3 Ogg Vorbis streams"},
                    4}),
    [](const auto& info) { return std::string(info.param.name); });

// An input that is refused: one error line, exit status 1, no output.
struct RefusedCase {
  const char* name;
  std::function<Input(const PathFn&)> make;
  std::vector<std::string> messageParts;
  // The kind of the failure, about the input; none for what the readers
  // still say in whole sentences once reading has begun.
  std::optional<host::FailureKind> kind = std::nullopt;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class HostInputRefused : public CliTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(HostInputRefused, FailsWithOneClearLineAndWritesNothing) {
  const PathFn path = [this](const std::string& name) { return Path(name); };
  const Input input = GetParam().make(path);
  const std::vector<std::string> before = ListDirectory(Dir());
  const HostRun run = EncodeInput(input, Path("out.ogg"));
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  ASSERT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
  if (GetParam().kind) {
    EXPECT_TRUE(HasFailureLine(run.err, *GetParam().kind, input.throughPipe ? "-" : input.path));
  }
  for (const std::string& part : GetParam().messageParts) {
    EXPECT_TRUE(Contains(run.err, part)) << "missing '" << part << "' in: " << run.err;
  }
  EXPECT_EQ(ListDirectory(Dir()), before);
}

// One second of Ogg Vorbis, as bytes.
std::string VorbisBytes(const PathFn& p) {
  AudioSpec spec;
  spec.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  WriteAudio(p("whole.ogg"), spec);
  const std::string bytes = ReadFileBytes(p("whole.ogg"));
  ::unlink(p("whole.ogg").c_str());
  return bytes;
}

// An AIFF file cut right after the header of its SSND chunk.
std::string AiffHeaderOnly(const PathFn& p) {
  AudioSpec spec;
  spec.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  WriteAudio(p("whole.aiff"), spec);
  std::string bytes = ReadFileBytes(p("whole.aiff"));
  const std::size_t ssnd = bytes.find("SSND");
  if (ssnd == std::string::npos) throw std::runtime_error("no SSND chunk");
  bytes.resize(ssnd + 16);
  ::unlink(p("whole.aiff").c_str());
  return Written(p, "cut.aiff", bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, HostInputRefused,
    ::testing::Values(
        RefusedCase{"empty_standard_input",
                    [](const PathFn& p) { return Input{Written(p, "empty", ""), true}; },
                    {": no audio reached it (pipe a file in, or name the file).\n"},
                    host::FailureKind::kEmptyInput},
        // A pipe whose header looks readable as it arrives, of a WAV codec
        // libsndfile does not read.
        RefusedCase{"wav_of_an_unknown_codec_through_a_pipe",
                    [](const PathFn& p) {
                      std::string bytes = PcmWavBytes(kSecond);
                      bytes[20] = '\x99';  // the format tag
                      bytes[21] = '\x99';
                      return Input{Written(p, "odd.wav", bytes), true};
                    },
                    {": it is not in an audio format read here (WAV, AIFF, AU, FLAC, Ogg) ("},
                    host::FailureKind::kRead},
        RefusedCase{"wav_cut_right_after_its_header",
                    [](const PathFn& p) {
                      return Input{Written(p, "cut.wav", PcmWavBytes(kSecond).substr(0, kWavHeaderBytes))};
                    },
                    {"'", "cut.wav' ended at 0:00.0 of 0:01.0: the file looks truncated"}},
        RefusedCase{"wav_cut_right_after_its_header_through_a_pipe",
                    [](const PathFn& p) {
                      return Input{Written(p, "cut.wav", PcmWavBytes(kSecond).substr(0, kWavHeaderBytes)), true};
                    },
                    {"standard input ended at 0:00.0 of 0:01.0: the file looks truncated"}},
        RefusedCase{"au_cut_right_after_its_header",
                    [](const PathFn& p) {
                      return Input{Written(p, "cut.au", PcmAuBytes(kSecond).substr(0, kAuHeaderBytes))};
                    },
                    {"cut.au' ended at 0:00.0 of 0:01.0: the file looks truncated"}},
        RefusedCase{"au_cut_right_after_its_header_through_a_pipe",
                    [](const PathFn& p) {
                      return Input{Written(p, "cut.au", PcmAuBytes(kSecond).substr(0, kAuHeaderBytes)), true};
                    },
                    {"standard input ended at 0:00.0 of 0:01.0: the file looks truncated"}},
        RefusedCase{"aiff_cut_right_after_its_header",
                    [](const PathFn& p) { return Input{AiffHeaderOnly(p)}; },
                    {"cut.aiff' ended at 0:00.0 of 0:01.0: the file looks truncated"}},
        RefusedCase{"half_a_wav_through_a_pipe",
                    [](const PathFn& p) {
                      return Input{Written(p, "cut.wav", Cut(PcmWavBytes(2 * kSecond), kWavHeaderBytes, 0.5)),
                                   true};
                    },
                    {"standard input ended at 0:01.0 of 0:02.0: the file looks truncated"}},
        RefusedCase{"half_an_au_through_a_pipe",
                    [](const PathFn& p) {
                      return Input{Written(p, "cut.au", Cut(PcmAuBytes(2 * kSecond), kAuHeaderBytes, 0.5)), true};
                    },
                    {"standard input ended at 0:01.0 of 0:02.0: the file looks truncated"}},
        RefusedCase{"wav_declaring_less_than_follows_through_a_pipe",
                    [](const PathFn& p) { return Input{Written(p, "in.wav", WavWithDataSize(kSecond, kSecond)), true}; },
                    {"standard input holds more audio than its header declares (0:00.3)",
                     "save it to a file and encode the file"}},
        RefusedCase{"au_declaring_less_than_follows_through_a_pipe",
                    [](const PathFn& p) {
                      return Input{Written(p, "in.au", AuWithDataSize(kSecond, 4 * kSecond / 2)), true};
                    },
                    {"standard input holds more audio than its header declares (0:00.5)"}},
        RefusedCase{"ogg_opus_chain_of_two_links",
                    [](const PathFn& p) {
                      AudioSpec spec;
                      spec.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
                      spec.sampleRate = 48000;
                      spec.frames = 48000;
                      WriteAudio(p("link.opus"), spec);
                      const std::string link = ReadFileBytes(p("link.opus"));
                      return Input{Written(p, "chain.opus", link + link)};
                    },
                    {"chain.opus': it is a chain of 2 Ogg streams that are not Vorbis", "refused rather than cut short"},
                    host::FailureKind::kEncode},
        RefusedCase{"flac_declaring_more_than_it_holds",
                    [](const PathFn& p) { return Input{Written(p, "short.flac", FlacDeclaring(p, kSecond, 2 * kSecond))}; },
                    {"short.flac' ended at 0:01.0 of 0:02.0: the file looks truncated"}},
        // Both times with the digits that tell them apart.
        RefusedCase{"wav_missing_its_last_hundredths",
                    [](const PathFn& p) {
                      std::string bytes = PcmWavBytes(kSecond * 12 / 10);
                      bytes.resize(kWavHeaderBytes + static_cast<std::size_t>(kSecond * 118 / 100) * 4);
                      return Input{Written(p, "cut.wav", bytes)};
                    },
                    {"cut.wav' ended at 0:01.18 of 0:01.20: the file looks truncated"}},
        RefusedCase{"ogg_cut_where_its_last_page_begins",
                    [](const PathFn& p) {
                      AudioSpec spec;
                      spec.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
                      WriteAudio(p("whole.ogg"), spec);
                      const std::string bytes = ReadFileBytes(p("whole.ogg"));
                      ::unlink(p("whole.ogg").c_str());
                      return Input{Written(p, "cut.ogg", bytes.substr(0, bytes.rfind("OggS")))};
                    },
                    {"cut.ogg' ended at 0:0", "without the last page of its stream: the file looks truncated"}},
        // A pipe's Ogg Vorbis ends with an intact page that ends its stream,
        // and nothing after it: its last page damaged, bytes that are no page
        // after it, or the start of a page that never ends.
        RefusedCase{"ogg_last_page_damaged_through_a_pipe",
                    [](const PathFn& p) {
                      return Input{Written(p, "damaged.ogg", WithDamagedOggPage(VorbisBytes(p), -1)), true};
                    },
                    {"standard input ended at 0:0", "without the last page of its stream: the file looks truncated"},
                    host::FailureKind::kEndedEarly},
        RefusedCase{"ogg_followed_by_bytes_that_are_no_page_through_a_pipe",
                    [](const PathFn& p) {
                      return Input{Written(p, "padded.ogg", VorbisBytes(p) + std::string(64, '\0')), true};
                    },
                    {"standard input ended at 0:01.0 without the last page of its stream"},
                    host::FailureKind::kEndedEarly},
        RefusedCase{"ogg_chain_cut_in_the_first_page_of_its_second_link_through_a_pipe",
                    [](const PathFn& p) {
                      const std::string link = VorbisBytes(p);
                      return Input{Written(p, "cut.ogg", link + link.substr(0, 40)), true};
                    },
                    {"standard input ended at 0:01.0 without the last page of its stream"},
                    host::FailureKind::kEndedEarly},
        // The last page gives the stream a second more than its packets hold.
        RefusedCase{"ogg_last_page_giving_more_than_its_audio",
                    [](const PathFn& p) {
                      const std::string ogg = VorbisBytes(p);
                      return Input{Written(p, "long.ogg", WithOggPositions(ogg, [](std::size_t, std::int64_t granule) {
                                     return granule == kSecond ? 2 * kSecond : granule;
                                   }))};
                    },
                    {"long.ogg' ended at 0:01.0 of 0:02.0: the file looks truncated"},
                    host::FailureKind::kEndedEarly},
        RefusedCase{"ogg_last_page_giving_more_than_its_audio_through_a_pipe",
                    [](const PathFn& p) {
                      const std::string ogg = VorbisBytes(p);
                      return Input{Written(p, "long.ogg", WithOggPositions(ogg, [](std::size_t, std::int64_t granule) {
                                     return granule == kSecond ? 2 * kSecond : granule;
                                   })),
                                   true};
                    },
                    {"standard input ended at 0:01.0 of 0:02.0: the file looks truncated"},
                    host::FailureKind::kEndedEarly},
        RefusedCase{"a_rate_of_1_hz",
                    [](const PathFn& p) { return Input{Written(p, "slow.wav", PcmWavBytes(kSecond, 1))}; },
                    {"slow.wav': its header gives a sample rate of 1 Hz", "only 1000 to 1000000 Hz"},
                    host::FailureKind::kEncode},
        RefusedCase{"a_rate_of_4_mhz",
                    [](const PathFn& p) {
                      return Input{Written(p, "fast.wav", PcmWavBytes(kSecond, 4000000))};
                    },
                    {"fast.wav': its header gives a sample rate of 4000000 Hz"},
                    host::FailureKind::kEncode},
        // Vorbis leaves the order of more than eight channels to the application.
        RefusedCase{"an_ogg_link_of_nine_channels",
                    [](const PathFn& p) {
                      AudioSpec spec;
                      spec.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
                      spec.frames = kSecond / 2;
                      WriteAudio(p("first.ogg"), spec);
                      spec.channels = 9;
                      WriteAudio(p("second.ogg"), spec);
                      const std::string chain = ReadFileBytes(p("first.ogg")) + ReadFileBytes(p("second.ogg"));
                      ::unlink(p("first.ogg").c_str());
                      ::unlink(p("second.ogg").c_str());
                      return Input{Written(p, "chain.ogg", chain), true};
                    },
                    {"link 2 of the chain: cannot encode standard input: it has 9 channels"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A pipe of a format that must be seekable is kept in a temporary file while
// it is read; where none can be made, the failure names the pipe and where.
TEST_F(CliTest, APipeThatCannotBeKeptInATemporaryFileIsRefused) {
  AudioSpec spec;
  spec.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  WriteAudio(Path("in.flac"), spec);
  HostSetup setup;
  setup.stdinFile = Path("in.flac");
  setup.environment = {{"TMPDIR", Path("absent")}};
  const HostRun run = RunHost({"encode", "-", Path("out.ogg")}, setup);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_TRUE(HasFailureLine(run.err, host::FailureKind::kKeepWhileRead, "-"));
  EXPECT_TRUE(Contains(run.err, ": no copy can be kept in '" + Path("absent") + "' (No such file or directory).\n"))
      << run.err;
  EXPECT_FALSE(FileExists(Path("out.ogg")));
}

// Float samples that are not numbers become silence of their own, counted;
// the rest of the file, converted from 48000 Hz, keeps its sound, also
// around the largest finite samples, which the conversion must not overflow.
TEST_F(CliTest, NotANumberAndInfiniteSamplesAreSilencedAndCounted) {
  constexpr int kRate = 48000;
  std::vector<float> samples(2 * kRate);
  int bad = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i / 2)));
    if (i % 997 == 0) {
      samples[i] = (bad % 3 == 0)   ? std::numeric_limits<float>::quiet_NaN()
                   : (bad % 3 == 1) ? std::numeric_limits<float>::infinity()
                                    : -std::numeric_limits<float>::infinity();
      ++bad;
    } else if (i % 4801 < 16) {  // eight frames in a row at the largest float
      samples[i] = std::numeric_limits<float>::max();
    }
  }
  WriteSamples(Path("nan.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples, kRate);
  const HostRun run = RunHost({"encode", Path("nan.wav"), Path("out.ogg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "nan.wav': " + std::to_string(bad) +
                                    " samples were not numbers (NaN) or infinite; they were encoded as silence"))
      << run.err;
  const VorbisfileResult decoded = DecodeWithVorbisfile(Path("out.ogg"), true);
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.frames, kSecond);
  double energy = 0.0;
  std::size_t quiet = 0;
  std::size_t longestQuiet = 0;  // of left samples near zero, in a row: a sine has none past a few
  for (std::size_t i = 0; i < decoded.interleaved.size(); ++i) {
    const float sample = decoded.interleaved[i];
    ASSERT_TRUE(std::isfinite(sample));
    energy += static_cast<double>(sample) * sample;
    if (i % 2 == 0) {
      quiet = std::fabs(sample) < 0.01f ? quiet + 1 : 0;
      longestQuiet = std::max(longestQuiet, quiet);
    }
  }
  EXPECT_LT(longestQuiet, 16u);
  // A sine of amplitude 0.5 has a mean square of 0.125.
  EXPECT_GT(energy / static_cast<double>(decoded.interleaved.size()), 0.1);
}

}  // namespace
}  // namespace tandrel::test
