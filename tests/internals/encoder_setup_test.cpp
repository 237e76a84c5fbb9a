// SPDX-License-Identifier: BSD-3-Clause
// Set-up failures that the module boundary cannot provoke: an encoder that
// refuses its settings, and the results of a stream's set-up.
#include <gtest/gtest.h>

#include "reliability/open_descriptors.h"
#include "stream/stream_session.h"
#include "support/host.h"
#include "support/temp_dir.h"

namespace tandrel::stream {
namespace {

TEST(EncoderSetup, RefusedSettingsReleaseEverythingAndLeaveNoFile) {
  test::TempDir dir;
  const std::string path = dir.File("refused.ogg");
  const TrackInfo track = test::MakeTrack("t", "a", "b", 0);
  for (const std::uint16_t kbps : {1, 9999}) {  // far outside what the encoder offers for 44100 Hz stereo
    const presets::OutputPreset impossible{0, kbps, "impossible"};
    const int descriptorsBefore = test::OpenDescriptorCount();
    StreamSession session;
    EXPECT_EQ(InitResult::kEncoderRefused, session.Init(path.c_str(), track, impossible)) << kbps;
    EXPECT_FALSE(test::FileExists(path)) << kbps;
    EXPECT_EQ(descriptorsBefore, test::OpenDescriptorCount()) << kbps << ": the new file was left open";
  }
}

TEST(EncoderSetup, DistinguishesAFileThatCannotBeCreated) {
  test::TempDir dir;
  const TrackInfo track = test::MakeTrack("t", "a", "b", 0);
  StreamSession session;
  EXPECT_EQ(InitResult::kCannotCreate,
            session.Init(dir.File("no/such/dir.ogg").c_str(), track, *presets::LookupPreset(0)));
}

}  // namespace
}  // namespace tandrel::stream
