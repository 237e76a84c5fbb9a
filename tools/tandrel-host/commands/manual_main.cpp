// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host-manual: writes the manual page or the bash completion of
// tandrel-host from its command-line definitions, at build time.
//   tandrel-host-manual man|bash-completion OUTPUT
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "command_line.h"
#include "command_line_text.h"

int main(int argc, char** argv) {
  using namespace tandrel::host;
  if (argc != 3 || (std::strcmp(argv[1], "man") != 0 && std::strcmp(argv[1], "bash-completion") != 0)) {
    std::fprintf(stderr, "usage: tandrel-host-manual man|bash-completion OUTPUT\n");
    return kExitUsage;
  }
  const std::unique_ptr<CommandLine> line = DefineCommandLine();
  const std::string text =
      std::strcmp(argv[1], "man") == 0 ? ManualPage(line->app) : BashCompletion(line->app);
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::perror(argv[2]);
    return kExitFailure;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[2]);
    return kExitFailure;
  }
  return kExitSuccess;
}
