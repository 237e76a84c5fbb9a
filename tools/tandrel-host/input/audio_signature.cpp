// SPDX-License-Identifier: BSD-3-Clause
#include "audio_signature.h"

#include <string>

#include "input_length.h"
#include "mp3_input.h"

namespace tandrel::host {
namespace {

bool MarkAt(const std::string& head, std::size_t at, const std::string& mark) {
  return head.size() >= at + mark.size() && head.compare(at, mark.size(), mark) == 0;
}

// The containers libsndfile and libvorbisfile read, by the marks they
// start with: a container's mark at 0 and, for RIFF and IFF, the form's at 8
// (empty: any).
struct Signature {
  std::string container;
  std::string form;
};

const Signature kSignatures[] = {
    {"RIFF", "WAVE"}, {"RF64", "WAVE"}, {"BW64", "WAVE"},  // WAV and its 64-bit forms
    {"FORM", "AIFF"}, {"FORM", "AIFC"}, {"FORM", "8SVX"},  // IFF
    {"fLaC", ""},                                           // FLAC
    {"OggS", ""},                                           // Ogg Vorbis, Opus, FLAC
    {".snd", ""},     {"dns.", ""},                         // AU, both byte orders
    {"caff", ""},                                           // Core Audio
    {std::string("riff\x2e\x91\xcf\x11", 8), ""},           // Sony Wave64
    {"NIST_1A", ""},                                        // NIST SPHERE
    {"Creative Voice File", ""},                            // VOC
};

}  // namespace

bool LooksLikeAudio(int fd) {
  const std::string head = ReadHead(fd);
  for (const Signature& signature : kSignatures) {
    if (MarkAt(head, 0, signature.container) && MarkAt(head, 8, signature.form)) return true;
  }
  return LooksLikeMp3(fd, head);
}

}  // namespace tandrel::host
