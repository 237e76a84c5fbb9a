// SPDX-License-Identifier: BSD-3-Clause
// What the user is shown: the zero-handle message and the about box, which
// on this platform are one line each on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vorbis/codec.h>

#include <cstring>
#include <sstream>
#include <string>

#include "TandrelPlugIn.h"
#include "support/child_process.h"
#include "support/host.h"
#include "support/plugin_module.h"

namespace tandrel::test {
namespace {

// Calls the loaded module's entry points and compares both their return codes and what they print
// on standard error. The first test passes missing stream handles, the second takes the about
// box's single line apart into its eight lines of text, and the third runs in a child process
// where standard error is closed.
constexpr char kIllegalHandleLine[] = "TandrelPlugin: Illegal Stream Handle\n";
constexpr char kAboutPrefix[] = "About Tandrel: ";

// The message line turned back into its text: "\n" stands for a line feed.
std::string Unescape(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A backslash that ends the line or precedes another character is copied as it stands.
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
      text += '\n';
      ++i;
    } else {
      text += line[i];
    }
  }
  return text;
}

TEST(Messages, ZeroHandleIsReportedAndTouchesNoStream) {
  const std::vector<unsigned char> frames = MakeFrames(100);
  BRW_StreamHandle zero = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(1, Plugin().WriteBuffer(&zero, 100, frames.data()));
  EXPECT_EQ(kIllegalHandleLine, ::testing::internal::GetCapturedStderr());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(4, Plugin().CloseStream(&zero));
  EXPECT_EQ(kIllegalHandleLine, ::testing::internal::GetCapturedStderr());
  EXPECT_EQ(nullptr, zero);

  ::testing::internal::CaptureStderr();
  // A null pointer to the handle must be answered like a pointer to a null handle, with the same
  // codes and one message per call.
  EXPECT_EQ(1, Plugin().WriteBuffer(nullptr, 100, frames.data()));
  EXPECT_EQ(4, Plugin().CloseStream(nullptr));
  EXPECT_EQ(std::string(kIllegalHandleLine) + kIllegalHandleLine, ::testing::internal::GetCapturedStderr());
}

TEST(Messages, AboutBoxShowsTheEightLineText) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(1, Plugin().DisplayAboutDlg(nullptr));
  const std::string line = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(0u, line.find(kAboutPrefix));
  ASSERT_EQ('\n', line.back());
  EXPECT_EQ(std::string::npos, line.substr(0, line.size() - 1).find('\n')) << "one line on the terminal";

  // sizeof counts the prefix's NUL. The prefix is 15 characters and sizeof is 16, so the text
  // starts at 15 and its length, size - 16, leaves out both the prefix and the closing line feed.
  const std::string text = Unescape(line.substr(sizeof kAboutPrefix - 1, line.size() - sizeof kAboutPrefix));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ('\n', text.back());
  EXPECT_EQ(std::string::npos, text.find('\r'));
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline yields no extra empty entry after a final line feed, so eight terminated lines give
  // exactly eight entries.
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(8u, lines.size());
  EXPECT_EQ("", lines[0]);
  // MAJOR.MINOR of the header, where the one version is written.
  EXPECT_EQ("Tandrel Plugin v" + std::to_string(TANDREL_PLUGIN_VERSION_MAJOR) + "." +
                std::to_string(TANDREL_PLUGIN_VERSION_MINOR) + " for Bramlow",
            lines[1]);
  EXPECT_EQ("", lines[2]);
  EXPECT_FALSE(lines[3].empty());
  EXPECT_FALSE(lines[4].empty());
  EXPECT_EQ("", lines[5]);
  EXPECT_FALSE(lines[6].empty());
  // The library the module runs with, as it names itself ("Xiph.Org libVorbis 1.3.7").
  EXPECT_EQ(std::string("Currently using ") + vorbis_version_string(), lines[7]);
  EXPECT_NE(std::string::npos, lines[7].find("libVorbis"));
}

TEST(Messages, AboutBoxThatCannotBeShownAnswersZero) {
  // Closing standard error in a child leaves the test runner's own descriptor intact. The result
  // travels back as raw bytes through reportFd.
  Child child([](int reportFd) {
    ::close(STDERR_FILENO);
    const std::int32_t result = Plugin().DisplayAboutDlg(nullptr);
    SendAll(reportFd, &result, sizeof result);
  });
  const ChildOutcome outcome = child.Wait();
  ASSERT_TRUE(outcome.Clean()) << outcome.Describe();
  // The size must match before the copy below, which would otherwise read past a short report.
  ASSERT_EQ(sizeof(std::int32_t), outcome.report.size());
  std::int32_t result = -1;
  std::memcpy(&result, outcome.report.data(), sizeof result);
  EXPECT_EQ(0, result);
}

}  // namespace
}  // namespace tandrel::test
