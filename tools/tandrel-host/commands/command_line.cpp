// SPDX-License-Identifier: BSD-3-Clause
#include "command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <utility>

#include "TandrelPlugIn.h"
#include "command_support.h"
#include "oggenc_rates.h"
#include "track_encoder.h"
#include "track_tags.h"

namespace tandrel::host {
namespace {

constexpr const char kEncodeExamples[] = R"(Examples:
  tandrel-host encode song.wav                     writes song.ogg at preset 2 (192 kbit/s)
  tandrel-host encode --preset 0 live.flac out/    writes out/live.ogg at 350 kbit/s (makes out/)
  tandrel-host encode --title "Intro" --artist "The Band" --track 1 take3.aiff intro.ogg
  tandrel-host encode -q 6 -t "Intro" -N 1 take3.aiff -o intro.ogg   oggenc's options (-q 6 is preset 2)
  cat take.wav | tandrel-host encode - take.ogg     reads standard input
  tandrel-host encode song.flac - | ogg123 -        writes standard output)";

constexpr const char kBatchExamples[] = R"(Examples:
  tandrel-host batch *.flac --out ogg/              one stream per core (makes ogg/)
  tandrel-host batch -j 4 --preset 4 --album "Live" cd1/*.wav --out ogg/
  tandrel-host batch -u ~/Music --out ~/ogg         the whole tree, kept; a rerun encodes only what is new
  find . -name '*.flac' -print0 | tandrel-host batch --files-from - -0 --out ogg/)";

constexpr const char kInfoExamples[] = R"(Examples:
  tandrel-host info
  tandrel-host info --plugin build/libTandrelPlugIn.so)";

constexpr const char kDemoExamples[] = R"(Examples:
  tandrel-host demo                                writes tandrel-demo.ogg
  tandrel-host demo --preset 4 out/demo.ogg)";

constexpr int kMaxJobs = 1024;

// "a number from 1 to 256": the words of a range, in help texts and checks.
template <typename Number>
std::string RangeText(Number lowest, Number highest) {
  return "a number from " + CLI::detail::to_string(lowest) + " to " + CLI::detail::to_string(highest);
}

std::string Span(int lowest, int highest) { return std::to_string(lowest) + " to " + std::to_string(highest); }

// A check that text is a number of the type of lowest and highest (a whole
// one for int, fractions too for double) from lowest to highest.
template <typename Number>
CLI::Validator NumberFrom(Number lowest, Number highest) {
  return CLI::Validator(
      [lowest, highest](std::string& text) {
        Number value = 0;
        return CLI::detail::lexical_cast(text, value) && value >= lowest && value <= highest
                   ? std::string()
                   : "takes " + RangeText(lowest, highest) + ", not '" + text + "'";
      },
      "", "");
}

// A check that text is a whole number, of any size an int holds (the range
// is the plug-in's to say).
CLI::Validator WholeNumber() {
  return CLI::Validator(
      [](std::string& text) {
        int value = 0;
        return CLI::detail::lexical_cast(text, value) ? std::string() : "takes a whole number, not '" + text + "'";
      },
      "", "");
}

// The checks below say what a value must be; CLI11 puts the option's name
// before their message ("--track: takes ..."), and its own range checks
// would print the limits of the type instead.

void AddCommonOptions(CLI::App* command, CommonOptions* common) {
  command
      ->add_option("--plugin", common->pluginPath,
                   "The plug-in module to load (default: the one beside this program, else the installed one, "
                   "" TANDREL_INSTALLED_PLUGIN_FROM_BINDIR " from the program's directory)")
      ->type_name("PATH");
  // -Q as in oggenc: -q is oggenc's quality.
  command->add_flag("-Q,--quiet", common->quiet, "Print errors only: no progress bar, notes or summary");
}

constexpr int kHighestOggencKbps = 10000;

void AddSettingsOptions(CLI::App* command, EncodeSettings* settings) {
  // The plug-in says which presets it has; the index is checked against it.
  CLI::Option* preset =
      command
          ->add_option("-p,--preset", settings->preset,
                       "Output preset, " + Span(0, BRW_PRESET_COUNT - 1) + ", see 'tandrel-host info' (default " +
                           std::to_string(kDefaultPreset) + ")")
          ->type_name("N")
          ->check(WholeNumber());
  CLI::Option* quality =
      command
          ->add_option_function<double>(
              "-q,--quality", [settings](double value) { settings->oggencQuality = value; },
              "oggenc's quality, -1 to 10: the preset nearest to the rate oggenc aims at (a note says which)")
          ->type_name("Q")
          ->check(NumberFrom(kLowestOggencQuality, kHighestOggencQuality));
  CLI::Option* rate =
      command
          ->add_option_function<int>(
              "-b,--bitrate", [settings](int value) { settings->oggencKbps = value; },
              "oggenc's nominal bit rate in kbit/s: the preset nearest to it (a note says which)")
          ->type_name("KBPS")
          ->check(NumberFrom(1, kHighestOggencKbps));
  preset->excludes(quality)->excludes(rate);
  quality->excludes(rate);
  command->add_flag("--force", settings->replace.force,
                    "Replace an existing OUTPUT even when it is not an Ogg file (it may be an input named by "
                    "mistake)");
  command->add_flag("--plugin-tags-only", settings->pluginTagsOnly,
                    "Write only the four comments the plug-in writes (title, artist, album, track number) "
                    "instead of every tag and the front cover of the input");
  command
      ->add_option("--buffer-frames", settings->bufferFrames,
                   "Frames per plug-in write call, " + Span(1, kMaxBufferFrames) + " (default " +
                       std::to_string(kDefaultBufferFrames) + "; every value gives the same file)")
      ->type_name("N")
      ->check(NumberFrom(1, kMaxBufferFrames));
}

// names: "-t,--title", oggenc's short form and the long one.
void AddTextTag(CLI::App* command, const std::string& names, const std::string& help,
                std::optional<std::string>* tag) {
  command->add_option_function<std::string>(
      names, [tag](const std::string& text) { *tag = text; }, help)->type_name("TEXT");
}

void AddTrackOption(CLI::App* command, std::optional<int>* track) {
  command
      ->add_option_function<std::string>(
          "-N,--track", [track](const std::string& text) { *track = std::stoi(text); },
          "Track number, " + Span(kFirstTrackNumber, kLastTrackNumber) + " (default: the file's own, else " +
              std::to_string(kFirstTrackNumber) + ")")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) {
            int value = 0;
            const bool number = text.find_first_not_of("0123456789") == std::string::npos && !text.empty() &&
                                text.size() <= 4 && CLI::detail::lexical_cast(text, value);
            return number && value >= kFirstTrackNumber && value <= kLastTrackNumber
                       ? std::string()
                       : "takes " + RangeText(kFirstTrackNumber, kLastTrackNumber) + ", not '" + text + "'";
          },
          "", ""));
}

bool IsVersionRequest(const char* argument) {
  return std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0;
}

// --version or -V anywhere before a "--", also after a command.
bool VersionRequested(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (IsVersionRequest(argv[i])) return true;
  }
  return false;
}

// An argument that starts with '-' and is no option of the command, and
// looks like a file name (a file of that name exists, or it has a dot or a
// slash in it), which the parser cannot tell from an option. *commandName
// gets the command it was given to.
std::string UnknownDashArgument(const CLI::App& app, int argc, char** argv, std::string* commandName) {
  const CLI::App* command = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;
    if (command == nullptr) {
      for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_name() == argument) command = sub;
      }
      if (command != nullptr) {
        *commandName = command->get_name();
        continue;
      }
    }
    if (argument.size() < 2 || argument[0] != '-') continue;
    const std::string name = argument.substr(0, argument.find('='));
    const CLI::App* owner = command != nullptr ? command : &app;
    if (owner->get_option_no_throw(name) == nullptr && app.get_option_no_throw(name) == nullptr) {
      // A negative number is the value of the option before it.
      if (name.find_first_not_of("-0123456789.") == std::string::npos) continue;
      struct stat info {};
      const bool fileLike = ::stat(argument.c_str(), &info) == 0 || argument.find_first_of("./") != std::string::npos;
      if (fileLike) return argument;
    }
  }
  return {};
}

// The hint for an argument that looks like a file name starting with '-'.
void ReportFileLikeOption(const CLI::App& app, int argc, char** argv) {
  std::string commandName = "encode";
  const std::string dashed = UnknownDashArgument(app, argc, argv, &commandName);
  if (dashed.empty()) return;
  std::fprintf(stderr,
               "note: '%s' is taken for an option. If it is a file name, put '--' before it "
               "(tandrel-host %s -- %s) or write it as './%s'.\n",
               dashed.c_str(), commandName.c_str(), dashed.c_str(), dashed.c_str());
}

// The command whose help tells the right use: the one given, else the program.
std::string HelpCommand(const CLI::App& app) {
  std::string command = "tandrel-host";
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->parsed()) command += " " + sub->get_name();
  }
  return command;
}

// "error: WHAT (see 'tandrel-host COMMAND --help')."
void PrintUsageError(const CLI::App& app, const std::string& what) {
  std::fprintf(stderr, "error: %s (see '%s --help').\n", what.c_str(), HelpCommand(app).c_str());
}

// CLI11 lists the arguments it did not expect last first; they are told
// here in the order of the command line, with the command's help to read.
void ReportUnexpected(const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> unexpected = app.remaining(true);
  std::string listed;
  for (int i = 1; i < argc; ++i) {
    const auto found = std::find(unexpected.begin(), unexpected.end(), argv[i]);
    if (found == unexpected.end()) continue;
    listed += (listed.empty() ? "" : " ") + std::string(argv[i]);
    unexpected.erase(found);
  }
  PrintUsageError(app, "not expected: " + listed);
}

// A failure of the parser in the program's words: CLI11's counts of values
// said plainly ("--preset: 1 required N missing" becomes "--preset needs a
// value (N)"). Its other sentences ("--out is required", "--preset excludes
// --quality") and the checks' own ("--track: takes ...") read as they are.
std::string UsageErrorText(const std::string& what) {
  static const std::pair<std::regex, const char*> kRewrites[] = {
      {std::regex("^(\\S+): 1 required (\\S+) missing$"), "$1 needs a value ($2)"},
      {std::regex("^(\\S+): At Most 1 required but received (\\d+)$"), "$1 is given $2 times; it takes one value"},
  };
  for (const auto& [pattern, replacement] : kRewrites) {
    if (std::regex_match(what, pattern)) return std::regex_replace(what, pattern, replacement);
  }
  return what;
}

// "info, encode, batch and demo".
std::string CommandNames(const CLI::App& app) {
  const std::vector<const CLI::App*> commands = app.get_subcommands({});
  std::string names;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    names += (i == 0 ? "" : i + 1 == commands.size() ? " and " : ", ") + commands[i]->get_name();
  }
  return names;
}

bool ReportUnknownCommand(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return false;
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == argv[1]) return false;
  }
  PrintUsageError(app, "unknown command '" + std::string(argv[1]) + "'; the commands are " + CommandNames(app));
  return true;
}

}  // namespace

std::unique_ptr<CommandLine> DefineCommandLine() {
  auto line = std::make_unique<CommandLine>();
  CLI::App* app = &line->app;
  app->require_subcommand(1);
  app->footer("Run 'tandrel-host COMMAND --help' for a command's options and examples.");
  app->set_version_flag("-V,--version", VersionText(),
                       "Show the program's version, the libraries it runs on and the plug-in it loads");

  CLI::App* info = line->info = app->add_subcommand("info", "Show the plug-in's identity and its output presets");
  AddCommonOptions(info, &line->infoOptions);
  info->footer(kInfoExamples);

  CLI::App* encode = line->encode = app->add_subcommand("encode", "Encode one audio file (WAV, AIFF, FLAC, Ogg, ...)");
  encode->add_option("INPUT", line->encodeOptions.input, "The audio file to encode, or - for standard input")
      ->type_name("FILE")
      ->required();
  const std::string outputHelp =
      "The Ogg file to write, a directory for it, or - for standard output (default: INPUT with .ogg; standard "
      "output when INPUT is - and standard output is not a terminal; a name ending in / is a directory, made "
      "when missing). An existing file that is not an Ogg file is only replaced with --force";
  encode->add_option("OUTPUT", line->encodeNames, outputHelp)->type_name("FILE");
  encode->add_option("-o,--output", line->encodeDashO, "The same as OUTPUT, as oggenc takes it")->type_name("FILE");
  AddSettingsOptions(encode, &line->encodeOptions.settings);
  AddTextTag(encode, "-t,--title", "Title (default: the file's own, else its name)", &line->encodeOptions.tags.title);
  AddTextTag(encode, "-a,--artist", "Artist (default: the file's own)", &line->encodeOptions.tags.artist);
  AddTextTag(encode, "-l,--album", "Album (default: the file's own)", &line->encodeOptions.tags.album);
  AddTrackOption(encode, &line->encodeOptions.tags.trackNumber);
  AddCommonOptions(encode, &line->encodeOptions.common);
  encode->footer(kEncodeExamples);

  CLI::App* batch = line->batch = app->add_subcommand("batch", "Encode many files at once, one stream per track");
  batch->add_option("INPUT", line->batchOptions.inputs,
                    "The audio files to encode, and folders to encode every audio file in (each output keeps "
                    "its path below the folder given)")
      ->type_name("PATH");
  batch->add_option("--files-from", line->batchOptions.nameLists,
                    "Also the files and folders named in FILE, one a line (- for standard input)")
      ->type_name("FILE");
  batch->add_flag("-0,--null", line->batchOptions.nulSeparated,
                  "The names in --files-from end in NUL bytes, as find -print0 writes them");
  batch->add_flag("-u,--update", line->batchOptions.update,
                  "Pass over a track whose output is newer than its input: a rerun encodes only what is new or "
                  "was not finished (an output takes its name only once complete, so one that stands is whole)");
  batch->add_option("-o,--out", line->batchOptions.outputDirectory, "Directory for the Ogg files (made when missing)")
      ->type_name("DIR")
      ->required();
  batch
      ->add_option("-j,--jobs", line->batchOptions.jobs,
                   "Tracks encoded at once, " + Span(1, kMaxJobs) + " (default: one per core)")
      ->type_name("N")
      ->check(NumberFrom(1, kMaxJobs));
  AddSettingsOptions(batch, &line->batchOptions.settings);
  AddTextTag(batch, "-a,--artist", "Artist of every track (default: each file's own)",
             &line->batchOptions.tags.artist);
  AddTextTag(batch, "-l,--album", "Album of every track (default: each file's own)", &line->batchOptions.tags.album);
  AddCommonOptions(batch, &line->batchOptions.common);
  batch->footer(kBatchExamples);

  CLI::App* demo = line->demo = app->add_subcommand("demo", "Encode eight seconds of sound made on the spot");
  demo->add_option("OUTPUT", line->demoOptions.output,
                   "The Ogg file to write, or - for standard output (default: tandrel-demo.ogg)")
      ->type_name("FILE");
  AddSettingsOptions(demo, &line->demoOptions.settings);
  AddCommonOptions(demo, &line->demoOptions.common);
  demo->footer(kDemoExamples);
  return line;
}

CommandLineResult ReadCommandLine(CommandLine* line, int argc, char** argv) {
  CLI::App& app = line->app;
  if (argc < 2) {
    std::fputs(app.help().c_str(), stderr);
    return {false, kExitUsage};
  }
  if (VersionRequested(argc, argv)) {
    std::printf("%s\n", VersionText().c_str());
    return {false, kExitSuccess};
  }
  if (ReportUnknownCommand(app, argc, argv)) return {false, kExitUsage};
  try {
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError&) {
    ReportUnexpected(app, argc, argv);
    ReportFileLikeOption(app, argc, argv);
    return {false, kExitUsage};
  } catch (const CLI::ParseError& error) {
    // Help asked for: printed by the parser.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return {false, app.exit(error)};
    // Options but no command: which commands there are.
    const bool noCommand = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
                           app.get_subcommands().empty();
    PrintUsageError(app, noCommand ? "no command given; the commands are " + CommandNames(app)
                                   : UsageErrorText(error.what()));
    ReportFileLikeOption(app, argc, argv);
    return {false, kExitUsage};
  }
  EncodeOptions& encode = line->encodeOptions;
  if (!line->encodeDashO.empty()) {
    encode.output = line->encodeDashO;
    encode.extraFiles = line->encodeNames;
  } else if (!line->encodeNames.empty()) {
    encode.output = line->encodeNames.front();
    encode.outputFromPosition = true;
    encode.extraFiles.assign(line->encodeNames.begin() + 1, line->encodeNames.end());
  }
  return {true, kExitSuccess};
}

}  // namespace tandrel::host
