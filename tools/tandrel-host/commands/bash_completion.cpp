// SPDX-License-Identifier: BSD-3-Clause
// The bash completion of tandrel-host, written from the parser's commands
// and options.
#include <string>
#include <vector>

#include "command_line_text.h"

namespace tandrel::host {
namespace {

// Every name of the option: "-p --preset".
std::vector<std::string> Names(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  return names;
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : separator) + word;
  return joined;
}

// What a value of this type completes to: files, directories, or nothing
// (a number, a text).
const char* ValueCompletion(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  if (type == "FILE" || type == "PATH") return "files";
  if (type == "DIR") return "directories";
  return "nothing";
}

// The lines of one command (or of the program, for the empty name) in the
// script's case statement.
std::string CommandCase(const CLI::App& command, const std::string& name) {
  std::vector<std::string> options;
  std::vector<std::string> valueCases;
  bool positional = false;
  for (const CLI::Option* option : command.get_options()) {
    if (!option->nonpositional()) {
      positional = true;
      continue;
    }
    const std::vector<std::string> names = Names(*option);
    options.insert(options.end(), names.begin(), names.end());
    if (option->get_items_expected_max() != 0) {
      valueCases.push_back("        " + Joined(names, " | ") + ") complete=" + ValueCompletion(*option) + " ;;\n");
    }
  }
  std::string lines = "    '" + name + "')\n      options='" + Joined(options, " ") + "'\n";
  lines += std::string("      arguments=") + (positional ? "files" : "nothing") + "\n";
  if (!valueCases.empty()) lines += "      [[ -n $complete ]] || case $prev in\n" + Joined(valueCases, "") + "      esac\n";
  return lines + "      ;;\n";
}

}  // namespace

std::string BashCompletion(const CLI::App& app) {
  const std::string program = app.get_name();
  std::string function = "_" + program;
  for (char& c : function) {
    if (c == '-') c = '_';
  }
  std::vector<std::string> commandNames;
  std::string cases = CommandCase(app, "");
  for (const CLI::App* command : app.get_subcommands({})) {
    commandNames.push_back(command->get_name());
    cases += CommandCase(*command, command->get_name());
  }
  const std::string commands = Joined(commandNames, " ");
  return "# bash completion for " + program +
         ", written by tandrel-host-manual from the program's command-line\n"
         "# definitions: do not edit.\n" +
         function + "() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev='' command='' word i\n"
         "  local options='' arguments=nothing complete=''\n"
         "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=${COMP_WORDS[i]}\n"
         "    if [[ -n $command && $word == -- ]]; then\n"
         "      complete=files\n"
         "      break\n"
         "    fi\n"
         "    if [[ -z $command ]]; then\n"
         "      case $word in\n"
         "        " + Joined(commandNames, " | ") + ") command=$word ;;\n"
         "      esac\n"
         "    fi\n"
         "  done\n"
         "  case $command in\n" + cases +
         "  esac\n"
         "  if [[ -z $complete ]]; then\n"
         "    if [[ $cur == -* ]]; then\n"
         "      mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
         "      return\n"
         "    elif [[ -z $command ]]; then\n"
         "      mapfile -t COMPREPLY < <(compgen -W '" + commands + "' -- \"$cur\")\n"
         "      return\n"
         "    fi\n"
         "    complete=$arguments\n"
         "  fi\n"
         "  case $complete in\n"
         "    files)\n"
         "      compopt -o filenames 2>/dev/null\n"
         "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
         "      ;;\n"
         "    directories)\n"
         "      compopt -o filenames 2>/dev/null\n"
         "      mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
         "      ;;\n"
         "    *) COMPREPLY=() ;;\n"
         "  esac\n"
         "}\n"
         "complete -F " + function + " " + program + "\n";
}

}  // namespace tandrel::host
