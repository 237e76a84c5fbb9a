// Reads the files that the Windows test host wrote under Wine and compares
// each with the file that this build of the plug-in writes for the same
// track, signal and buffering: the pages must be sound, the header packets,
// stream facts, comments and sample counts the same. Whether the audio
// packets are identical too is reported, not required: the encoder's floating
// point may round differently between builds.
//
//   tandrel-wine-check WINE_OUTPUT_DIR [GoogleTest flags]
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <stb_vorbis.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "track_plan.h"

namespace {

namespace fs = std::filesystem;
using tandrel::wintest::kFramesPerTrack;

constexpr int kHeaderPackets = 3;
constexpr int kChannels = 2;
constexpr long kSampleRate = 44100;
constexpr long kNominalBitrate[tandrel::wintest::kPresetCount] = {350000, 256000, 192000, 160000, 128000};
// The two builds' decoded signals must agree far better than either agrees
// with silence: at least this many dB of signal over their difference.
constexpr double kMinAgreementDb = 20.0;

fs::path g_wineDir;
fs::path g_linuxDir;

using Bytes = std::vector<unsigned char>;

// --- Ogg level, through libogg ---------------------------------------------

struct OggContents {
  std::vector<Bytes> packets;
  int pages = 0;
  int pagesWithOtherSerial = 0;
  int firstPagePackets = 0;
  bool firstPageBos = false;
  bool lastPageEos = false;
  bool bytesSkipped = false;  // a bad checksum or stray bytes
};

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

OggContents ReadOgg(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  OggContents contents;
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_sync_init(&sync);
  ogg_stream_init(&stream, 0);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), buffer);
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_page page;
  for (int got; (got = ogg_sync_pageout(&sync, &page)) != 0;) {
    if (got < 0) {
      contents.bytesSkipped = true;
      continue;
    }
    if (contents.pages == 0) {
      contents.firstPagePackets = ogg_page_packets(&page);
      contents.firstPageBos = ogg_page_bos(&page) != 0;
    }
    ++contents.pages;
    if (ogg_page_serialno(&page) != 0) ++contents.pagesWithOtherSerial;
    contents.lastPageEos = ogg_page_eos(&page) != 0;
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) > 0) {
      contents.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
  }
  // Bytes left over that never formed a page.
  if (sync.fill != sync.returned) contents.bytesSkipped = true;
  ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return contents;
}

// "" when the packets are equal, else where they part.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
  if (a == b) return "";
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  return std::to_string(a.size()) + " vs " + std::to_string(b.size()) + " bytes, first difference at byte " +
         std::to_string(at);
}

// Audio packets (those after the headers) equal at the same position.
std::size_t EqualAudioPackets(const std::vector<Bytes>& a, const std::vector<Bytes>& b) {
  std::size_t equal = 0;
  for (std::size_t i = kHeaderPackets; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] == b[i]) ++equal;
  }
  return equal;
}

// --- Vorbis level, through libvorbisfile and stb_vorbis ---------------------

struct VorbisFacts {
  bool opened = false;
  int channels = 0;
  long rate = 0;
  long nominal = 0;
  long upper = 0;
  long lower = 0;
  std::string vendor;
  std::vector<std::string> comments;
  ogg_int64_t frames = -1;
  std::vector<float> left;  // decoded channel 0
};

VorbisFacts ReadWithVorbisfile(const fs::path& path) {
  VorbisFacts facts;
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) return facts;
  facts.opened = true;
  const vorbis_info* info = ov_info(&file, -1);
  facts.channels = info->channels;
  facts.rate = info->rate;
  facts.nominal = info->bitrate_nominal;
  facts.upper = info->bitrate_upper;
  facts.lower = info->bitrate_lower;
  const vorbis_comment* comment = ov_comment(&file, -1);
  facts.vendor = comment->vendor;
  for (int i = 0; i < comment->comments; ++i) facts.comments.emplace_back(comment->user_comments[i]);
  facts.frames = ov_pcm_total(&file, -1);
  float** pcm = nullptr;
  int section = 0;
  for (long got; (got = ov_read_float(&file, &pcm, 4096, &section)) > 0;) {
    facts.left.insert(facts.left.end(), pcm[0], pcm[0] + got);
  }
  ov_clear(&file);
  return facts;
}

