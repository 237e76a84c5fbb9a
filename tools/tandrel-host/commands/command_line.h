/* SPDX-License-Identifier: BSD-3-Clause */
// The command line of tandrel-host: its commands and options, defined once
// for the parser, --help, the manual page and the shell completion; and the
// reading of a command line, with every wrong use told in the program's own
// form ("error: WHAT (see 'tandrel-host COMMAND --help').").
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "commands.h"

namespace tandrel::host {

// The parser and the options it fills, one set per command.
struct CommandLine {
  CLI::App app{"Encodes audio files to Ogg Vorbis with the Tandrel plug-in.", "tandrel-host"};
  CLI::App* info = nullptr;
  CLI::App* encode = nullptr;
  CLI::App* batch = nullptr;
  CLI::App* demo = nullptr;
  CommonOptions infoOptions;
  EncodeOptions encodeOptions;
  BatchOptions batchOptions;
  DemoOptions demoOptions;
  std::vector<std::string> encodeNames;  // OUTPUT, and whatever follows it
  std::string encodeDashO;               // -o
};

// Every command and option, bound to the fields of the result (which stays
// where it was made: the parser holds pointers into it).
std::unique_ptr<CommandLine> DefineCommandLine();

// What reading the command line came to: a command to run, or the exit
// status of a line that was answered already (help, the version, a wrong use).
struct CommandLineResult {
  bool run = false;
  int exitStatus = kExitSuccess;
};

// Parses argv into line, prints help, the version or the usage error.
CommandLineResult ReadCommandLine(CommandLine* line, int argc, char** argv);

}  // namespace tandrel::host
