// SPDX-License-Identifier: BSD-3-Clause
// tandrel-host: encodes audio files to Ogg Vorbis through the Tandrel plug-in,
// loaded at run time and driven through its ten entry points only.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "command_support.h"
#include "commands.h"
#include "TandrelPlugIn.h"
#include "interrupt.h"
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
  tandrel-host batch -j 4 --preset 4 --album "Live" cd1/*.wav --out ogg/)";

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

// The checks below say what a value must be; CLI11 puts the option's name
// before their message ("--track: takes ..."), and its own range checks
// would print the limits of the type instead.

void AddCommonOptions(CLI::App* command, CommonOptions* common) {
  command
      ->add_option("--plugin", common->pluginPath,
                   "The plug-in module to load (default: the one beside this program, else the installed "
                   "one in ../lib/)")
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
          ->type_name("N");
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

// CLI11 lists the arguments it did not expect last first; they are told
// here in the order of the command line, with the command's help to read.
void ReportUnexpected(const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> unexpected = app.remaining(true);
  std::string command = "tandrel-host";
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->parsed()) command += " " + sub->get_name();
  }
  std::string listed;
  for (int i = 1; i < argc; ++i) {
    const auto found = std::find(unexpected.begin(), unexpected.end(), argv[i]);
    if (found == unexpected.end()) continue;
    listed += (listed.empty() ? "" : " ") + std::string(argv[i]);
    unexpected.erase(found);
  }
  std::fprintf(stderr, "error: not expected: %s (see '%s --help').\n", listed.c_str(), command.c_str());
}

// The command named first on the line, when it is none of the commands:
// CLI11 would only say that a command is required.
bool ReportUnknownCommand(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return false;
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
  app.require_subcommand(1);
  app.footer("Run 'tandrel-host COMMAND --help' for a command's options and examples.");
  app.set_version_flag("-V,--version", VersionText(),
                       "Show the program's version, the libraries it runs on and the plug-in it loads");

  CommonOptions infoOptions;
  CLI::App* info = app.add_subcommand("info", "Show the plug-in's identity and its output presets");
  AddCommonOptions(info, &infoOptions);
  info->footer(kInfoExamples);

  EncodeOptions encodeOptions;
  CLI::App* encode = app.add_subcommand("encode", "Encode one audio file (WAV, AIFF, FLAC, Ogg, ...)");
  encode->add_option("INPUT", encodeOptions.input, "The audio file to encode, or - for standard input")
      ->type_name("FILE")
      ->required();
  std::vector<std::string> encodeNames;  // OUTPUT, and whatever follows it
  std::string encodeDashO;
  const std::string outputHelp =
      "The Ogg file to write, a directory for it, or - for standard output (default: INPUT with .ogg; standard "
      "output when INPUT is - and standard output is not a terminal; a name ending in / is a directory, made "
      "when missing). An existing file that is not an Ogg file is only replaced with --force";
  encode->add_option("OUTPUT", encodeNames, outputHelp)->type_name("FILE");
  encode->add_option("-o,--output", encodeDashO, "The same as OUTPUT, as oggenc takes it")->type_name("FILE");
  AddSettingsOptions(encode, &encodeOptions.settings);
  AddTextTag(encode, "-t,--title", "Title (default: the file's own, else its name)", &encodeOptions.tags.title);
  AddTextTag(encode, "-a,--artist", "Artist (default: the file's own)", &encodeOptions.tags.artist);
  AddTextTag(encode, "-l,--album", "Album (default: the file's own)", &encodeOptions.tags.album);
  AddTrackOption(encode, &encodeOptions.tags.trackNumber);
  AddCommonOptions(encode, &encodeOptions.common);
  encode->footer(kEncodeExamples);

  BatchOptions batchOptions;
  CLI::App* batch = app.add_subcommand("batch", "Encode many files at once, one stream per track");
  batch->add_option("INPUT", batchOptions.inputs,
                    "The audio files to encode, and folders to encode every audio file in (each output keeps "
                    "its path below the folder given)")
      ->type_name("FILE|DIR");
  batch->add_option("--files-from", batchOptions.nameLists,
                    "Also the files and folders named in LIST, one a line (- for standard input)")
      ->type_name("LIST");
  batch->add_flag("-0,--null", batchOptions.nulSeparated,
                  "The names in --files-from end in NUL bytes, as find -print0 writes them");
  batch->add_flag("-u,--update", batchOptions.update,
                  "Pass over a track whose output is newer than its input: a rerun encodes only what is new or "
                  "was not finished (an output takes its name only once complete, so one that stands is whole)");
  batch->add_option("-o,--out", batchOptions.outputDirectory, "Directory for the Ogg files (made when missing)")
      ->type_name("DIR")
      ->required();
  batch
      ->add_option("-j,--jobs", batchOptions.jobs,
                   "Tracks encoded at once, " + Span(1, kMaxJobs) + " (default: one per core)")
      ->type_name("N")
      ->check(NumberFrom(1, kMaxJobs));
  AddSettingsOptions(batch, &batchOptions.settings);
  AddTextTag(batch, "-a,--artist", "Artist of every track (default: each file's own)",
             &batchOptions.tags.artist);
  AddTextTag(batch, "-l,--album", "Album of every track (default: each file's own)", &batchOptions.tags.album);
  AddCommonOptions(batch, &batchOptions.common);
  batch->footer(kBatchExamples);

  DemoOptions demoOptions;
  CLI::App* demo = app.add_subcommand("demo", "Encode eight seconds of sound made on the spot");
  demo->add_option("OUTPUT", demoOptions.output,
                   "The Ogg file to write, or - for standard output (default: tandrel-demo.ogg)")
      ->type_name("FILE");
  AddSettingsOptions(demo, &demoOptions.settings);
  AddCommonOptions(demo, &demoOptions.common);
  demo->footer(kDemoExamples);

  if (argc < 2) {
    std::fputs(app.help().c_str(), stderr);
    return kExitUsage;
  }
  if (VersionRequested(argc, argv)) {
    std::printf("%s\n", VersionText().c_str());
    return kExitSuccess;
  }
  if (ReportUnknownCommand(app, argc, argv)) return kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError&) {
    ReportUnexpected(app, argc, argv);
    ReportFileLikeOption(app, argc, argv);
    return kExitUsage;
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    if (status == 0) return kExitSuccess;
    ReportFileLikeOption(app, argc, argv);
    return kExitUsage;
  }
  if (!encodeDashO.empty()) {
    encodeOptions.output = encodeDashO;
    encodeOptions.extraFiles = encodeNames;
  } else if (!encodeNames.empty()) {
    encodeOptions.output = encodeNames.front();
    encodeOptions.outputFromPosition = true;
    encodeOptions.extraFiles.assign(encodeNames.begin() + 1, encodeNames.end());
  }

  InstallInterruptHandler();
  // A failed allocation anywhere ends the program with one line; the files
  // it was writing are removed as the exception passes their owners.
  try {
    if (info->parsed()) return RunInfo(infoOptions);
    if (encode->parsed()) return RunEncode(encodeOptions);
    if (batch->parsed()) return RunBatch(batchOptions);
    demoOptions.program = argv[0];
    return RunDemo(demoOptions);
  } catch (const std::bad_alloc&) {
    PrintOutOfMemory();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s.\n", error.what());
  }
  return kExitFailure;
}
