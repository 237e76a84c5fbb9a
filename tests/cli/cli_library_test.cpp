// SPDX-License-Identifier: BSD-3-Clause
// A music library converted as a user converts one: a tree of artists and
// albums in FLAC, MP3 and WAV with tags and cover art, two albums with a
// track "01" each, a cover image and a hidden file beside the tracks. One
// command keeps the tree and every tag; a run stopped halfway and run again
// with --update finishes the rest; a third run encodes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "cli_fixture.h"
#include "host_process.h"
#include "support/ogg_pages.h"

namespace tandrel::test {
namespace {

// What a command prints on standard output; throws when it fails.
std::string Output(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string text;
  char chunk[4096];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, got);
  if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  return text;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// NAME=value with the name in capitals (field names are case-blind), sorted.
std::vector<std::string> Normalised(std::vector<std::string> fields) {
  for (std::string& field : fields) {
    const std::size_t equals = field.find('=');
    std::transform(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(equals), field.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  }
  std::sort(fields.begin(), fields.end());
  return fields;
}

// The output's comments as vorbiscomment lists them, the picture apart.
struct Listed {
  std::vector<std::string> fields;
  int pictures = 0;
};

Listed CommentsOf(const std::string& ogg) {
  Listed listed;
  for (const std::string& line : Lines(Output("vorbiscomment -l " + Quoted(ogg)))) {
    if (line.rfind("METADATA_BLOCK_PICTURE=", 0) == 0) {
      ++listed.pictures;
    } else {
      listed.fields.push_back(line);
    }
  }
  listed.fields = Normalised(listed.fields);
  return listed;
}

std::vector<std::string> AudioPacketsOf(const std::string& ogg) {
  const OggFile file = ReadOggPages(ReadFileBytes(ogg));
  std::vector<std::string> packets;
  for (std::size_t i = 3; i < file.packets.size(); ++i) packets.push_back(file.packets[i].bytes);
  return packets;
}

long long ModifiedAt(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// Every regular file below directory, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& directory) {
  std::vector<std::string> files;
  const std::string listed = Output("cd " + Quoted(directory) + " && find . -type f -print0");
  std::size_t start = 0;
  for (std::size_t end; (end = listed.find('\0', start)) != std::string::npos; start = end + 1) {
    files.push_back(listed.substr(start + 2, end - start - 2));
  }
  std::sort(files.begin(), files.end());
  return files;
}

class HostLibrary : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    WriteFileBytes(Path("cover.png"), TinyPng());
    AudioSpec spec;
    spec.frames = 44100;
    const std::string album1 = Path("Music/Artist A/Album 1");
    const std::string album2 = Path("Music/Artist B/Album 2");
    Output("mkdir -p " + Quoted(album1) + " " + Quoted(album2));
    spec.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    WriteAudio(album1 + "/01.flac", spec);
    Output("metaflac --remove-all-tags --set-tag=TITLE=First --set-tag=ARTIST='Artist A' "
           "--set-tag='ALBUM=Album 1' --set-tag=TRACKNUMBER=1 --set-tag=TRACKTOTAL=2 --set-tag=DATE=2003 "
           "--set-tag=GENRE=Rock --set-tag='ALBUMARTIST=Artist A' --set-tag=DISCNUMBER=1 "
           "--set-tag='COMMENT=two words' --set-tag='REPLAYGAIN_TRACK_GAIN=-2.00 dB' "
           "--import-picture-from='3||front||" + Path("cover.png") + "' " + Quoted(album1 + "/01.flac"));
    spec.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    WriteAudio(Path("plain.wav"), spec);
    Output("lame --quiet --id3v2-only --tt Second --ta 'Artist A' --tl 'Album 1' --tn 2/2 --ty 2003 " +
           Quoted(Path("plain.wav")) + " " + Quoted(album1 + "/02.mp3"));
    WriteAudio(album2 + "/01.wav", spec);  // untagged
    WriteFileBytes(album2 + "/cover.jpg", "\xff\xd8\xff\xe0 not audio");
    WriteAudio(album2 + "/.01.wav", spec);  // hidden
    // A link to a file is a track; a link to a folder is not walked.
    Output("ln -s ../../../plain.wav " + Quoted(album2 + "/02.wav"));
    Output("ln -s 'Artist A' " + Quoted(Path("Music/Also A")));
    // Not audio: a link that leads nowhere, a RIFF file of another form.
    Output("ln -s nowhere.wav " + Quoted(album2 + "/gone.wav"));
    WriteFileBytes(album2 + "/clip.avi", std::string("RIFF\x10\0\0\0AVI LIST\0\0\0\0", 20));
  }
};

TEST_F(HostLibrary, ConvertsInOneCommandKeepingTheTreeEveryTagAndTheCovers) {
  const HostRun run = RunHost({"batch", "--quiet", Path("Music"), "--out", Path("OGG")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(FilesBelow(Path("OGG")), (std::vector<std::string>{"Artist A/Album 1/01.ogg", "Artist A/Album 1/02.ogg",
                                                               "Artist B/Album 2/01.ogg", "Artist B/Album 2/02.ogg"}));
  // Every field metaflac reads from the FLAC, and its picture.
  const std::string flac = Path("Music/Artist A/Album 1/01.flac");
  const Listed first = CommentsOf(Path("OGG/Artist A/Album 1/01.ogg"));
  EXPECT_EQ(first.fields, Normalised(Lines(Output("metaflac --export-tags-to=- " + Quoted(flac)))));
  EXPECT_EQ(first.pictures, 1);
  const Listed second = CommentsOf(Path("OGG/Artist A/Album 1/02.ogg"));
  EXPECT_EQ(second.fields, Normalised({"TITLE=Second", "ARTIST=Artist A", "ALBUM=Album 1", "TRACKNUMBER=2",
                                       "TRACKTOTAL=2", "DATE=2003", "LENGTH=1000"}));
  EXPECT_EQ(CommentsOf(Path("OGG/Artist B/Album 2/01.ogg")).fields, std::vector<std::string>{"TITLE=01"});
  // The audio is the plug-in's own for the same samples.
  const HostRun plain = RunHost({"encode", "--quiet", "--plugin-tags-only", flac, Path("plain.ogg")});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  EXPECT_TRUE(AudioPacketsOf(Path("OGG/Artist A/Album 1/01.ogg")) == AudioPacketsOf(Path("plain.ogg")));

  // What was passed over is said in one line; the run is not quiet this time.
  const HostRun again = RunHost({"batch", Path("Music"), "--out", Path("OGG2")});
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_TRUE(Contains(again.err, "note: passed over 3 files that are not audio, 1 hidden file or folder and 1 "
                                  "link to a folder.\n"))
      << again.err;
  EXPECT_TRUE(Contains(again.err, "note: created the directory '" + Path("OGG2") + "'.\n")) << again.err;
}

// A folder of the tree the user may not read stops the batch before anything
// is encoded, rather than leaving its tracks out in silence.
TEST_F(HostLibrary, AFolderThatCannotBeReadStopsTheBatchBeforeItStarts) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs root and the user nobody";
  Output("chmod -R a+rX " + Quoted(Dir()) + " && chmod 0777 " + Quoted(Dir()));
  const std::string locked = Path("Music/Artist B/Album 2");
  ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);  // root's
  HostSetup setup;
  setup.asNobody = true;
  const HostRun run = RunHost({"batch", Path("Music"), "--out", Path("OGG")}, setup);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(run.err, "error: cannot read '" + locked + "' (Permission denied).\n"
                     "error: nothing was encoded; make the folder readable, or leave it out.\n");
  EXPECT_EQ(::access(Path("OGG").c_str(), F_OK), -1) << "the output directory was made";

  // A track in a readable folder that cannot be read itself fails as a
  // track, and the others are encoded.
  ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((locked + "/01.wav").c_str(), 0600), 0);
  const HostRun track = RunHost({"batch", "--quiet", Path("Music"), "--out", Path("OGG")}, setup);
  EXPECT_EQ(track.exitStatus, 1) << track.err;
  EXPECT_TRUE(Contains(track.err, "error: 1 of 4 tracks failed.\n")) << track.err;
  EXPECT_EQ(FilesBelow(Path("OGG")), (std::vector<std::string>{"Artist A/Album 1/01.ogg", "Artist A/Album 1/02.ogg",
                                                               "Artist B/Album 2/02.ogg"}));
}

