// SPDX-License-Identifier: BSD-3-Clause
// Streams through the loaded module, checked by readers we did not write
// (libvorbisfile, stb_vorbis) and by our own page reader.
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "support/decoders.h"
#include "support/expected_presets.h"
#include "support/host.h"
#include "support/ogg_pages.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

constexpr int32_t kBufferFrames = 4096;
// 132300 frames are no multiple of the buffer length: 32 buffers of 4096 leave 1228 frames over.
constexpr int32_t kThreeSeconds = 3 * 44100;

// Builds the value from the highest byte down: 44 AC 00 00 in hex becomes 0xAC44, which is 44100,
// and four FF bytes become -1. The cast to unsigned char keeps a byte above 7F from being
// sign-extended and spoiling the bits already gathered.
int32_t ReadLe32(const std::string& bytes, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return static_cast<int32_t>(v);
}

// The order matters, since the callers compare whole vectors. The number is passed as text and is
// one above the track index, so index 6 is expected as "7".
std::vector<std::string> Comments(const std::string& title, const std::string& artist,
                                  const std::string& album, const std::string& number) {
  return {"title=" + title, "artist=" + artist, "album=" + album, "tracknumber=" + number};
}

class EncodedPreset : public ::testing::TestWithParam<ExpectedPreset> {};

TEST_P(EncodedPreset, GivesACompleteTaggedStreamThatDecodesToEveryFrame) {
  TempDir dir;
  const std::string path = dir.File("track.ogg");
  const std::vector<unsigned char> frames = MakeFrames(kThreeSeconds, 3);
  const TrackInfo track = MakeTrack("Title", "Artist", "Album", 6);
  ASSERT_TRUE(EncodeStream(Plugin(), path, GetParam().index, track, frames, kBufferFrames).AllOk());

  const VorbisfileResult vf = DecodeWithVorbisfile(path);
  ASSERT_EQ("", vf.error);
  EXPECT_EQ(2, vf.channels);
  EXPECT_EQ(44100, vf.rate);
  EXPECT_EQ(GetParam().bitsPerSecond, vf.bitrateNominal);
  // Vorbis codes whole blocks and trims the end by the granule position of the last page, so an
  // exact count shows that this position is right and no padding is heard.
  EXPECT_EQ(kThreeSeconds, vf.frames);
  EXPECT_EQ(kThreeSeconds, vf.totalFrames);
  EXPECT_EQ(Comments("Title", "Artist", "Album", "7"), vf.comments);
  // A result of 0 means the vendor string starts with this text; the library version behind it may
  // change.
  EXPECT_EQ(0u, vf.vendor.find("Xiph.Org libVorbis"));

  const StbResult stb = DecodeWithStb(path);
  ASSERT_EQ("", stb.error);
  EXPECT_EQ(2, stb.channels);
  EXPECT_EQ(44100u, stb.rate);
  EXPECT_EQ(kThreeSeconds, stb.frames);

  const OggFile ogg = ReadOggPages(ReadFileBytes(path));
  EXPECT_EQ("", CheckStreamStructure(ogg));
  EXPECT_EQ(0u, ogg.trailingBytes);
  ASSERT_FALSE(ogg.packets.empty());
  // Identification header: maximum, nominal and minimum rate at bytes 16, 20, 24.
  const std::string& identification = ogg.packets[0].bytes;
  // A Vorbis identification header is 30 bytes long, so this check covers all the fixed offsets
  // read below. The value -1 marks the maximum and minimum rates as not set.
  ASSERT_GE(identification.size(), 30u);
  EXPECT_EQ(2, identification[11]);
  EXPECT_EQ(44100, ReadLe32(identification, 12));
  EXPECT_EQ(-1, ReadLe32(identification, 16));
  EXPECT_EQ(GetParam().bitsPerSecond, ReadLe32(identification, 20));
  EXPECT_EQ(-1, ReadLe32(identification, 24));
}

INSTANTIATE_TEST_SUITE_P(AllPresets, EncodedPreset, ::testing::ValuesIn(kExpectedPresets),
                         [](const ::testing::TestParamInfo<ExpectedPreset>& info) {
                           return "Preset" + std::to_string(info.param.index);
                         });

