// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host(1), rendered from the parser's commands and options.
#include <cctype>
#include <string>
#include <vector>

#include "command_line_text.h"
#include "commands.h"
#include "plugin_loader.h"
#include "tandrel_version.h"

namespace tandrel::host {
namespace {

// Text as roff prints it: backslashes and hyphens escaped, and a line that
// would start with a control character made plain text.
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::string Bold(const std::string& text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(const std::string& text) { return "\\fI" + Roff(text) + "\\fR"; }

// "-p, --preset N": every name, and the value's type unless it is a flag.
std::string OptionHeading(const CLI::Option& option) {
  std::string heading;
  for (const std::string& name : option.get_snames()) heading += (heading.empty() ? "" : ", ") + Bold("-" + name);
  for (const std::string& name : option.get_lnames()) heading += (heading.empty() ? "" : ", ") + Bold("--" + name);
  if (option.get_items_expected_max() != 0) heading += " " + Italic(option.get_type_name());
  return heading;
}

// The option's help, and what the parser adds to it: required, excluded.
std::string OptionText(const CLI::Option& option) {
  std::string text = option.get_description();
  if (option.get_required()) text += ". Required";
  std::string excluded;
  for (const CLI::Option* other : option.get_excludes()) {
    excluded += (excluded.empty() ? "" : " or ") + other->get_name();
  }
  if (!excluded.empty()) text += ". Not with " + excluded;
  return Roff(text) + ".\n";
}

// "[OPTIONS] INPUT [OUTPUT]": the command's arguments in their order.
std::string Arguments(const CLI::App& command) {
  std::string line = " [" + Italic("OPTIONS") + "]";
  for (const CLI::Option* option : command.get_options()) {
    if (option->nonpositional()) continue;
    std::string name = Italic(option->get_name());
    if (option->get_items_expected_max() > 1) name += "\\&...";
    line += option->get_required() ? " " + name : " [" + name + "]";
  }
  return line;
}

// The options of one command, named options first, then its arguments.
std::string OptionList(const CLI::App& command) {
  std::string out;
  for (const bool positional : {false, true}) {
    for (const CLI::Option* option : command.get_options()) {
      if (option->nonpositional() == positional || option->get_group().empty()) continue;
      out += ".TP\n" + (positional ? Italic(option->get_name()) : OptionHeading(*option)) + "\n" +
             OptionText(*option);
    }
  }
  return out;
}

// A footer ("Examples:" and its lines) as written, without filling.
std::string Verbatim(const std::string& text) {
  if (text.empty()) return {};
  return ".PP\n.nf\n" + Roff(text) + "\n.fi\n";
}

std::string Sentence(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string ManualPage(const CLI::App& app) {
  const std::string program = app.get_name();
  const std::vector<const CLI::App*> commands = app.get_subcommands({});
  std::string page = ".\\\" Written by tandrel-host-manual from the program's command-line definitions: do not edit.\n";
  page += ".TH " + Roff("TANDREL-HOST") + " 1 \"\" \"" + Roff(program + " " + TANDREL_VERSION) +
          "\" \"User Commands\"\n";
  page += ".SH NAME\n" + Roff(program) + " \\- " + Roff(Sentence(app.get_description())) + "\n";
  page += ".SH SYNOPSIS\n";
  for (const CLI::App* command : commands) {
    page += Bold(program + " " + command->get_name()) + Arguments(*command) + "\n.br\n";
  }
  page += Bold(program) + " " + Bold("--help") + " | " + Bold("--version") + "\n";
  page += ".SH DESCRIPTION\n" + Roff(app.get_description()) + "\n";
  for (const CLI::App* command : commands) {
    page += ".TP\n" + Bold(command->get_name()) + "\n" + Roff(command->get_description()) + ".\n";
  }
  page += Verbatim(app.get_footer());
  page += ".SH OPTIONS\n" + OptionList(app);
  for (const CLI::App* command : commands) {
    page += ".SH " + Roff("COMMAND " + command->get_name()) + "\n" + Bold(program + " " + command->get_name()) +
            Arguments(*command) + "\n.PP\n" + Roff(command->get_description()) + ".\n" + OptionList(*command) +
            Verbatim(command->get_footer());
  }
  page += ".SH FILES\n.TP\n" + Italic(loader::ModuleFileName()) + ", " +
          Italic(TANDREL_INSTALLED_PLUGIN_FROM_BINDIR) + "\n" +
          Roff("The plug-in, looked for beside the program, then at the installed place (the second name, from "
               "the program's own directory), unless --plugin names one.") + "\n";
  page += ".SH \"EXIT STATUS\"\n";
  const std::pair<int, const char*> statuses[] = {
      {kExitSuccess, "everything was done"},
      {kExitFailure, "something failed (each failure is told on standard error)"},
      {kExitUsage, "a wrong use of the command line"}};
  for (const auto& [status, meaning] : statuses) page += ".TP\n" + std::to_string(status) + "\n" + Roff(meaning) + ".\n";
  page += ".TP\n128 + " + Italic("N") + "\n" + Roff("stopped by signal N (130 for Ctrl-C)") + ".\n";
  page += ".SH \"SEE ALSO\"\n" + Bold("oggenc") + "(1), " + Bold("oggdec") + "(1), " + Bold("ogginfo") + "(1)\n";
  return page;
}

}  // namespace tandrel::host