// Frames per channel that stb_vorbis decodes, or -1 when it cannot.
long StbFrames(const fs::path& path, int* channels) {
  int rate = 0;
  short* output = nullptr;
  const int frames = stb_vorbis_decode_filename(path.c_str(), channels, &rate, &output);
  std::free(output);
  return frames;
}

// Signal power over the power of the difference, in dB.
double AgreementDb(const std::vector<float>& a, const std::vector<float>& b) {
  double signal = 0;
  double difference = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    signal += static_cast<double>(a[i]) * a[i];
    difference += static_cast<double>(a[i] - b[i]) * (a[i] - b[i]);
  }
  if (difference == 0) return INFINITY;
  return 10.0 * std::log10(signal / difference);
}

// --- The Linux build's files -------------------------------------------------

template <typename Fn>
Fn Resolve(void* module, const char* name) {
  return reinterpret_cast<Fn>(dlsym(module, name));
}

bool EncodeLinuxReference(const fs::path& dir) {
  void* module = dlopen(TANDREL_LINUX_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "error: cannot load %s: %s\n", TANDREL_LINUX_PLUGIN, dlerror());
    return false;
  }
  auto initStream = Resolve<BRW_InitStream_fn>(module, "BRW_InitStream");
  auto writeBuffer = Resolve<BRW_WriteBuffer_fn>(module, "BRW_WriteBuffer");
  auto closeStream = Resolve<BRW_CloseStream_fn>(module, "BRW_CloseStream");
  bool ok = initStream != nullptr && writeBuffer != nullptr && closeStream != nullptr;
  const std::vector<unsigned char> signal = tandrel::wintest::MakeSignal(kFramesPerTrack);
  for (int32_t preset = 0; ok && preset < tandrel::wintest::kPresetCount; ++preset) {
    const std::string path = dir / tandrel::wintest::TrackFileName(preset);
    const TrackInfo track = tandrel::wintest::TrackFor(preset);
    BRW_StreamHandle stream = nullptr;
    ok = initStream(path.c_str(), 7, preset, 9, &track, &stream) == BRW_STREAM_OK &&
         tandrel::wintest::WriteTrack(writeBuffer, &stream, signal) == BRW_STREAM_OK &&
         closeStream(&stream) == BRW_STREAM_OK;
  }
  const std::string path = dir / tandrel::wintest::kCloseAfterInitFileName;
  const TrackInfo track = tandrel::wintest::TrackFor(0);
  BRW_StreamHandle stream = nullptr;
  ok = ok && initStream(path.c_str(), 0, 0, 0, &track, &stream) == BRW_STREAM_OK &&
       closeStream(&stream) == BRW_STREAM_OK;
  dlclose(module);
  return ok;
}

class LinuxReference : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tandrel-wine-check-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot create a temporary directory";
    g_linuxDir = pattern;
    ASSERT_TRUE(EncodeLinuxReference(g_linuxDir)) << "the Linux build could not write its reference files";
  }
  void TearDown() override {
    if (!g_linuxDir.empty()) fs::remove_all(g_linuxDir);
  }
};

// --- The checks --------------------------------------------------------------

