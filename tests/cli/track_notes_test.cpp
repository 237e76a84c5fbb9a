// SPDX-License-Identifier: BSD-3-Clause
// A track's notes come back in its outcome, in the order they arose; the
// encoding itself prints none (the command prints them, once).
#include <gtest/gtest.h>

#include <vector>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "failure.h"
#include "plugin_module.h"
#include "progress_board.h"
#include "track_encoder.h"

namespace tandrel::test {
namespace {

class TrackNotes : public CliTest {
 protected:
  void SetUp() override {
    host::Failure error;
    plugin_ = host::PluginModule::Load(TANDREL_PLUGIN_PATH, &error);
    ASSERT_TRUE(plugin_) << host::RenderFailure(error);
  }

  // Encodes input into out.ogg with notes shown; what the encoding printed
  // on standard error goes to *printed.
  // With only the plug-in's comments, so that the title is cut and says so.
  host::TrackOutcome Encode(const std::string& input, const std::string& title, std::string* printed) {
    host::ProgressBoard board(false, true, 1);
    host::TagOverrides tags;
    if (!title.empty()) tags.title = title;
    host::EncodeSettings settings;
    settings.pluginTagsOnly = true;
    ::testing::internal::CaptureStderr();
    host::TrackOutcome outcome = host::EncodeFile(*plugin_, input, Path("out.ogg"), tags, settings, &board);
    board.Stop();
    *printed = ::testing::internal::GetCapturedStderr();
    return outcome;
  }

  std::unique_ptr<host::PluginModule> plugin_;
};

TEST_F(TrackNotes, TravelInTheOutcomeInTheOrderTheyArose) {
  // At 48 kHz, with every tenth sample past full scale, and a title too
  // long for the plug-in's field.
  std::vector<float> samples(2 * 4800);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i % 10 == 0 ? 1.5F : 0.25F;
  WriteSamples(Path("hot.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples, 48000);
  std::string printed;
  const host::TrackOutcome outcome = Encode(Path("hot.wav"), std::string(600, 't'), &printed);
  ASSERT_EQ(outcome.status, host::TrackOutcome::Status::kDone) << host::RenderFailure(outcome.failure);
  EXPECT_EQ(printed, "") << "the encoding prints no note itself";
  const std::string name = "'" + Path("hot.wav") + "'";
  ASSERT_EQ(outcome.notes.size(), 3u) << ::testing::PrintToString(outcome.notes);
  EXPECT_EQ(outcome.notes[0].rfind(name + ": the title is longer than", 0), 0u) << outcome.notes[0];
  EXPECT_EQ(outcome.notes[1],
            name + " is at 48000 Hz; converting it to 44100 Hz with libsoxr (high quality)");
  EXPECT_EQ(outcome.notes[2].rfind(name + ": ", 0), 0u) << outcome.notes[2];
  EXPECT_NE(outcome.notes[2].find("samples were past full scale and were clipped to 16 bits"),
            std::string::npos)
      << outcome.notes[2];
}

}  // namespace
}  // namespace tandrel::test