TEST(StreamOutput, DecodedAudioFollowsTheInputOnTheRightChannels) {
  TempDir dir;
  const std::string path = dir.File("channels.ogg");
  const int32_t count = 44100;
  // The vector starts as zeros and the loop writes only bytes 0 and 1 of each 4-byte frame, which
  // leaves the right channel silent.
  std::vector<unsigned char> frames(static_cast<std::size_t>(count) * BRW_BYTES_PER_FRAME);
  std::vector<float> left(count);
  for (int32_t i = 0; i < count; ++i) {  // 440 Hz on the left, silence on the right
    left[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
    // The peak is 0.5 * 32768 = 16384, well inside 16 bits. Going through uint16_t makes the split
    // into bytes plain for negative samples: -2 becomes FFFE, stored as FE, then FF.
    const auto s = static_cast<uint16_t>(static_cast<int16_t>(std::lround(left[i] * 32768.0f)));
    frames[4 * i] = static_cast<unsigned char>(s & 0xFF);
    frames[4 * i + 1] = static_cast<unsigned char>(s >> 8);
  }
  ASSERT_TRUE(EncodeStream(Plugin(), path, 2, MakeTrack("", "", "", 0), frames, 1000).AllOk());
  const VorbisfileResult vf = DecodeWithVorbisfile(path, true);
  ASSERT_EQ("", vf.error);
  // Must stop the test when it fails, as the loop below indexes the decoded samples by the input's
  // length.
  ASSERT_EQ(static_cast<std::size_t>(2 * count), vf.interleaved.size());
  double signal = 0, errorLeft = 0, energyRight = 0;
  for (int32_t i = 0; i < count; ++i) {
    signal += left[i] * left[i];
    errorLeft += std::pow(vf.interleaved[2 * i] - left[i], 2);
    energyRight += std::pow(vf.interleaved[2 * i + 1], 2);
  }
  // 25 dB means the error holds less than about 1/316 of the signal's energy. Swapped channels
  // would fail both checks: the left error would equal the signal, giving 0 dB, and the right
  // would carry the tone.
  EXPECT_GT(10 * std::log10(signal / errorLeft), 25.0) << "left channel does not follow the input";
  EXPECT_LT(energyRight, signal * 1e-3) << "right channel should stay silent";
}

// Audio pages leave the Ogg layer only when it counts them as full: libogg,
// given the file's own packets anew (the headers flushed onto their pages,
// every audio packet followed by ogg_stream_pageout), makes the same pages
// byte for byte. Pages flushed early would be many and small.
TEST(StreamOutput, AudioPagesAreCutWhereTheOggLayerCountsThemFull) {
  TempDir dir;
  const std::string path = dir.File("paged.ogg");
  ASSERT_TRUE(
      EncodeStream(Plugin(), path, 2, MakeTrack("", "", "", 0), MakeFrames(kThreeSeconds, 4), 4410).AllOk());
  const std::string bytes = ReadFileBytes(path);
  const OggFile file = ReadOggPages(bytes);
  ASSERT_EQ("", CheckStreamStructure(file));
  ASSERT_GT(file.packets.size(), 3u);

  ogg_stream_state repaged;
  // The serial number stands in every page header and enters its checksum, so the byte comparison
  // holds only if the file uses serial 0 as well.
  ogg_stream_init(&repaged, 0);
  std::string pages;
  // Drains the pages that are ready, using either ogg_stream_flush or ogg_stream_pageout. A page
  // only points into the stream state's own memory, so its bytes are copied before the next libogg
  // call.
  const auto take = [&](int (*next)(ogg_stream_state*, ogg_page*)) {
    ogg_page page;
    while (next(&repaged, &page) != 0) {
      pages.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
      pages.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
    }
  };
  constexpr std::size_t kHeaderPackets = 3;
  for (std::size_t i = 0; i < file.packets.size(); ++i) {
    const OggPacket& packet = file.packets[i];
    ogg_packet op{};
    op.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packet.bytes.data()));
    op.bytes = static_cast<long>(packet.bytes.size());
    op.b_o_s = i == 0;
    op.e_o_s = i + 1 == file.packets.size();
    // This is exact only for the last packet ending on a page. Earlier ones get the same value,
    // which does not show, because libogg writes just the last completed packet's position into
    // the page header.
    op.granulepos = file.pages[packet.lastPage].granulePosition;  // a page carries its last packet's
    op.packetno = static_cast<ogg_int64_t>(i);
    ogg_stream_packetin(&repaged, &op);
    // Nothing is taken after the first two headers. The flush after the third releases all of
    // them, with libogg putting the first on a page of its own, and lets audio start on a fresh
    // page. At the end, e_o_s makes ogg_stream_pageout give out the last page even if it is not
    // full.
    if (i + 1 == kHeaderPackets) take(ogg_stream_flush);
    if (i + 1 > kHeaderPackets) take(ogg_stream_pageout);
  }
  ogg_stream_clear(&repaged);
  // Compared as a bool, so a failure prints the page count and not two binary files.
  EXPECT_TRUE(pages == bytes) << "the file's " << file.pages.size()
                              << " pages are not where libogg cuts them";
}

