// tandrel-host: encodes audio files to Ogg Vorbis through the Tandrel plug-in,
// loaded at run time and driven through its ten entry points only.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <string>

#include "command_support.h"
#include "commands.h"
#include "interrupt.h"

namespace tandrel::host {
namespace {

// Builds one CLI11 app with four subcommands, each bound to an options struct local to main, and
// passes the filled struct to the matching Run function, whose return value becomes the exit
// status. The Add helpers register options that several commands share; they keep references or
// pointers into those structs, which are written during the parse. Usage problems are settled
// first: no arguments, an unknown command word, then parse errors. Signal handlers are installed
// only once the line has parsed.
constexpr const char kEncodeExamples[] = R"(Examples:
  tandrel-host encode song.wav                     writes song.ogg at preset 2 (192 kbit/s)
  tandrel-host encode --preset 0 live.flac out/live.ogg
  tandrel-host encode --title "Intro" --artist "The Band" --track 1 take3.aiff intro.ogg
  cat take.wav | tandrel-host encode - take.ogg     reads standard input
  tandrel-host encode song.flac - | ogg123 -        writes standard output)";

constexpr const char kBatchExamples[] = R"(Examples:
  tandrel-host batch *.flac --out ogg/              one stream per core
  tandrel-host batch -j 4 --preset 4 --album "Live" cd1/*.wav --out ogg/)";

constexpr const char kInfoExamples[] = R"(Example:
  tandrel-host info
  tandrel-host info --plugin build/libTandrelPlugIn.so)";

constexpr const char kDemoExamples[] = R"(Examples:
  tandrel-host demo                                writes tandrel-demo.ogg
  tandrel-host demo --preset 4 out/demo.ogg)";

// CLI11 holds on to the bound fields and writes them inside app.parse, so common must stay alive
// and in place until then.
void AddCommonOptions(CLI::App* command, CommonOptions* common) {
  command->add_option("--plugin", common->pluginPath,
                      "The plug-in module to load (default: the one built beside this program)");
  command->add_flag("-q,--quiet", common->quiet, "Print errors only: no progress bar, notes or summary");
}

// The defaults named in the help are plain text. An option left out keeps the value the struct was
// created with, so the two must be changed together. The preset check rejects only negative
// numbers; too high a preset passes the parse.
void AddSettingsOptions(CLI::App* command, EncodeSettings* settings) {
  command->add_option("-p,--preset", settings->preset, "Output preset, see 'tandrel-host info' (default 2)")
      ->check(CLI::NonNegativeNumber);
  command
      ->add_option("--buffer-frames", settings->bufferFrames, "Frames per plug-in write call (default 1024)")
      ->check(CLI::Range(1, kMaxBufferFrames));
}

// The callback runs only when the option is on the line, so an omitted tag leaves *tag untouched
// and stays distinct from one the user gave.
void AddTextTag(CLI::App* command, const std::string& name, const std::string& help,
                std::optional<std::string>* tag) {
  command->add_option_function<std::string>(
      name, [tag](const std::string& text) { *tag = text; }, help);
}

// The range is checked before the callback runs, so a number outside it ends the parse and never
// reaches *track.
void AddTrackOption(CLI::App* command, std::optional<int>* track) {
  command
      ->add_option_function<int>(
          "--track", [track](const int& number) { *track = number; },
          "Track number, 1 to 256 (default: the file's own, else 1)")
      ->check(CLI::Range(kFirstTrackNumber, kLastTrackNumber));
}

// The command named first on the line, when it is none of the commands:
// CLI11 would only say that a command is required.
bool ReportUnknownCommand(const CLI::App& app, int argc, char** argv) {
  // A leading dash means an option such as --help or --version, which is left to CLI11.
  if (argc < 2 || argv[1][0] == '-') return false;
  // The empty filter asks for every registered subcommand; without an argument CLI11 returns only
  // those already parsed, which is none before app.parse.
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == argv[1]) return false;
  }
  std::fprintf(stderr,
               "error: unknown command '%s'; the commands are info, encode, batch and demo (see "
               "tandrel-host --help).\n",
               argv[1]);
  return true;
}

}  // namespace
}  // namespace tandrel::host

int main(int argc, char** argv) {
  using namespace tandrel::host;
  CLI::App app{"Encodes audio files to Ogg Vorbis with the Tandrel plug-in.", "tandrel-host"};
  // Exactly one command must be given, which lets main end with RunDemo without testing for it.
  app.require_subcommand(1);
  app.footer("Run 'tandrel-host COMMAND --help' for a command's options and examples.");
  app.set_version_flag("--version", VersionText(), "Show the program's version and the libraries it runs on");

  CommonOptions infoOptions;
  CLI::App* info = app.add_subcommand("info", "Show the plug-in's identity and its output presets");
  AddCommonOptions(info, &infoOptions);
  info->footer(kInfoExamples);

  EncodeOptions encodeOptions;
  CLI::App* encode = app.add_subcommand("encode", "Encode one audio file (WAV, AIFF, FLAC, Ogg, ...)");
  encode->add_option("INPUT", encodeOptions.input, "The audio file to encode, or - for standard input")
      ->required();
  encode->add_option("OUTPUT", encodeOptions.output,
                     "The Ogg file to write, a directory for it, or - for standard output (default: INPUT "
                     "with .ogg; standard output when INPUT is - and standard output is not a terminal)");
  AddSettingsOptions(encode, &encodeOptions.settings);
  AddTextTag(encode, "--title", "Title (default: the file's own, else its name)", &encodeOptions.tags.title);
  AddTextTag(encode, "--artist", "Artist (default: the file's own)", &encodeOptions.tags.artist);
  AddTextTag(encode, "--album", "Album (default: the file's own)", &encodeOptions.tags.album);
  AddTrackOption(encode, &encodeOptions.tags.trackNumber);
  AddCommonOptions(encode, &encodeOptions.common);
  encode->footer(kEncodeExamples);

  BatchOptions batchOptions;
  CLI::App* batch = app.add_subcommand("batch", "Encode many files at once, one stream per track");
  // The vector lets INPUT take many words up to the next option, so --out may follow the files.
  batch->add_option("INPUT", batchOptions.inputs, "The audio files to encode")->required();
  batch->add_option("-o,--out", batchOptions.outputDirectory, "Directory for the Ogg files (must exist)")
      ->required();
  // The limit stays below the 1100 slots of the registry in interrupt.cpp beside this file, which
  // leaves out files once its slots are full.
  batch->add_option("-j,--jobs", batchOptions.jobs, "Tracks encoded at once (default: one per core)")
      ->check(CLI::Range(1, 1024));
  AddSettingsOptions(batch, &batchOptions.settings);
  AddTextTag(batch, "--artist", "Artist of every track (default: each file's own)",
             &batchOptions.tags.artist);
  AddTextTag(batch, "--album", "Album of every track (default: each file's own)", &batchOptions.tags.album);
  AddCommonOptions(batch, &batchOptions.common);
  batch->footer(kBatchExamples);

  DemoOptions demoOptions;
  CLI::App* demo = app.add_subcommand("demo", "Encode a few seconds of sound made on the spot");
  demo->add_option("OUTPUT", demoOptions.output,
                   "The Ogg file to write, or - for standard output (default: tandrel-demo.ogg)");
  AddSettingsOptions(demo, &demoOptions.settings);
  AddCommonOptions(demo, &demoOptions.common);
  demo->footer(kDemoExamples);

  if (argc < 2) {
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  // Must come after all the commands are added, or a valid one would be reported as unknown.
  if (ReportUnknownCommand(app, argc, argv)) return kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version arrive here as exceptions too: app.exit prints their text and returns
    // 0. CLI11's various error codes, such as 106 for a missing INPUT, all become kExitUsage.
    const int status = app.exit(error);
    return status == 0 ? kExitSuccess : kExitUsage;
  }

  // From here on a first Ctrl-C only sets a flag, so anything long-running below has to poll
  // InterruptRequested.
  InstallInterruptHandler();
  if (info->parsed()) return RunInfo(infoOptions);
  if (encode->parsed()) return RunEncode(encodeOptions);
  if (batch->parsed()) return RunBatch(batchOptions);
  return RunDemo(demoOptions);
}
