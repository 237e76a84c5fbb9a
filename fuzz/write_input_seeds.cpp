// SPDX-License-Identifier: BSD-3-Clause
// Writes the seed corpus of the input fuzzer into the directory given: the
// kinds of file the host's input tests use (tests/host/support/audio_fixtures), each
// short, whole and in the damaged forms the tests try.
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "audio_fixtures.h"
#include "support/temp_dir.h"

namespace {

using namespace tandrel::test;

void Audio(const std::string& dir, const std::string& name, int format, int rate, int channels) {
  AudioSpec spec;
  spec.format = format;
  spec.sampleRate = rate;
  spec.channels = channels;
  spec.frames = rate / 20;
  WriteAudio(dir + "/" + name, spec);
}

// Every seed, whole files first, then the damaged forms made from them.
void WriteSeeds(const std::string& dir) {
  ::mkdir(dir.c_str(), 0755);
  Audio(dir, "pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2);
  Audio(dir, "float-48k.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2);
  Audio(dir, "ima-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 1);
  Audio(dir, "mono.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 32000, 1);
  Audio(dir, "ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 8000, 1);
  Audio(dir, "short.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2);
  Audio(dir, "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2);
  Audio(dir, "vorbis-22k-mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1);
  WriteFileBytes(dir + "/chain.ogg", ReadFileBytes(dir + "/vorbis.ogg") + ReadFileBytes(dir + "/vorbis-22k-mono.ogg"));
  const std::string wav = PcmWavBytes(2000);
  std::string zero = wav;
  Put32(&zero, kWavDataSizeAt, 0, false);
  WriteFileBytes(dir + "/data-size-zero.wav", zero);
  std::string less = wav;
  Put32(&less, kWavDataSizeAt, 400, false);
  WriteFileBytes(dir + "/data-size-less.wav", less);
  WriteFileBytes(dir + "/header-only.wav", wav.substr(0, kWavHeaderBytes));
  WriteFileBytes(dir + "/cut.wav", wav.substr(0, wav.size() / 2));
  const std::string au = PcmAuBytes(2000, 11025, 1);
  std::string unset = au;
  Put32(&unset, kAuDataSizeAt, 0xFFFFFFFFu, true);
  WriteFileBytes(dir + "/size-unset.au", unset);
  WriteFileBytes(dir + "/header-only.au", au.substr(0, kAuHeaderBytes));
  WriteFileBytes(dir + "/rate-1.wav", PcmWavBytes(200, 1));
  const std::string ogg = ReadFileBytes(dir + "/vorbis.ogg");
  WriteFileBytes(dir + "/cut.ogg", ogg.substr(0, ogg.size() * 2 / 3));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    WriteSeeds(argv[1]);
    return 0;
  }
  std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
  return 2;
}