// Calls that BRW_WriteBuffer refuses with 1, touching nothing: the stream
// goes on as if they had not been made.
struct RefusedWrite {
  const char* name;
  int32_t frameCount;
  // Passes null in place of the frames, with a count that would otherwise be valid.
  bool nullFrames;
};

class RefusedWriteCall : public ::testing::TestWithParam<RefusedWrite> {};

// The refused call sits between two good halves. Had it added frames, the decoded count would not
// be 10000 + 10000; had it ended the stream, the second half or the close would fail.
TEST_P(RefusedWriteCall, AnswersOneAndTheStreamGoesOn) {
  TempDir dir;
  const std::string path = dir.File("refused.ogg");
  const std::vector<unsigned char> frames = MakeFrames(20000, 9);
  const TrackInfo track = MakeTrack("", "", "", 0);
  BRW_StreamHandle stream = nullptr;
  ASSERT_EQ(0, Plugin().InitStream(path.c_str(), 0, 3, 0, &track, &stream));
  EXPECT_EQ(0, Plugin().WriteBuffer(&stream, 10000, frames.data()));
  EXPECT_EQ(1, Plugin().WriteBuffer(&stream, GetParam().frameCount,
                                    GetParam().nullFrames ? nullptr : frames.data()));
  EXPECT_EQ(0, Plugin().WriteBuffer(&stream, 10000, frames.data() + 10000 * BRW_BYTES_PER_FRAME));
  ASSERT_EQ(0, Plugin().CloseStream(&stream));
  EXPECT_EQ(20000, DecodeWithVorbisfile(path).frames);
  EXPECT_EQ("", CheckStreamStructure(ReadOggPages(ReadFileBytes(path))));
}

// Each case breaks one rule only: negative counts come with a valid pointer, and null comes with a
// positive count.
INSTANTIATE_TEST_SUITE_P(Calls, RefusedWriteCall,
                         ::testing::Values(RefusedWrite{"MinusOne", -1, false},
                                           RefusedWrite{"Lowest", INT_MIN, false},
                                           RefusedWrite{"OneFrameFromNull", 1, true},
                                           RefusedWrite{"ManyFramesFromNull", 4096, true}),
                         [](const ::testing::TestParamInfo<RefusedWrite>& info) { return info.param.name; });

TEST(StreamOutput, ReplacesWhatStandsAtThePathButNeverFollowsALink) {
  TempDir dir;
  const std::string path = dir.File("replaced.ogg");
  // Longer than the new file can be expected to get, since 5000 frames are only 20000 bytes even
  // as raw PCM. Without truncation or replacement, the old tail would show up as trailing bytes.
  WriteFileBytes(path, std::string(100000, 'x'));
  ASSERT_TRUE(EncodeStream(Plugin(), path, 4, MakeTrack("", "", "", 0), MakeFrames(5000), 512).AllOk());
  const OggFile ogg = ReadOggPages(ReadFileBytes(path));
  EXPECT_EQ("", CheckStreamStructure(ogg));
  EXPECT_EQ(0u, ogg.trailingBytes) << "nothing of the old file may remain";

  const std::string target = dir.File("precious.txt");
  const std::string link = dir.File("link.ogg");
  WriteFileBytes(target, "keep me");
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  ASSERT_TRUE(EncodeStream(Plugin(), link, 4, MakeTrack("", "", "", 0), MakeFrames(5000), 512).AllOk());
  // This is the check that tells the two behaviours apart: reading through the link path would
  // give a good stream even if the link had been followed and its target overwritten.
  EXPECT_EQ("keep me", ReadFileBytes(target));
  EXPECT_EQ("", CheckStreamStructure(ReadOggPages(ReadFileBytes(link))));
}

