/* SPDX-License-Identifier: BSD-3-Clause */
// The command line's definitions as the documents an installed program
// ships: the manual page tandrel-host(1) and the bash completion. Both are
// made from the parser's own commands and options (see command_line.h), so
// they cannot leave out what --help shows.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace tandrel::host {

// The manual page, in roff with the man macros.
std::string ManualPage(const CLI::App& app);

// A bash completion script for the program: commands, each command's
// options, files for FILE and PATH values and positional arguments,
// directories for DIR values.
std::string BashCompletion(const CLI::App& app);

}  // namespace tandrel::host
