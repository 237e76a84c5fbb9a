// SPDX-License-Identifier: BSD-3-Clause
// Every tag of the input reaches the output: the fields as the input's own
// tools wrote them (metaflac, lame), read back from the output by
// libvorbisfile; the front cover as METADATA_BLOCK_PICTURE; no empty field
// and no invented track number; the audio pages the plug-in's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "common/owned_descriptor.h"
#include "host_process.h"
#include "output/comment_header.h"
#include "output/stream_forwarder.h"
#include "output/temporary_file.h"
#include "support/decoders.h"
#include "support/ogg_pages.h"
#include "ui/track_report.h"

namespace tandrel::test {
namespace {

const std::string kPng = TinyPng();

void RunTool(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Base64Decoded(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string::npos) throw std::runtime_error("not base64");
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

struct Picture {
  std::uint32_t type = 0;
  std::string mime;
  std::string description;
  std::string data;
};

// A FLAC picture block, as METADATA_BLOCK_PICTURE holds it.
Picture ParsePicture(const std::string& block) {
  std::size_t at = 0;
  const auto next32 = [&] {
    const std::uint32_t value = Read32(block, at, true);
    at += 4;
    return value;
  };
  const auto text = [&] {
    const std::uint32_t length = next32();
    std::string value = block.substr(at, length);
    at += length;
    return value;
  };
  Picture picture;
  picture.type = next32();
  picture.mime = text();
  picture.description = text();
  at += 16;  // width, height, depth, colours
  picture.data = text();
  return picture;
}

// The comments but the picture, and the pictures.
struct OutputTags {
  std::vector<std::string> fields;
  std::vector<Picture> pictures;
};

OutputTags TagsOf(const std::string& path) {
  const VorbisfileResult decoded = DecodeWithVorbisfile(path);
  if (!decoded.error.empty()) throw std::runtime_error(path + ": " + decoded.error);
  OutputTags tags;
  const std::string mark = "METADATA_BLOCK_PICTURE=";
  for (const std::string& comment : decoded.comments) {
    if (comment.rfind(mark, 0) == 0) {
      tags.pictures.push_back(ParsePicture(Base64Decoded(comment.substr(mark.size()))));
    } else {
      tags.fields.push_back(comment);
    }
  }
  return tags;
}

std::vector<std::string> NoteLines(const std::string& text) {
  std::vector<std::string> notes;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.rfind("note: ", 0) == 0) notes.push_back(line);
  }
  return notes;
}

// The audio packets (all but the three headers) and the identification page.
std::vector<std::string> AudioPackets(const OggFile& file) {
  std::vector<std::string> packets;
  for (std::size_t i = 3; i < file.packets.size(); ++i) packets.push_back(file.packets[i].bytes);
  return packets;
}

using HostOutputTags = CliTest;

// The plug-in's own file of a second of a signal, its four comments only.
std::string PluginsOwnFile(const std::function<std::string(const std::string&)>& path) {
  AudioSpec spec;
  spec.frames = 44100;
  WriteAudio(path("in.wav"), spec);
  const HostRun run =
      RunHost({"encode", "--quiet", "--plugin-tags-only", path("in.wav"), path("plain.ogg")});
  EXPECT_EQ(run.exitStatus, 0) << "the plug-in's own file was not written: " << run.err;
  return ReadFileBytes(path("plain.ogg"));
}

TEST_F(HostOutputTags, EveryFlacTagAndTheFrontCoverReachTheOutputAndTheAudioStaysThePlugInsOwn) {
  // A front cover with 80 kB after the image's end: the comment header then
  // takes more pages than a page's 255 segments give the plug-in's headers,
  // and every page after it is renumbered.
  const std::string front = kPng + std::string(80000, 'x');
  WriteFileBytes(Path("cover.png"), front);
  WriteFileBytes(Path("back.png"), kPng);
  AudioSpec spec;
  spec.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  spec.frames = 3 * 44100;
  WriteAudio(Path("in.flac"), spec);
  // The back cover first: the front cover is taken all the same.
  RunTool("metaflac --remove-all-tags --set-tag='TITLE=J\xC3\xB3ga' --set-tag='ARTIST=Bj\xC3\xB6rk' "
      "--set-tag='ARTIST=Second Artist' --set-tag=ALBUM=Homogenic --set-tag=TRACKNUMBER=3 --set-tag=TRACKTOTAL=10 "
      "--set-tag=DATE=1997 --set-tag=GENRE=Pop --set-tag='ALBUMARTIST=Bj\xC3\xB6rk' --set-tag=DISCNUMBER=1 "
      "--set-tag='COMPOSER=Sj\xC3\xB3n' --set-tag='REPLAYGAIN_TRACK_GAIN=-3.20 dB' "
      "--set-tag=MUSICBRAINZ_ALBUMID=0a1b2c3d "
      "--import-picture-from='4||back||" + Path("back.png") + "' "
      "--import-picture-from='3||front||" + Path("cover.png") + "' " + Quoted(Path("in.flac")));

  const HostRun run = RunHost({"encode", Path("in.flac"), Path("all.ogg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(NoteLines(run.err),
            std::vector<std::string>{"note: '" + Path("in.flac") +
                                     "': of its 2 pictures only the front cover (or else the first) is carried; 1 "
                                     "is left out."});
  const OutputTags tags = TagsOf(Path("all.ogg"));
  EXPECT_EQ(tags.fields, (std::vector<std::string>{
                             "title=J\xC3\xB3ga", "artist=Bj\xC3\xB6rk", "artist=Second Artist", "album=Homogenic",
                             "tracknumber=3", "ALBUMARTIST=Bj\xC3\xB6rk", "COMPOSER=Sj\xC3\xB3n", "DATE=1997",
                             "DISCNUMBER=1", "GENRE=Pop", "MUSICBRAINZ_ALBUMID=0a1b2c3d",
                             "REPLAYGAIN_TRACK_GAIN=-3.20 dB", "TRACKTOTAL=10"}));
  ASSERT_EQ(tags.pictures.size(), 1u);
  EXPECT_EQ(tags.pictures[0].type, 3u);
  EXPECT_EQ(tags.pictures[0].mime, "image/png");
  EXPECT_EQ(tags.pictures[0].description, "front");
  EXPECT_EQ(tags.pictures[0].data, front);

  // The plug-in's own file of the same audio: the same audio packets, and
  // every page of the new file whole, numbered without a gap.
  const HostRun four = RunHost({"encode", "--plugin-tags-only", Path("in.flac"), Path("four.ogg")});
  ASSERT_EQ(four.exitStatus, 0) << four.err;
  const OggFile retagged = ReadOggPages(ReadFileBytes(Path("all.ogg")));
  const OggFile plugins = ReadOggPages(ReadFileBytes(Path("four.ogg")));
  EXPECT_EQ(CheckStreamStructure(retagged), "");
  EXPECT_GE(retagged.pages.size(), plugins.pages.size() + 1) << "the picture takes pages of its own";
  ASSERT_GT(AudioPackets(plugins).size(), 10u);
  EXPECT_TRUE(AudioPackets(retagged) == AudioPackets(plugins));
  EXPECT_EQ(retagged.packets[0].bytes, plugins.packets[0].bytes);
  EXPECT_EQ(retagged.packets[2].bytes, plugins.packets[2].bytes);
  EXPECT_EQ(DecodeWithVorbisfile(Path("all.ogg")).vendor, DecodeWithVorbisfile(Path("four.ogg")).vendor);

  // Through a pipe in and out, the same file, and its size told.
  HostSetup piped;
  piped.stdinFile = Path("in.flac");
  const HostRun streamed = RunHost({"encode", "-", "-"}, piped);
  ASSERT_EQ(streamed.exitStatus, 0) << streamed.err;
  EXPECT_TRUE(streamed.out == ReadFileBytes(Path("all.ogg"))) << "the stream differs from the file";
  const std::string size = host::FormatSize(static_cast<long long>(streamed.out.size()));
  EXPECT_TRUE(Contains(streamed.err, "wrote standard output: 0:03.0, " + size + ",")) << streamed.err;
}

TEST_F(HostOutputTags, AnMp3sId3v2FramesAndPictureReachTheOutput) {
  WriteFileBytes(Path("cover.png"), kPng);
  AudioSpec spec;
  spec.frames = 2 * 44100;
  WriteAudio(Path("in.wav"), spec);
  // The total both in the track number and a field of its own: carried once.
  RunTool("lame --quiet --id3v2-only --tt 'Title' --ta 'Artist' --tl 'Album' --ty 2001 --tn 2/9 --tg Jazz "
      "--tv 'TXXX=REPLAYGAIN_TRACK_GAIN=-1.50 dB' --tv 'TXXX=TRACKTOTAL=9' --ti " + Quoted(Path("cover.png")) + " " +
      Quoted(Path("in.wav")) + " " + Quoted(Path("in.mp3")));
  const HostRun run = RunHost({"encode", Path("in.mp3"), Path("out.ogg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(NoteLines(run.err), std::vector<std::string>{}) << run.err;
  const OutputTags tags = TagsOf(Path("out.ogg"));
  EXPECT_EQ(tags.fields, (std::vector<std::string>{"title=Title", "artist=Artist", "album=Album", "tracknumber=2",
                                                   "DATE=2001", "GENRE=Jazz", "LENGTH=2000",
                                                   "REPLAYGAIN_TRACK_GAIN=-1.50 dB", "TRACKTOTAL=9"}));
  // lame gives its picture the kind "other" (0).
  ASSERT_EQ(tags.pictures.size(), 1u);
  EXPECT_EQ(tags.pictures[0].type, 0u);
  EXPECT_EQ(tags.pictures[0].mime, "image/png");
  EXPECT_EQ(tags.pictures[0].data, kPng);
}

// No empty artist or album, and no track number the file did not have; the
// title is the file's name, as before.
TEST_F(HostOutputTags, AnUntaggedFileGetsItsNameAsTitleAndNothingElse) {
  AudioSpec spec;
  spec.frames = 44100;
  WriteAudio(Path("Take five.wav"), spec);
  const HostRun run = RunHost({"encode", Path("Take five.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(NoteLines(run.err), std::vector<std::string>{}) << run.err;
  const OutputTags tags = TagsOf(Path("Take five.ogg"));
  EXPECT_EQ(tags.fields, std::vector<std::string>{"title=Take five"});
  EXPECT_TRUE(tags.pictures.empty());
  // The header shrank: nothing of the old file is left after the last page.
  EXPECT_EQ(CheckStreamStructure(ReadOggPages(ReadFileBytes(Path("Take five.ogg")))), "");
}

// An empty value is no value: the file's next one is carried, not the file
// name; with a field on the command line, none of the file's values of it.
TEST_F(HostOutputTags, AnEmptyValueGivesWayToTheNextAndTheCommandLineToNone) {
  AudioSpec spec;
  spec.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  spec.frames = 44100;
  WriteAudio(Path("in.flac"), spec);
  RunTool("metaflac --remove-all-tags --set-tag=TITLE= --set-tag=TITLE=Second --set-tag=ARTIST=One "
          "--set-tag=ARTIST=Two " + Quoted(Path("in.flac")));
  const HostRun run = RunHost({"encode", "--quiet", Path("in.flac"), Path("out.ogg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(TagsOf(Path("out.ogg")).fields,
            (std::vector<std::string>{"title=Second", "artist=One", "artist=Two"}));
  const HostRun named = RunHost({"encode", "--quiet", "--artist", "Mine", Path("in.flac"), Path("named.ogg")});
  ASSERT_EQ(named.exitStatus, 0) << named.err;
  EXPECT_EQ(TagsOf(Path("named.ogg")).fields, (std::vector<std::string>{"title=Second", "artist=Mine"}));
}

// A header packet whose last lacing value is 254 ends there all the same:
// the title is made as long as it takes for the plug-in's comment header to
// be 254 bytes past a multiple of 255.
TEST_F(HostOutputTags, APluginHeaderEndingOnALacingValueOf254IsReadWhole) {
  AudioSpec spec;
  spec.frames = 44100;
  WriteAudio(Path("in.wav"), spec);
  const auto commentSize = [this](const std::string& title) {
    const HostRun run =
        RunHost({"encode", "--quiet", "--plugin-tags-only", "--title", title, Path("in.wav"), Path("four.ogg")});
    if (run.exitStatus != 0) throw std::runtime_error(run.err);
    return ReadOggPages(ReadFileBytes(Path("four.ogg"))).packets.at(1).bytes.size();
  };
  const std::size_t grow = (254 + 255 - commentSize("x") % 255) % 255;
  const std::string title(1 + grow, 'x');
  ASSERT_EQ(commentSize(title) % 255, 254u);
  const HostRun run = RunHost({"encode", "--quiet", "--title", title, Path("in.wav"), Path("all.ogg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(TagsOf(Path("all.ogg")).fields, std::vector<std::string>{"title=" + title});
  EXPECT_TRUE(AudioPackets(ReadOggPages(ReadFileBytes(Path("all.ogg")))) ==
              AudioPackets(ReadOggPages(ReadFileBytes(Path("four.ogg")))));
}

// RIFF INFO texts are bytes of the writer's code page: read as Windows-1252,
// as the plug-in reads the host's texts, and carried as UTF-8.
TEST_F(HostOutputTags, WavInfoTextsOfACodePageAreCarriedAsUtf8) {
  std::string info = "INFO";
  for (const auto& [id, text] : {std::pair<std::string, std::string>{"INAM", std::string("Caf\xE9 \x80", 6) + '\0'},
                                 {"IGNR", std::string("Jazz") + '\0'},
                                 {"ICMT", std::string("na\xEFve") + '\0'}}) {
    info += Chunk(id, text, false);
  }
  WriteFileBytes(Path("in.wav"), WithChunk(PcmWavBytes(44100), Chunk("LIST", info, false), true));
  const HostRun run = RunHost({"encode", Path("in.wav"), Path("out.ogg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(NoteLines(run.err), std::vector<std::string>{}) << run.err;
  EXPECT_EQ(TagsOf(Path("out.ogg")).fields,
            (std::vector<std::string>{"title=Caf\xC3\xA9 \xE2\x82\xAC", "COMMENT=na\xC3\xAFve", "GENRE=Jazz"}));
}

// What has no form in a Vorbis comment is named: an ID3v2 frame TagLib
// cannot map (PRIV), and a field whose name a comment cannot hold.
TEST_F(HostOutputTags, WhatCannotBeCarriedIsNamedInANote) {
  AudioSpec spec;
  spec.frames = 44100;
  WriteAudio(Path("in.wav"), spec);
  RunTool("lame --quiet " + Quoted(Path("in.wav")) + " " + Quoted(Path("plain.mp3")));
  // An ID3v2.3 tag of small frames (each size below 128, so one byte says it).
  const auto frame = [](const std::string& id, const std::string& data) {
    return id + std::string(3, '\0') + static_cast<char>(data.size()) + std::string(2, '\0') + data;
  };
  const std::string frames = frame("TIT2", std::string("\0Title", 6)) +
                             frame("TXXX", std::string("\0A=B\0value", 11)) +
                             frame("PRIV", std::string("owner\0secret", 12));
  const std::string tag = std::string("ID3\x03\x00\x00", 6) + std::string(3, '\0') + static_cast<char>(frames.size());
  WriteFileBytes(Path("in.mp3"), tag + frames + ReadFileBytes(Path("plain.mp3")));
  const HostRun run = RunHost({"encode", Path("in.mp3"), Path("out.ogg")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string name = "note: '" + Path("in.mp3") + "': ";
  EXPECT_EQ(NoteLines(run.err), (std::vector<std::string>{
                                    name + "its tag PRIV cannot be carried: a Vorbis comment has no form for it.",
                                    name + "its tag A=B cannot be carried: a Vorbis comment's field name is "
                                           "printable ASCII without '='."}))
      << run.err;
}

struct DamagedStream {
  const char* name;
  std::function<std::string(const std::string&)> damage;
  bool fedWhole;  // Feed() takes it; only Finish() can tell
  const char* detail;
};

void PrintTo(const DamagedStream& c, std::ostream* out) { *out << c.name; }

class CommentHeaderRefusal : public CliTest, public ::testing::WithParamInterface<DamagedStream> {};

// The host rewrites only a stream it can read whole: never one whose pages
// it would have to guess at, and never with a checksum made anew over bytes
// that were wrong.
TEST_P(CommentHeaderRefusal, LeavesAStreamThatIsNotWholeOgg) {
  const std::string bytes = GetParam().damage(PluginsOwnFile([this](const std::string& name) { return Path(name); }));
  host::CommentHeaderReplacer replacer({"title=x"});
  std::string out;
  EXPECT_EQ(replacer.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &out),
            GetParam().fedWhole);
  EXPECT_FALSE(replacer.Finish());
  EXPECT_EQ(replacer.detail(), GetParam().detail);
}

const OggFile& PagesOf(const std::string& bytes) {
  static OggFile file;
  file = ReadOggPages(bytes);
  return file;
}

// A stream target gets the new header as the file grows; a file that ends
// before it is whole fails the track instead of passing on what it has.
TEST_F(HostOutputTags, AStreamTargetOfAFileThatEndsInsideAPageFails) {
  const std::string bytes = PluginsOwnFile([this](const std::string& name) { return Path(name); });

  host::Failure error;
  const std::unique_ptr<host::TemporaryFile> temporary = host::TemporaryFile::Reserve(Path("out.ogg"), &error);
  ASSERT_TRUE(temporary) << host::RenderFailure(error);
  // As the plug-in does: the name cleared, a file of its own made there.
  ASSERT_EQ(::unlink(temporary->path().c_str()), 0);
  WriteFileBytes(temporary->path(), bytes.substr(0, bytes.size() - 9));
  ASSERT_FALSE(temporary->Adopt());
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
  ASSERT_EQ(::fcntl(pipeFds[0], F_SETPIPE_SZ, 1 << 20), 1 << 20);
  host::StreamForwarder forwarder(host::OwnedDescriptor(pipeFds[1]), "out.ogg");
  forwarder.ReplaceComments({"title=x"});
  ASSERT_FALSE(forwarder.Follow(temporary.get()));
  ASSERT_FALSE(forwarder.Forward());
  const host::MaybeFailure finished = forwarder.Finish();
  ASSERT_TRUE(finished);
  EXPECT_EQ(host::RenderFailure(*finished),
            "cannot write 'out.ogg': its comment header could not be rewritten: the stream ended early");
  ::close(pipeFds[0]);
}

// The stream with page index changed by change (its checksum made anew).
std::string WithPage(const std::string& bytes, std::size_t index, const std::function<void(std::string*)>& change) {
  const OggPage page = ReadOggPages(bytes).pages.at(index);
  std::string changed = bytes.substr(page.offset, page.size);
  change(&changed);
  changed[22] = changed[23] = changed[24] = changed[25] = 0;
  const std::uint32_t crc = OggCrc(reinterpret_cast<const std::uint8_t*>(changed.data()), changed.size());
  for (int i = 0; i < 4; ++i) changed[22 + i] = static_cast<char>(crc >> (8 * i));
  return bytes.substr(0, page.offset) + changed + bytes.substr(page.offset + page.size);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CommentHeaderRefusal,
    ::testing::Values(
        DamagedStream{"audio_byte_flipped",
                      [](std::string bytes) {
                        const OggPage& last = PagesOf(bytes).pages.back();
                        bytes[last.offset + last.size - 1] ^= 0x01;
                        return bytes;
                      },
                      false, "a page of the stream fails its checksum"},
        DamagedStream{"first_page_not_marked_first",
                      [](const std::string& bytes) {
                        return WithPage(bytes, 0, [](std::string* page) { (*page)[5] = 0; });
                      },
                      false, "the stream does not begin with its first page"},
        DamagedStream{"headers_of_two_streams",
                      [](const std::string& bytes) {
                        return WithPage(bytes, 1, [](std::string* page) { (*page)[14] ^= 0x01; });
                      },
                      false, "the stream's headers are not all of one logical stream"},
        DamagedStream{"second_header_not_a_comment_header",
                      [](const std::string& bytes) {
                        return WithPage(bytes, 1, [](std::string* page) {
                          const std::size_t body = 27 + static_cast<unsigned char>((*page)[26]);
                          (*page)[body + 1] = 'V';  // "Vorbis"
                        });
                      },
                      false, "the stream's second header is not a Vorbis comment header"},
        DamagedStream{"identification_page_with_more",
                      [](const std::string& bytes) {
                        // A second segment after the identification packet,
                        // a packet going on past the page.
                        return WithPage(bytes, 0, [](std::string* page) {
                          const std::size_t segments = static_cast<unsigned char>((*page)[26]);
                          (*page)[26] = static_cast<char>(segments + 1);
                          page->insert(27 + segments, 1, '\xFF');
                          page->append(255, 'x');
                        });
                      },
                      false, "the identification header is not alone on its page"},
        DamagedStream{"not_ogg", [](const std::string&) { return PcmWavBytes(4410); }, false,
                      "a page of the stream is not an Ogg page"},
        DamagedStream{"cut_inside_a_page", [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 9); },
                      true, ""},
        DamagedStream{"cut_inside_the_headers",
                      [](const std::string& bytes) {
                        return bytes.substr(0, PagesOf(bytes).pages[0].size + 10);
                      },
                      true, ""},
        DamagedStream{"cut_after_the_identification_page",
                      [](const std::string& bytes) { return bytes.substr(0, PagesOf(bytes).pages[0].size); }, true,
                      ""},
        DamagedStream{"audio_on_the_header_page",
                      [](const std::string& bytes) {
                        // The first two pages, the second claiming one more segment of its body.
                        const OggFile& file = PagesOf(bytes);
                        std::string changed = bytes.substr(0, file.pages[1].offset + file.pages[1].size);
                        const std::size_t at = file.pages[1].offset;
                        const std::size_t segments = static_cast<unsigned char>(changed[at + 26]);
                        std::string page = changed.substr(at, 27 + segments);
                        page[26] = static_cast<char>(segments + 1);
                        page += '\x01';
                        page += changed.substr(at + 27 + segments) + 'a';
                        page[22] = page[23] = page[24] = page[25] = 0;
                        const std::uint32_t crc =
                            OggCrc(reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
                        for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<char>(crc >> (8 * i));
                        return changed.substr(0, at) + page;
                      },
                      false, "audio shares a page with the stream's headers"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel::test
