// SPDX-License-Identifier: BSD-3-Clause
#include "tag_reader.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacpicture.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <utility>

#include "input_length.h"
#include "stream/utf8.h"

namespace tandrel::host {
namespace {

// The seekable file fd as TagLib reads it: with pread, never written, the
// descriptor's own offset untouched.
class DescriptorStream : public TagLib::IOStream {
 public:
  explicit DescriptorStream(int fd) : fd_(fd) {}
  TagLib::FileName name() const override { return ""; }
  // At most what the file still holds: TagLib asks for as much as a tag's
  // size field claims, and a damaged one may claim a quarter of a gigabyte.
  TagLib::ByteVector readBlock(unsigned long wanted) override {
    const unsigned long left = static_cast<unsigned long>(std::max<long>(0, length() - static_cast<long>(position_)));
    const unsigned long count = std::min(wanted, left);
    TagLib::ByteVector bytes(static_cast<unsigned int>(count), '\0');
    unsigned long done = 0;
    while (done < count) {
      const ssize_t got = ::pread(fd_, bytes.data() + done, count - done, position_ + static_cast<off_t>(done));
      if (got <= 0) break;
      done += static_cast<unsigned long>(got);
    }
    bytes.resize(static_cast<unsigned int>(done));
    position_ += static_cast<off_t>(done);
    return bytes;
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position from) override {
    const long base = from == Beginning ? 0 : from == Current ? static_cast<long>(position_) : length();
    position_ = std::max<long>(0, base + offset);
  }
  long tell() const override { return static_cast<long>(position_); }
  long length() override {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<long>(info.st_size) : 0;
  }
  void truncate(long) override {}

 private:
  int fd_;
  off_t position_ = 0;
};

// The software that wrote a file says nothing about the music: not a tag
// worth a note.
bool IsSoftwareName(const std::string& key) { return key == "ENCODER" || key == "ENCODING"; }

bool StartsWith(const std::string& bytes, const char* mark, std::size_t at = 0) {
  const std::string text(mark);
  return bytes.size() >= at + text.size() && bytes.compare(at, text.size(), text) == 0;
}

// Collects the fields into FileTags: the first value of each of the four the
// plug-in writes, and a name for everything else.
class TagCollector {
 public:
  // A field as name and value; utf8: the value is TagLib's text, else its
  // bytes as the file holds them (converted by the plug-in as a Windows
  // text would be).
  void Add(const std::string& key, const std::string& value) {
    if (IsSoftwareName(key)) return;
    if (!value.empty()) {
      tags_.fields.emplace_back(key, utf8::IsValid(value) ? value : utf8::Windows1252ToUtf8(value));
    }
    std::string* field = key == "TITLE" ? &tags_.title
                         : key == "ARTIST" ? &tags_.artist
                         : key == "ALBUM" ? &tags_.album
                         : key == "TRACKNUMBER" ? &tags_.trackNumber
                                                : nullptr;
    if (field == nullptr) {
      Other(key, value);
    } else if (field->empty() && !seen(key)) {
      *field = value;
      seen_.push_back(key);
      const std::size_t slash = value.find('/');
      if (field == &tags_.trackNumber && slash != std::string::npos) Other("TRACKTOTAL", value.substr(slash + 1));
    } else {
      Other("a second " + key, value);
    }
  }
  void AddMap(const TagLib::PropertyMap& map) {
    for (const auto& [key, values] : map) {
      for (const TagLib::String& value : values) Add(key.to8Bit(true), value.to8Bit(true));
    }
    for (const TagLib::String& unsupported : map.unsupportedData()) {
      const std::string key = unsupported.to8Bit(true);
      // Pictures are taken on their own (AddPicture).
      if (key.rfind("APIC", 0) == 0) continue;
      Other(key, "");
      tags_.unmapped.push_back(key);
    }
  }
  // One picture of the file: the first front cover is kept, else the first
  // of any kind.
  void AddPicture(const TagLib::FLAC::Picture& picture) {
    Other("a picture", "");
    const bool front = picture.type() == TagLib::FLAC::Picture::FrontCover;
    if (tags_.pictureCount++ == 0 || (front && !frontKept_)) {
      const TagLib::ByteVector block = picture.render();
      tags_.picture.assign(block.data(), block.size());
      frontKept_ = front;
    }
  }
  void AddPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    for (const TagLib::FLAC::Picture* picture : pictures) AddPicture(*picture);
  }
  // ID3v2's pictures, as FLAC's picture blocks describe them (the size of
  // the image in pixels unknown: 0).
  void AddPictures(TagLib::ID3v2::Tag* tag) {
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
      const auto* attached = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
      if (attached == nullptr) continue;
      TagLib::FLAC::Picture picture;
      picture.setType(static_cast<TagLib::FLAC::Picture::Type>(attached->type()));
      picture.setMimeType(attached->mimeType());
      picture.setDescription(attached->description());
      picture.setData(attached->picture());
      AddPicture(picture);
    }
  }
  FileTags Take() { return std::move(tags_); }

 private:
  bool seen(const std::string& key) const { return std::find(seen_.begin(), seen_.end(), key) != seen_.end(); }
  void Other(const std::string& key, const std::string& value) { tags_.others.emplace_back(key, value); }

  FileTags tags_;
  std::vector<std::string> seen_;
  bool frontKept_ = false;
};

