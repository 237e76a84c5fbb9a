// SPDX-License-Identifier: BSD-3-Clause
// Every command of the README's encoding examples, run as written by a shell
// in an empty directory that holds only the input files the command names.
// Two things are changed: "tandrel-host" is this build's program, and a
// player reading standard output ("| ogg123 -") is replaced by a reader that
// needs no sound device (cksum), so that the test plays nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "host_process.h"

namespace tandrel::test {
namespace {

constexpr const char kSection[] = "## Encoding files with tandrel-host";

// The lines of the first indented block after the section's heading.
std::vector<std::string> ReadmeExamples() {
  std::ifstream readme(TANDREL_README_PATH);
  std::string line;
  while (std::getline(readme, line) && line != kSection) {
  }
  std::vector<std::string> commands;
  while (std::getline(readme, line)) {
    if (line.rfind("    ", 0) == 0) {
      commands.push_back(line.substr(4));
    } else if (!commands.empty()) {
      break;
    }
  }
  return commands;
}

// The command without its trailing comment.
std::string WithoutComment(const std::string& line) {
  const std::size_t mark = line.find("  #");
  return mark == std::string::npos ? line : line.substr(0, mark);
}

std::string AsRunHere(std::string command) {
  command = std::regex_replace(command, std::regex(R"((^|\| )tandrel-host )"), "$1'" TANDREL_HOST_PATH "' ");
  return std::regex_replace(command, std::regex(R"(\| ogg123 -)"), "| cksum");
}

// Each input file the command names (cd1/*.wav: two files), written in the
// format its extension says.
void WriteNamedInputs(const std::string& command, const std::string& dir) {
  static const std::regex input(R"(([\w./*-]+)\.(wav|flac|aiff))");
  for (std::sregex_iterator it(command.begin(), command.end(), input), end; it != end; ++it) {
    const std::string stem = (*it)[1];
    const std::string extension = (*it)[2];
    AudioSpec spec;
    spec.frames = 44100 / 2;
    spec.format = extension == "flac"   ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                  : extension == "aiff" ? SF_FORMAT_AIFF | SF_FORMAT_PCM_16
                                        : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<std::string> names = {stem};
    const std::size_t star = stem.find('*');
    if (star != std::string::npos) {
      names = {stem.substr(0, star) + "one" + stem.substr(star + 1), stem.substr(0, star) + "two" + stem.substr(star + 1)};
    }
    for (const std::string& name : names) {
      const std::size_t slash = name.find_last_of('/');
      if (slash != std::string::npos) ::mkdir((dir + "/" + name.substr(0, slash)).c_str(), 0755);
      WriteAudio(dir + "/" + name + "." + extension, spec);
    }
  }
}

TEST(Readme, EveryEncodingExampleRunsAsWritten) {
  const std::vector<std::string> examples = ReadmeExamples();
  ASSERT_GE(examples.size(), 5u) << "the examples were not found under '" << kSection << "'";
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    TempDir dir;
    const std::string command = WithoutComment(example);
    WriteNamedInputs(command, dir.path());
    WriteFileBytes(dir.File("no-input"), "");
    const std::string script = "cd '" + dir.path() + "' && (" + AsRunHere(command) + ") >'" + dir.File("out.txt") +
                               "' 2>'" + dir.File("err.txt") + "' <'" + dir.File("no-input") + "'";
    const int status = std::system(script.c_str());
    const std::string errors = ReadFileBytes(dir.File("err.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << script;
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
    EXPECT_FALSE(Contains(errors, "error:")) << errors;
  }
}

}  // namespace
}  // namespace tandrel::test