class RejectedPreset : public ::testing::TestWithParam<int32_t> {};

TEST_P(RejectedPreset, AnswersOneBeforeAnyFileIsTouched) {
  TempDir dir;
  const std::string path = dir.File("kept.ogg");
  WriteFileBytes(path, "old contents");
  const TrackInfo track = MakeTrack("", "", "", 0);
  // A made-up value that is only compared, never used as a stream. A refused call has to leave the
  // caller's handle as it was, not set it to null.
  BRW_StreamHandle stream = reinterpret_cast<BRW_StreamHandle>(0x1234);
  EXPECT_EQ(1, Plugin().InitStream(path.c_str(), 0, GetParam(), 0, &track, &stream));
  EXPECT_EQ(reinterpret_cast<BRW_StreamHandle>(0x1234), stream);
  EXPECT_EQ("old contents", ReadFileBytes(path));
}

INSTANTIATE_TEST_SUITE_P(OutsideTheCatalogue, RejectedPreset, ::testing::Values(-1, 5, INT_MIN, INT_MAX));

// Comment texts: the fields are read up to their NUL and never past their own
// end; valid UTF-8 goes in as it is, other text is taken as Windows-1252.
struct CommentCase {
  const char* name;
  std::string title, artist, album;
  // Starts at 0, while the comment counts from 1. At 255 the text must be "256", so the addition
  // has to be done in a type wider than this one.
  uint8_t trackIndex;
  std::vector<std::string> expected;
};

class TrackComments : public ::testing::TestWithParam<CommentCase> {};

// No audio is written: closing straight after opening must still give a file that a decoder can
// open, with its comments in place.
TEST_P(TrackComments, BecomeTheFourCommentsInOrder) {
  const CommentCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("tags.ogg");
  const TrackInfo track = MakeTrack(c.title, c.artist, c.album, c.trackIndex);
  BRW_StreamHandle stream = nullptr;
  ASSERT_EQ(0, Plugin().InitStream(path.c_str(), 0, 2, 0, &track, &stream));
  ASSERT_EQ(0, Plugin().CloseStream(&stream));
  const VorbisfileResult vf = DecodeWithVorbisfile(path);
  ASSERT_EQ("", vf.error);
  EXPECT_EQ(c.expected, vf.comments);
}

// The literals are split before "ber" because a hex escape swallows every hex digit that follows
// it, and b and e are such digits. In the Windows-1252 case E9 becomes C3 A9, 80 is the euro sign
// and becomes E2 82 AC, and 81, which has no character there, becomes U+0081, or C2 81. The last
// case fills the fields to 260, 520 and 260 bytes with no room for a NUL, so reading on past a
// field would lengthen its comment.
INSTANTIATE_TEST_SUITE_P(
    Texts, TrackComments,
    ::testing::Values(CommentCase{"Empty", "", "", "", 0, Comments("", "", "", "1")},
                      CommentCase{"LastTrackIndex", "t", "a", "b", 255, Comments("t", "a", "b", "256")},
                      CommentCase{"Utf8Verbatim",
                                  "\xC3\x9C"
                                  "ber \xE2\x98\x83",
                                  "Bj\xC3\xB6rk", "\xF0\x9F\x8E\xB5", 1,
                                  Comments("\xC3\x9C"
                                           "ber \xE2\x98\x83",
                                           "Bj\xC3\xB6rk", "\xF0\x9F\x8E\xB5", "2")},
                      CommentCase{"AnsiConverted", "Caf\xE9", "\x80 5", "Na\xEFve \x81", 2,
                                  Comments("Caf\xC3\xA9", "\xE2\x82\xAC 5", "Na\xC3\xAFve \xC2\x81", "3")},
                      CommentCase{"FullFieldsWithoutNul", std::string(260, 'T'), std::string(520, 'R'),
                                  std::string(260, 'L'), 3,
                                  Comments(std::string(260, 'T'), std::string(520, 'R'),
                                           std::string(260, 'L'), "4")}),
    [](const ::testing::TestParamInfo<CommentCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel::test
