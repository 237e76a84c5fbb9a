// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host: encodes audio files to Ogg Vorbis through the Tandrel plug-in,
// loaded at run time and driven through its ten entry points only.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "command_line.h"
#include "command_support.h"
#include "commands.h"
#include "interrupt.h"

int main(int argc, char** argv) {
  using namespace tandrel::host;
  const std::unique_ptr<CommandLine> line = DefineCommandLine();
  const CommandLineResult read = ReadCommandLine(line.get(), argc, argv);
  if (!read.run) return read.exitStatus;

  InstallInterruptHandler();
  // A failed allocation anywhere ends the program with one line; the files
  // it was writing are removed as the exception passes their owners.
  try {
    if (line->info->parsed()) return RunInfo(line->infoOptions);
    if (line->encode->parsed()) return RunEncode(line->encodeOptions);
    if (line->batch->parsed()) return RunBatch(line->batchOptions);
    line->demoOptions.program = argv[0];
    return RunDemo(line->demoOptions);
  } catch (const std::bad_alloc&) {
    PrintOutOfMemory();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s.\n", error.what());
  }
  return kExitFailure;
}