struct Case {
  std::string file;
  int32_t preset;
  ogg_int64_t frames;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (int32_t preset = 0; preset < tandrel::wintest::kPresetCount; ++preset) {
    cases.push_back({tandrel::wintest::TrackFileName(preset), preset, kFramesPerTrack});
  }
  cases.push_back({tandrel::wintest::kCloseAfterInitFileName, 0, 0});
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

class WineOutput : public ::testing::TestWithParam<Case> {
 protected:
  fs::path WineFile() const { return g_wineDir / GetParam().file; }
  fs::path LinuxFile() const { return g_linuxDir / GetParam().file; }
};

TEST_P(WineOutput, IsOneSoundOggStreamWithSerialZero) {
  ASSERT_TRUE(fs::exists(WineFile())) << WineFile() << " is missing: did the Windows host run?";
  const OggContents ogg = ReadOgg(WineFile());
  EXPECT_FALSE(ogg.bytesSkipped) << "bad checksum or bytes outside pages";
  EXPECT_GE(ogg.pages, 3);
  EXPECT_EQ(ogg.pagesWithOtherSerial, 0);
  EXPECT_TRUE(ogg.firstPageBos);
  EXPECT_EQ(ogg.firstPagePackets, 1) << "the identification header stands alone on the first page";
  EXPECT_TRUE(ogg.lastPageEos);
}

TEST_P(WineOutput, HeaderPacketsEqualTheLinuxBuilds) {
  const OggContents wine = ReadOgg(WineFile());
  const OggContents linux = ReadOgg(LinuxFile());
  ASSERT_GE(wine.packets.size(), static_cast<std::size_t>(kHeaderPackets));
  ASSERT_GE(linux.packets.size(), static_cast<std::size_t>(kHeaderPackets));
  for (int i = 0; i < kHeaderPackets; ++i)
    EXPECT_EQ(FirstDifference(wine.packets[i], linux.packets[i]), "") << "header packet " << i;

  const bool audioIdentical = wine.packets == linux.packets;
  std::printf("[ audio    ] %s: %zu of %zu audio packets byte for byte equal to the Linux build's (%s)\n",
              GetParam().file.c_str(), EqualAudioPackets(wine.packets, linux.packets),
              wine.packets.size() - kHeaderPackets, audioIdentical ? "identical file" : "audio differs");
  RecordProperty("audio_identical", audioIdentical ? "yes" : "no");
}

TEST_P(WineOutput, StreamFactsAndCommentsAreRight) {
  const VorbisFacts wine = ReadWithVorbisfile(WineFile());
  const VorbisFacts linux = ReadWithVorbisfile(LinuxFile());
  ASSERT_TRUE(wine.opened) << "libvorbisfile cannot open " << WineFile();
  ASSERT_TRUE(linux.opened);
  EXPECT_EQ(wine.channels, kChannels);
  EXPECT_EQ(wine.rate, kSampleRate);
  EXPECT_EQ(wine.nominal, kNominalBitrate[GetParam().preset]);
  EXPECT_EQ(wine.upper, -1);
  EXPECT_EQ(wine.lower, -1);
  EXPECT_EQ(wine.comments, tandrel::wintest::ExpectedCommentsFor(GetParam().preset))
      << "the Windows-1252 tags must arrive as UTF-8";
  EXPECT_EQ(wine.comments, linux.comments);
  EXPECT_EQ(wine.vendor, linux.vendor);
}

TEST_P(WineOutput, BothDecodersCountEverySample) {
  const VorbisFacts wine = ReadWithVorbisfile(WineFile());
  const VorbisFacts linux = ReadWithVorbisfile(LinuxFile());
  EXPECT_EQ(wine.frames, GetParam().frames);
  EXPECT_EQ(wine.frames, linux.frames);
  int channels = 0;
  EXPECT_EQ(StbFrames(WineFile(), &channels), GetParam().frames) << "stb_vorbis";
  EXPECT_EQ(channels, kChannels);
  EXPECT_EQ(static_cast<ogg_int64_t>(wine.left.size()), GetParam().frames);
}

TEST_P(WineOutput, DecodedAudioAgreesWithTheLinuxBuilds) {
  if (GetParam().frames == 0) GTEST_SKIP() << "no audio";
  const VorbisFacts wine = ReadWithVorbisfile(WineFile());
  const VorbisFacts linux = ReadWithVorbisfile(LinuxFile());
  ASSERT_EQ(wine.left.size(), linux.left.size());
  const double agreement = AgreementDb(linux.left, wine.left);
  std::printf("[ audio    ] %s: decoded left channel agrees with the Linux build's to %.1f dB\n",
              GetParam().file.c_str(), agreement);
  EXPECT_GE(agreement, kMinAgreementDb);
}

INSTANTIATE_TEST_SUITE_P(EveryFile, WineOutput, ::testing::ValuesIn(AllCases()), [](const auto& info) {
  std::string name = info.param.file.substr(0, info.param.file.find('.'));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
});

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WINE_OUTPUT_DIR [GoogleTest flags]\n", argv[0]);
    return 2;
  }
  g_wineDir = argv[1];
  ::testing::AddGlobalTestEnvironment(new LinuxReference);
  return RUN_ALL_TESTS();
}