bool WaitFor(RunningHost* host, const std::function<bool()>& check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!check() && host->StillRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return check();
}

// One track at a time; the third input is a FIFO the test feeds half a
// track and holds open, so the run is stopped after the first album is done
// and before the second is begun, whatever the speed of the machine.
TEST_F(HostLibrary, AStoppedRunRunAgainWithUpdateFinishesTheRestAndThenDoesNothing) {
  ASSERT_EQ(::mkfifo(Path("late.fifo").c_str(), 0600), 0);
  const std::string wav = ReadFileBytes(Path("plain.wav"));
  const std::string albumA = Path("Music/Artist A");
  const std::string albumB = Path("Music/Artist B");
  const std::string out = Path("OGG");
  {
    RunningHost host({"batch", "--quiet", "-j", "1", albumA, Path("late.fifo"), albumB, "--out", out});
    int writer = -1;
    ASSERT_TRUE(WaitFor(&host, [&] {
      return writer >= 0 || (writer = ::open(Path("late.fifo").c_str(), O_WRONLY | O_NONBLOCK)) >= 0;
    })) << "the host never reached the FIFO";
    ::fcntl(writer, F_SETFL, 0);    ASSERT_EQ(::write(writer, wav.data(), wav.size() / 2), static_cast<ssize_t>(wav.size() / 2));
    host.Signal(SIGINT);
    ::close(writer);
    const HostRun stopped = host.Wait();
    EXPECT_EQ(stopped.exitStatus, 128 + SIGINT) << stopped.err;
  }
  EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"Album 1/01.ogg", "Album 1/02.ogg"}));
  const long long firstWritten = ModifiedAt(out + "/Album 1/01.ogg");

  const HostRun rest = RunHost({"batch", "-u", "-j", "1", albumA, albumB, "--out", out});
  ASSERT_EQ(rest.exitStatus, 0) << rest.err;
  EXPECT_TRUE(Contains(rest.err, "note: 2 tracks are up to date (the output is newer than the input) and passed "
                                 "over.\n"))
      << rest.err;
  EXPECT_EQ(FilesBelow(out),
            (std::vector<std::string>{"Album 1/01.ogg", "Album 1/02.ogg", "Album 2/01.ogg", "Album 2/02.ogg"}));
  EXPECT_EQ(ModifiedAt(out + "/Album 1/01.ogg"), firstWritten) << "a finished track was encoded again";

  const HostRun nothing = RunHost({"batch", "-u", albumA, albumB, "--out", out});
  ASSERT_EQ(nothing.exitStatus, 0) << nothing.err;
  EXPECT_TRUE(Contains(nothing.err, "note: 4 tracks are up to date")) << nothing.err;
  EXPECT_EQ(nothing.out, "") << "no table of no tracks";

  // A newer input is encoded again.
  const std::string touched = Path("Music/Artist B/Album 2/01.wav");
  Output("touch -d '+1 hour' " + Quoted(touched));
  const HostRun newer = RunHost({"batch", "-u", albumB, "--out", out + "/Album 2/.."});
  ASSERT_EQ(newer.exitStatus, 0) << newer.err;
  EXPECT_TRUE(Contains(newer.err, "note: 1 track is up to date (the output is newer than the input) and passed "
                                  "over.\n"))
      << newer.err;
  EXPECT_TRUE(Contains(newer.out, touched)) << newer.out;
}

