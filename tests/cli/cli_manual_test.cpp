// SPDX-License-Identifier: BSD-3-Clause
// The manual page and the bash completion that the build writes and the
// installation ships, held against the parser's commands and options as
// the program defines them: every command, every option (each of its names,
// its value's type and its help) and every argument is in the page, in its
// command's section, and the completion offers exactly each command's
// options and completes their values by type.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_line_text.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

using host::CommandLine;
using host::DefineCommandLine;

// What man prints for text: a hyphen is written \- in roff.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// The page's section from ".SH TITLE" to the next ".SH".
std::string Section(const std::string& page, const std::string& title) {
  const std::string heading = ".SH " + title + "\n";
  const std::size_t start = page.find(heading);
  if (start == std::string::npos) return {};
  const std::size_t end = page.find("\n.SH ", start + heading.size());
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> Names(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  return names;
}

// The program itself, then each of its commands, with the title of the
// page's section for it.
std::vector<std::pair<const CLI::App*, std::string>> CommandsWithSections(const CommandLine& line) {
  std::vector<std::pair<const CLI::App*, std::string>> commands{{&line.app, "OPTIONS"}};
  for (const CLI::App* command : line.app.get_subcommands({})) {
    commands.emplace_back(command, "COMMAND " + command->get_name());
  }
  return commands;
}

TEST(HostManualPage, IsTheOneTheBuildWroteFromTheCommandLine) {
  const std::unique_ptr<CommandLine> line = DefineCommandLine();
  EXPECT_EQ(ReadFileBytes(TANDREL_HOST_MAN_PAGE), host::ManualPage(line->app));
  EXPECT_EQ(ReadFileBytes(TANDREL_HOST_BASH_COMPLETION), host::BashCompletion(line->app));
}

TEST(HostManualPage, HoldsEveryCommandOptionAndArgumentInItsSection) {
  const std::unique_ptr<CommandLine> line = DefineCommandLine();
  const std::string page = ReadFileBytes(TANDREL_HOST_MAN_PAGE);
  const std::string synopsis = Section(page, "SYNOPSIS");
  int options = 0;
  for (const auto& [command, title] : CommandsWithSections(*line)) {
    const std::string section = Section(page, Escaped(title));
    ASSERT_FALSE(section.empty()) << "no section " << title << " in:\n" << page;
    if (command != &line->app) {
      EXPECT_NE(synopsis.find("\\fBtandrel\\-host " + Escaped(command->get_name()) + "\\fR"), std::string::npos)
          << command->get_name() << " is not in the synopsis:\n" << synopsis;
    }
    for (const CLI::Option* option : command->get_options()) {
      ++options;
      if (option->nonpositional()) {
        std::string heading;
        for (const std::string& name : Names(*option)) heading += (heading.empty() ? "" : ", ") + ("\\fB" + Escaped(name) + "\\fR");
        if (option->get_items_expected_max() != 0) heading += " \\fI" + Escaped(option->get_type_name()) + "\\fR";
        EXPECT_NE(section.find(".TP\n" + heading + "\n"), std::string::npos)
            << "'" << heading << "' is not an entry of " << title << ":\n" << section;
      } else {
        EXPECT_NE(section.find(".TP\n\\fI" + option->get_name() + "\\fR\n"), std::string::npos)
            << option->get_name() << " is not an entry of " << title << ":\n" << section;
      }
      EXPECT_NE(section.find(Escaped(option->get_description())), std::string::npos)
          << "the help of " << option->get_name() << " is not in " << title;
    }
  }
  EXPECT_GT(options, 30);  // the walk saw the options at all
}

// Runs the completion for the words of a command line (the last one being
// completed) in directory, and gives what it offers.
std::set<std::string> Completions(const std::string& directory, const std::vector<std::string>& words) {
  std::string array;
  for (const std::string& word : words) array += " '" + word + "'";
  TempDir scripts;
  const std::string script = scripts.File("complete.sh");
  WriteFileBytes(script, "cd '" + directory + "' || exit 1\nsource '" TANDREL_HOST_BASH_COMPLETION "' || exit 1\n" +
                             "COMP_WORDS=(" + array + ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n" +
                             "_tandrel_host || exit 1\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
  std::FILE* pipe = ::popen(("bash '" + script + "'").c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << ReadFileBytes(script);
  std::set<std::string> offered;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) offered.insert(line);
  }
  return offered;
}

TEST(HostBashCompletion, OffersTheCommandsAndEachCommandsOptions) {
  const std::unique_ptr<CommandLine> line = DefineCommandLine();
  TempDir dir;
  std::set<std::string> commands;
  for (const CLI::App* command : line->app.get_subcommands({})) commands.insert(command->get_name());
  EXPECT_EQ(Completions(dir.path(), {"tandrel-host", ""}), commands);
  for (const auto& [command, title] : CommandsWithSections(*line)) {
    std::vector<std::string> words{"tandrel-host"};
    if (command != &line->app) words.push_back(command->get_name());
    words.push_back("-");
    std::set<std::string> expected;
    for (const CLI::Option* option : command->get_options()) {
      for (const std::string& name : Names(*option)) expected.insert(name);
    }
    EXPECT_EQ(Completions(dir.path(), words), expected) << title;
  }
}

// A value completes by its type: FILE and PATH to files and directories,
// DIR to directories alone, a number or a text to nothing; a command's
// arguments (also after a flag, and after "--") to files.
TEST(HostBashCompletion, CompletesValuesByTheirTypeAndArgumentsToFiles) {
  const std::unique_ptr<CommandLine> line = DefineCommandLine();
  TempDir dir;
  WriteFileBytes(dir.File("take.wav"), "");
  ASSERT_EQ(::mkdir(dir.File("ogg").c_str(), 0755), 0);
  const std::set<std::string> everything{"ogg", "take.wav"};
  for (const CLI::App* command : line->app.get_subcommands({})) {
    bool arguments = false;
    for (const CLI::Option* option : command->get_options()) arguments = arguments || !option->nonpositional();
    const std::set<std::string> files = arguments ? everything : std::set<std::string>{};
    for (const CLI::Option* option : command->get_options()) {
      if (!option->nonpositional()) continue;
      // After a flag comes an argument.
      const std::string type = option->get_type_name();
      const std::set<std::string> expected = option->get_items_expected_max() == 0 ? files
                                             : type == "FILE" || type == "PATH"  ? everything
                                             : type == "DIR"                     ? std::set<std::string>{"ogg"}
                                                                                 : std::set<std::string>{};
      for (const std::string& name : Names(*option)) {
        EXPECT_EQ(Completions(dir.path(), {"tandrel-host", command->get_name(), name, ""}), expected)
            << command->get_name() << " " << name << " " << type;
      }
    }
    EXPECT_EQ(Completions(dir.path(), {"tandrel-host", command->get_name(), ""}), files) << command->get_name();
    EXPECT_EQ(Completions(dir.path(), {"tandrel-host", command->get_name(), "--", "-"}), std::set<std::string>{})
        << command->get_name() << ": after --, no options";
  }
  EXPECT_EQ(Completions(dir.path(), {"tandrel-host", "batch", "--", "t"}), std::set<std::string>{"take.wav"});
}

}  // namespace
}  // namespace tandrel::test