// RIFF INFO fields by their chunk names: the four the plug-in writes, the
// usual others by the names the other formats give them.
constexpr std::pair<const char*, const char*> kInfoFields[] = {
    {"INAM", "TITLE"}, {"IART", "ARTIST"},    {"IPRD", "ALBUM"},   {"IPRT", "TRACKNUMBER"},
    {"ITRK", "TRACKNUMBER"}, {"ICMT", "COMMENT"}, {"IGNR", "GENRE"}, {"ICRD", "DATE"},
    {"ICOP", "COPYRIGHT"}, {"ISFT", "ENCODER"},
};

// The INFO texts as the file holds their bytes: TagLib is told to take them
// as Latin-1, which gives every byte back unchanged.
class RawInfoText : public TagLib::RIFF::Info::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    return TagLib::String(data, TagLib::String::Latin1);
  }
  TagLib::ByteVector render(const TagLib::String& text) const override { return text.data(TagLib::String::Latin1); }
};

void AddInfo(TagLib::RIFF::Info::Tag* info, TagCollector* tags) {
  for (const auto& [id, value] : info->fieldListMap()) {
    const std::string chunk(id.data(), id.size()), text = value.to8Bit(false);
    std::string name = chunk;
    for (const auto& [known, label] : kInfoFields) {
      if (chunk == known) name = label;
    }
    std::string trimmed = text.substr(0, text.find('\0'));
    if (!trimmed.empty()) tags->Add(name, trimmed);
  }
}

// AIFF's own text chunks, which TagLib does not read: NAME, AUTH, ANNO, "(c) ".
void AddAiffTextChunks(TagLib::IOStream* stream, TagCollector* tags) {
  constexpr std::pair<const char*, const char*> kTextChunks[] = {
      {"NAME", "TITLE"}, {"AUTH", "ARTIST"}, {"ANNO", "COMMENT"}, {"(c) ", "COPYRIGHT"}};
  const long size = stream->length();
  for (long at = 12; at + 8 <= size;) {
    stream->seek(at);
    const TagLib::ByteVector header = stream->readBlock(8);
    if (header.size() != 8) break;
    const uint32_t length = header.toUInt(4, true);
    const std::string name(header.data(), 4);
    for (const auto& [chunk, label] : kTextChunks) {
      if (name != chunk) continue;
      const TagLib::ByteVector text = stream->readBlock(length);
      const std::string value(text.data(), text.size());
      const std::string trimmed = value.substr(0, value.find('\0'));
      if (!trimmed.empty()) tags->Add(label, trimmed);
    }
    at += 8 + static_cast<long>(length) + static_cast<long>(length & 1u);
  }
}

void AddXiph(TagLib::Ogg::XiphComment* comment, TagCollector* tags) {
  if (comment == nullptr) return;
  tags->AddMap(comment->properties());
  tags->AddPictures(comment->pictureList());
}

FileTags ReadTags(TagLib::IOStream* stream, const std::string& head) {
  static RawInfoText rawInfoText;
  static std::once_flag handlerSet;
  std::call_once(handlerSet, [] { TagLib::RIFF::Info::Tag::setStringHandler(&rawInfoText); });
  TagCollector tags;
  constexpr bool kNoAudioProperties = false;
  if (StartsWith(head, "RIFF") && StartsWith(head, "WAVE", 8)) {
    TagLib::RIFF::WAV::File file(stream, kNoAudioProperties);
    if (file.isValid() && file.hasID3v2Tag()) {
      tags.AddMap(file.ID3v2Tag()->properties());
      tags.AddPictures(file.ID3v2Tag());
    }
    if (file.isValid() && file.hasInfoTag()) AddInfo(file.InfoTag(), &tags);
  } else if (StartsWith(head, "FORM")) {
    {
      TagLib::RIFF::AIFF::File file(stream, kNoAudioProperties);
      if (file.isValid() && file.hasID3v2Tag()) {
        tags.AddMap(file.tag()->properties());
        tags.AddPictures(file.tag());
      }
    }
    AddAiffTextChunks(stream, &tags);
  } else if (StartsWith(head, "fLaC")) {
    TagLib::FLAC::File file(stream, TagLib::ID3v2::FrameFactory::instance(), kNoAudioProperties);
    if (file.isValid()) {
      tags.AddMap(file.properties());
      tags.AddPictures(file.pictureList());
    }
  } else if (IsOggVorbis(head)) {
    TagLib::Ogg::Vorbis::File file(stream, kNoAudioProperties);
    if (file.isValid()) AddXiph(file.tag(), &tags);
  } else if (IsOggFlac(head)) {
    TagLib::Ogg::FLAC::File file(stream, kNoAudioProperties);
    if (file.isValid()) AddXiph(file.tag(), &tags);
  } else if (StartsWith(head, "OggS")) {
    TagLib::Ogg::Opus::File file(stream, kNoAudioProperties);
    if (file.isValid()) AddXiph(file.tag(), &tags);
  } else if (!StartsWith(head, ".snd")) {
    // MP3 and whatever else: ID3v2, APEv2 or ID3v1, the first one found.
    TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance(), kNoAudioProperties);
    if (file.isValid()) {
      tags.AddMap(file.properties());
      if (file.hasID3v2Tag()) tags.AddPictures(file.ID3v2Tag());
    }
  }
  return tags.Take();
}

}  // namespace

FileTags ReadFileTags(int fd, const std::string& head) {
  DescriptorStream stream(fd);
  return ReadTags(&stream, head);
}

FileTags ReadLeadingTags(const std::string& head) {
  const TagLib::ByteVector bytes(head.data(), static_cast<unsigned int>(head.size()));
  TagLib::ByteVectorStream stream(bytes);
  return ReadTags(&stream, head);
}

}  // namespace tandrel::host