// Scripts hand their lists over: a line each, or NUL-separated as
// find -print0 writes them (a name with a line feed in it).
TEST_F(HostLibrary, TakesItsInputsFromAList) {
  const std::string odd = Path("Music/Artist B/Album 2/new\nline.wav");
  AudioSpec spec;
  spec.frames = 4410;
  WriteAudio(odd, spec);
  WriteFileBytes(Path("list0"), Path("Music/Artist A") + std::string(1, '\0') + odd + std::string(1, '\0'));
  const HostRun run = RunHost({"batch", "--quiet", "--files-from", Path("list0"), "-0", "--out", Path("OGG")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(FilesBelow(Path("OGG")),
            (std::vector<std::string>{"Album 1/01.ogg", "Album 1/02.ogg", "new\nline.ogg"}));

  HostSetup setup;
  WriteFileBytes(Path("list"), Path("Music/Artist B") + "\n\n");
  setup.stdinFile = Path("list");
  const HostRun lines = RunHost({"batch", "--quiet", "--files-from", "-", "--out", Path("OGG-lines")}, setup);
  ASSERT_EQ(lines.exitStatus, 0) << lines.err;

  const HostRun missing = RunHost({"batch", "--files-from", Path("no-list"), "--out", Path("OGG-none")});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.err, "error: cannot read '" + Path("no-list") + "' (No such file or directory).\n");
  WriteFileBytes(Path("empty-list"), "\n");
  const HostRun none = RunHost({"batch", "--files-from", Path("empty-list"), "--out", Path("OGG-none")});
  EXPECT_EQ(none.exitStatus, 2);
  EXPECT_EQ(none.err, "error: no input: name the files or folders to encode, or a list of them with --files-from.\n");
  EXPECT_EQ(::access(Path("OGG-none").c_str(), F_OK), -1);
  EXPECT_EQ(FilesBelow(Path("OGG-lines")),
            (std::vector<std::string>{"Album 2/01.ogg", "Album 2/02.ogg", "Album 2/new\nline.ogg"}));
}

}  // namespace
}  // namespace tandrel::test
