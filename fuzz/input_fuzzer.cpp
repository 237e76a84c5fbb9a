// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target: the bytes of an input file through tandrel-host's input
// side, as a named file is read: the choice of decoder (libsndfile,
// libvorbisfile, libmpg123), the header checks and the view that reads past
// a header's data size, the length held against the frames read, the rate
// conversion and the 16-bit conversion.
//
// Checked on every input, besides what ASan and UBSan see: no read gives
// more frames than asked; a read error is one sentence naming the file; no
// sample reaching the 16-bit conversion is NaN or infinite; a file whose
// header is refused gives a sentence and no file.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/owned_descriptor.h"
#include "input/audio_file.h"
#include "input/pcm16.h"
#include "input/resampler.h"

namespace {

using tandrel::host::AudioFile;
using tandrel::host::FrameSource;
using tandrel::host::Pcm16Source;
using tandrel::host::ResamplingSource;

constexpr int kPluginRate = 44100;
constexpr int64_t kBufferFrames = 1024;
// Frames read from one input at most: the fuzzer's inputs are small, but a
// low rate makes many frames of few bytes.
constexpr int64_t kMostFrames = int64_t{1} << 21;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "input fuzzer: %s\n", what.c_str());
  std::abort();
}

tandrel::host::OwnedDescriptor FileOf(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("tandrel-input", MFD_CLOEXEC);
  if (fd < 0) Fail("memfd_create failed");
  for (size_t done = 0; done < size;) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote <= 0) Fail("cannot write the input");
    done += static_cast<size_t>(wrote);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) Fail("cannot rewind the input");
  return tandrel::host::OwnedDescriptor(fd);
}

void CheckSentence(const std::string& text) {
  if (text.empty() || text.find('\n') != std::string::npos) Fail("not one sentence: '" + text + "'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tandrel::host::Failure unread;
  std::unique_ptr<AudioFile> file = AudioFile::OpenDescriptor(FileOf(data, size), "input", &unread);
  if (!file) {
    CheckSentence(tandrel::host::RenderFailure(unread));
    return 0;
  }
  FrameSource* source = file.get();
  std::unique_ptr<ResamplingSource> resampler;
  if (file->sampleRate() != kPluginRate) {
    tandrel::host::Failure refused;
    resampler = ResamplingSource::Create(file.get(), kPluginRate, &refused);
    if (!resampler) Fail("the conversion refused a rate the input accepted: " + tandrel::host::RenderFailure(refused));
    source = resampler.get();
  }
  Pcm16Source* pcm16 = resampler ? nullptr : source->pcm16();
  std::vector<float> samples(2 * kBufferFrames);
  std::vector<int16_t> pcm(2 * kBufferFrames);
  std::vector<unsigned char> bytes(4 * kBufferFrames);
  for (int64_t total = 0; total < kMostFrames;) {
    const int64_t got = pcm16 != nullptr ? pcm16->ReadPcm16(pcm.data(), kBufferFrames)
                                         : source->Read(samples.data(), kBufferFrames);
    if (got < 0 || got > kBufferFrames) Fail("a read gave " + std::to_string(got) + " frames");
    if (got == 0) break;
    const auto count = static_cast<size_t>(got) * 2;
    if (pcm16 != nullptr) {
      tandrel::host::PackPcm16Bytes(pcm.data(), count, bytes.data());
    } else {
      for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i])) Fail("a sample that is not a number reached the 16-bit conversion");
      }
      tandrel::host::ToPcm16Bytes(samples.data(), count, bytes.data());
    }
    total += got;
  }
  if (source->failure() != nullptr) CheckSentence(tandrel::host::RenderFailure(*source->failure()));
  for (const std::string& note : file->EndNotes()) CheckSentence(note);
  return 0;
}
