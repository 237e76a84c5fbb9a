// SPDX-License-Identifier: BSD-3-Clause
// The Windows DLLs under Wine, beyond the write-failure sweep: what stands
// at the output path (a DOS device name, a directory, a file held open
// elsewhere) is left alone and the set-up answers 1; and streams on many
// Win32 threads give the files of the same streams encoded alone.
//
// Device names reach whatever the Wine prefix maps them to, so those cases
// run in a copy of the prefix whose every COM and LPT port is a plain file
// of the test's own directory, and only once no link of its dosdevices/
// leads into /dev. The copy also maps a name of the object namespace to a
// plain file ("\\.\tandrel-port"), which a path that got past the checks
// would replace, and a share ("\\tandrel\share") to a directory of the
// test's own.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TandrelPlugIn.h"
#include "complete_file.h"
#include "support/temp_dir.h"
#include "wine_process.h"

namespace tandrel::test {
namespace {

constexpr int kMaxPorts = 256;        // Wine's COM numbers (LPT: one fewer)
constexpr int kNamedPorts = 9;        // COM1-COM9, LPT1-LPT9: each a file of its own
constexpr int kParallelStreams = 32;  // as on Linux (parallel_streams_test.cpp)
constexpr char kPortText[] = "a port's file, never to be touched";
constexpr char kNamespacePort[] = "tandrel-port";  // dosdevices/tandrel-port: a plain file
constexpr char kShare[] = "tandrel\\share";         // dosdevices/unc/tandrel/share: a directory
constexpr char kOlderFile[] = "an older file that must stay";

// The names Windows takes for devices, in the spellings a host may hand over
// (UTF-8 here; Wine passes "COM¹" on in the ANSI code page, Windows-1252).
const char* const kDeviceNames[] = {
    "CON",
    "con.ogg",
    "NUL",
    "nul.ogg",
    "Nul.tar.ogg",
    "AUX.ogg",
    "aux",
    "PRN.ogg",
    "prn",
    "COM1.ogg",
    "com5.ogg",
    "COM9",
    "LPT1.ogg",
    "lpt9.ogg",
    "CONIN$",
    "conout$.ogg",
    "COM1 .ogg",
    "Com2...",
    "lpt3.  ",
    "COM3:",
    "COM\xC2\xB9.ogg",
    "LPT\xC2\xB3.ogg",
    "COM0.ogg",
    "lpt0",
    "Lpt0.tar.ogg",
    "com0 .x",
    "COM\xC2\xB2",
    "com\xC2\xB3.ogg",
    "LPT\xC2\xB9 .ogg",
    "lpt\xC2\xB2...",
};

// Names that only look like devices: ordinary files, which the stream writes.
const char* const kOrdinaryNames[] = {"console.ogg", "COM10.ogg", "auxiliary.ogg", "nul-not.ogg",
                                      "LPT0x.ogg",   "COM00.ogg", "LPT\xC2\xB9\xC2\xB2.ogg", "COM\xC2\xB9x.ogg"};

std::string Shell(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int RunIn(const std::string& prefix, const std::string& command) {
  return std::system(("(export WINEPREFIX=" + Shell(prefix) + "; " + command + ") >/dev/null 2>&1").c_str());
}

// The links of prefix/dosdevices that lead into /dev.
std::vector<std::string> LinksIntoDev(const std::string& prefix) {
  std::vector<std::string> links;
  const std::string dir = prefix + "/dosdevices";
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return {"(no " + dir + ")"};
  while (const dirent* entry = ::readdir(listing)) {
    char target[4096];
    const std::string link = dir + "/" + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string to(target, static_cast<std::size_t>(length));
    if (to == "/dev" || to.rfind("/dev/", 0) == 0) links.push_back(entry->d_name);
  }
  ::closedir(listing);
  return links;
}

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(listing);
  return names;
}

// Waits until Wine's mount manager has made the ports' links: the entries
// of dosdevices/ stay the same for a while.
bool PortLinksSettled(const std::string& prefix) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::set<std::string> last = NamesIn(prefix + "/dosdevices");
  int stableRounds = 0;
  while (stableRounds < 15) {  // 1.5 s without a change
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
    const std::set<std::string> now = NamesIn(prefix + "/dosdevices");
    stableRounds = now == last ? stableRounds + 1 : 0;
    last = now;
  }
  return true;
}

// Where the link of a port leads ("" when there is none).
std::string PortTarget(const std::string& prefix, std::string port) {
  for (char& c : port) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  char target[4096];
  const ssize_t length = ::readlink((prefix + "/dosdevices/" + port).c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "";
}

// A copy of the environment's prefix whose ports are files of portsDir, with
// kNamespacePort a file there too and kShare the directory shareDir;
// returns why the device cases cannot run, or "".
std::string PreparePrefix(const std::string& prefix, const std::string& portsDir, const std::string& shareDir,
                          const std::string& scratch) {
  const char* base = std::getenv("WINEPREFIX");
  if (base == nullptr || *base == '\0')
    return "WINEPREFIX is not set: the device cases need a throw-away prefix";
  if (std::system(("cp -a " + Shell(base) + " " + Shell(prefix)).c_str()) != 0)
    return "cannot copy the prefix";
  ::mkdir(portsDir.c_str(), 0700);
  std::ofstream reg(scratch + "/ports.reg", std::ios::binary);
  reg << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n";
  for (int n = 1; n <= kMaxPorts; ++n) {
    for (const std::string kind : {"COM", "LPT"}) {
      const std::string port = kind + std::to_string(n);
      const std::string file = portsDir + "/" + (n <= kNamedPorts ? port : "other");
      WriteFileBytes(file, kPortText);
      reg << "\"" << port << "\"=\"" << file << "\"\r\n";
    }
  }
  reg.close();
  if (RunIn(prefix, "wineserver -k; wine regedit /S " + Shell(WinePath(scratch + "/ports.reg"))) != 0) {
    return "wine regedit could not map the ports";
  }
  if (RunIn(prefix, "wineserver -k; wineserver -p; wine cmd /c exit") != 0) return "cannot restart Wine";
  // Wine's mount manager makes the ports' links once a server starts: the
  // mapped ports first, then a link for each serial device of the system,
  // which takes a port number even when every one is mapped. Once all are
  // made, the links into /dev go (the devices themselves stay as they are).
  if (!PortLinksSettled(prefix)) return "Wine's links of dosdevices/ do not settle";
  for (const std::string& link : LinksIntoDev(prefix)) ::unlink((prefix + "/dosdevices/" + link).c_str());
  const std::vector<std::string> left = LinksIntoDev(prefix);
  if (!left.empty()) return "dosdevices/" + left.front() + " leads into /dev";
  for (int n = 1; n <= kNamedPorts; ++n) {
    for (const std::string kind : {"COM", "LPT"}) {
      const std::string port = kind + std::to_string(n);
      if (PortTarget(prefix, port) != portsDir + "/" + port) return port + " is not mapped to its file";
    }
  }
  const std::string namespacePort = portsDir + "/" + kNamespacePort;
  WriteFileBytes(namespacePort, kPortText);
  const std::string unc = prefix + "/dosdevices/unc";
  ::mkdir(unc.c_str(), 0700);
  ::mkdir((unc + "/tandrel").c_str(), 0700);
  ::mkdir(shareDir.c_str(), 0700);
  const std::string portLink = prefix + "/dosdevices/" + kNamespacePort;
  const std::string shareLink = unc + "/tandrel/share";
  (void)::unlink(portLink.c_str());  // the copy's own, should the prefix have them
  (void)::unlink(shareLink.c_str());
  if (::symlink(namespacePort.c_str(), portLink.c_str()) != 0 ||
      ::symlink(shareDir.c_str(), shareLink.c_str()) != 0) {
    return "cannot map the namespace name and the share";
  }
  return "";
}

// The prefix of the device cases, made once for the DLLs of both architectures.
struct DevicePrefix {
  TempDir dir;
  std::string prefix = dir.File("prefix");
  std::string ports = dir.File("ports");
  std::string share = dir.File("share");
  std::string unavailable = PreparePrefix(prefix, ports, share, dir.path());
};

class WineOutputPaths : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string why = FindWineBuild(GetParam(), &build_);
    if (!why.empty()) GTEST_SKIP() << why;
  }

  static void TearDownTestSuite() {
    if (devices_) RunIn(devices_->prefix, "wineserver -k");
    devices_.reset();
  }

  static const DevicePrefix& Devices() {
    if (!devices_) devices_ = std::make_unique<DevicePrefix>();
    return *devices_;
  }

  // "init RESULT HANDLE-KEPT" of one set-up at path (job "path" or "held").
  std::string SetUpAt(const std::string& job, const std::string& path, const std::string& prefix = "") const {
    return SetUpAtWindowsPath(job, WinePath(path), prefix);
  }

  // The same for a path as a Windows program names it.
  std::string SetUpAtWindowsPath(const std::string& job, const std::string& path,
                                 const std::string& prefix = "") const {
    WineOptions options;
    options.prefix = prefix;
    const WineRun run = RunWineHost(build_, job, {path}, options);
    if (!run.Clean() || run.lines.empty()) return run.Describe();
    return run.lines.back();
  }

  WineBuild build_;
  TempDir dir_;
  TempDir locales_;
  static std::unique_ptr<DevicePrefix> devices_;
};

std::unique_ptr<DevicePrefix> WineOutputPaths::devices_;

TEST_P(WineOutputPaths, DeviceNamesAreRefusedAndTouchNothing) {
  const DevicePrefix& devices = Devices();
  if (!devices.unavailable.empty()) GTEST_SKIP() << devices.unavailable;
  const std::string& prefix = devices.prefix;
  const std::string& ports = devices.ports;
  const std::string out = dir_.File("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  std::vector<std::string> names(std::begin(kDeviceNames), std::end(kDeviceNames));
  names.insert(names.end(), std::begin(kOrdinaryNames), std::end(kOrdinaryNames));
  std::vector<std::string> answers(names.size());
  ForEachWineJob(names.size(),
                 [&](std::size_t i) { answers[i] = SetUpAt("path", out + "/" + names[i], prefix); });
  const std::vector<std::string> linksAfter = LinksIntoDev(prefix);

  EXPECT_TRUE(linksAfter.empty()) << "a link into /dev appeared during the test: dosdevices/"
                                  << linksAfter.front();
  std::set<std::string> expectedFiles;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool device = i < std::size(kDeviceNames);
    EXPECT_EQ(answers[i], device ? "init 1 1" : "init 0 0") << "'" << names[i] << "'";
    if (!device) expectedFiles.insert(names[i]);
  }
  EXPECT_EQ(NamesIn(out), expectedFiles) << "a device name made a file";
  for (int n = 1; n <= kNamedPorts; ++n) {
    for (const std::string kind : {"COM", "LPT"}) {
      const std::string file = ports + "/" + kind + std::to_string(n);
      EXPECT_EQ(ReadFileBytes(file), kPortText) << "the file of port " << kind << n << " was touched";
    }
  }
  EXPECT_EQ(ReadFileBytes(ports + "/other"), kPortText);
}

// The object namespace in every spelling Windows reads as "\\.\" or "\\?\"
// (forward slashes, mixed ones, the NT form "\??\"), and device names
// relative to a drive's current directory: refused, the file they lead to
// left as it was. A drive path or a share through the namespace is a disk
// path and is written.
TEST_P(WineOutputPaths, NamespaceSpellingsAndDriveRelativeDevicesAreRefusedButDiskPathsTaken) {
  const DevicePrefix& devices = Devices();
  if (!devices.unavailable.empty()) GTEST_SKIP() << devices.unavailable;
  const std::string port = std::string(kNamespacePort);
  const std::vector<std::string> refused = {
      "\\\\.\\" + port, "//./" + port, "\\\\./" + port, "/\\.\\" + port, "//?/" + port, "\\/?/" + port,
      "\\??\\" + port, "C:COM1",   "c:com2.ogg",  "C:LPT1.ogg",  "Z:COM3",    "C:CON",
  };
  const std::string dirPath = WinePath(dir_.path());  // "Z:\..."
  std::string dirForward = dirPath;
  std::replace(dirForward.begin(), dirForward.end(), '\\', '/');
  const std::string share = kShare;
  const std::vector<std::pair<std::string, std::string>> taken = {
      {"\\\\?\\UNC\\" + share + "\\unc.ogg", devices.share + "/unc.ogg"},
      {"//?/UNC/tandrel/share/unc-forward.ogg", devices.share + "/unc-forward.ogg"},
      {"\\\\" + share + "\\plain-share.ogg", devices.share + "/plain-share.ogg"},
      {"\\\\?\\" + dirPath + "\\drive.ogg", dir_.File("drive.ogg")},
      {"//?/" + dirForward + "/drive-forward.ogg", dir_.File("drive-forward.ogg")},
      {"\\\\.\\" + dirPath + "\\drive-dot.ogg", dir_.File("drive-dot.ogg")},
  };
  std::vector<std::string> answers(refused.size() + taken.size());
  ForEachWineJob(answers.size(), [&](std::size_t i) {
    const std::string& path = i < refused.size() ? refused[i] : taken[i - refused.size()].first;
    answers[i] = SetUpAtWindowsPath("path", path, devices.prefix);
  });
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(answers[i], "init 1 1") << "'" << refused[i] << "'";
  }
  EXPECT_EQ(ReadFileBytes(devices.ports + "/" + port), kPortText) << "a namespace path replaced the file";
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(ReadFileBytes(devices.ports + "/COM" + std::to_string(n)), kPortText) << "COM" << n;
  }
  EXPECT_EQ(ReadFileBytes(devices.ports + "/LPT1"), kPortText);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(answers[refused.size() + i], "init 0 0") << "'" << taken[i].first << "'";
    EXPECT_EQ(ReadFileBytes(taken[i].second).rfind("OggS", 0), 0u) << "'" << taken[i].first << "' wrote no file";
  }
  EXPECT_TRUE(LinksIntoDev(devices.prefix).empty());
}

// The superscript ports are device names by the character the host's bytes
// stand for in its ANSI code page: "COM" and the byte 0xB9 is "COM¹" in
// Windows-1252 and is refused, but "COM№" in Windows-1251 (Wine's code page
// in a Russian locale, made here with localedef so that Wine can also name
// the file on this side), an ordinary name that is written.
TEST_P(WineOutputPaths, ASuperscriptIsOneByTheHostsCodePage) {
  const DevicePrefix& devices = Devices();
  if (!devices.unavailable.empty()) GTEST_SKIP() << devices.unavailable;
  std::string hex;
  for (const unsigned char byte : WinePath(dir_.path()) + "\\COM\xB9.ogg") {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  WineOptions windows1252;
  windows1252.prefix = devices.prefix;
  WineOptions windows1251;
  windows1251.locale = "ru_RU.UTF-8";
  windows1251.localeDir = locales_.path();
  ASSERT_EQ(std::system(("localedef -i ru_RU -f UTF-8 " + Shell(locales_.File("ru_RU.UTF-8")) + " 2>&1").c_str()),
            0)
      << "localedef cannot make ru_RU.UTF-8 (Debian's locales package, scripts/packages-windows.txt)";
  const WineRun superscript = RunWineHost(build_, "path-bytes", {hex}, windows1252);
  ASSERT_TRUE(superscript.Clean() && !superscript.lines.empty()) << superscript.Describe();
  EXPECT_EQ(superscript.lines.back(), "init 1 1") << "COM\xC2\xB9.ogg in Windows-1252 was not refused";
  EXPECT_TRUE(NamesIn(dir_.path()).empty());
  const WineRun numero = RunWineHost(build_, "path-bytes", {hex}, windows1251);
  ASSERT_TRUE(numero.Clean() && !numero.lines.empty()) << numero.Describe();
  EXPECT_EQ(numero.lines.back(), "init 0 0") << "COM\xE2\x84\x96.ogg in Windows-1251 was refused";
  const std::string numeroName = "COM\xE2\x84\x96.ogg";
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{numeroName});
  EXPECT_TRUE(IsCompleteFile(dir_.File(numeroName), 0));
}

// Paths longer than MAX_PATH (260 characters), in every spelling a host may
// use: a drive path, with forward slashes, already in the "\\?\" form, a
// share. Each is written (an older file there replaced), and its name
// outside ASCII (the host's Windows-1252) arrives as it does in a short
// path. A long path to a directory, or into a directory that is not there,
// is refused as a short one is.
TEST_P(WineOutputPaths, PathsLongerThanMaxPathAreWritten) {
  const DevicePrefix& devices = Devices();
  if (!devices.unavailable.empty()) GTEST_SKIP() << devices.unavailable;
  const std::string parts[] = {std::string(90, 'd'), std::string(90, 'e'), std::string(90, 'f')};
  std::string deep;
  for (const std::string& part : parts) deep += "/" + part;
  const std::string share = devices.share + "/" + GetParam();  // the prefix serves both DLLs
  const std::string shareName = std::string(kShare) + "\\" + GetParam();
  ASSERT_EQ(::mkdir(share.c_str(), 0700), 0);
  for (const std::string& base : {dir_.path(), share}) {
    std::string made = base;
    for (const std::string& part : parts) {
      made += "/" + part;
      ASSERT_EQ(::mkdir(made.c_str(), 0700), 0) << made;
    }
  }
  const std::string name = "Caf\xC3\xA9 " + std::string(40, 'x');  // UTF-8 here, one byte to the host
  const std::string local = dir_.path() + deep;
  std::string forward = WinePath(local);
  std::replace(forward.begin(), forward.end(), '\\', '/');
  std::string shareDeep = deep;
  std::replace(shareDeep.begin(), shareDeep.end(), '/', '\\');
  WriteFileBytes(local + "/" + name + " drive.ogg", kOlderFile);
  const std::vector<std::pair<std::string, std::string>> taken = {
      {WinePath(local) + "\\" + name + " drive.ogg", local + "/" + name + " drive.ogg"},
      {forward + "/" + name + " forward.ogg", local + "/" + name + " forward.ogg"},
      {"\\\\?\\" + WinePath(local) + "\\" + name + " namespace.ogg", local + "/" + name + " namespace.ogg"},
      {"\\\\" + shareName + shareDeep + "\\" + name + " share.ogg", share + deep + "/" + name + " share.ogg"},
  };
  const std::vector<std::string> refused = {WinePath(local), WinePath(local) + "\\missing\\" + name + ".ogg"};
  std::vector<std::string> answers(taken.size() + refused.size());
  ForEachWineJob(answers.size(), [&](std::size_t i) {
    const std::string& path = i < taken.size() ? taken[i].first : refused[i - taken.size()];
    answers[i] = SetUpAtWindowsPath("path", path, devices.prefix);
  });
  for (std::size_t i = 0; i < taken.size(); ++i) {
    SCOPED_TRACE(taken[i].first);
    EXPECT_GT(taken[i].first.size(), 260u);
    EXPECT_EQ(answers[i], "init 0 0");
    EXPECT_TRUE(IsCompleteFile(taken[i].second, 0));
  }
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(answers[taken.size() + i], "init 1 1") << refused[i];
  }
  std::set<std::string> expected;
  for (const char* spelling : {" drive.ogg", " forward.ogg", " namespace.ogg"}) expected.insert(name + spelling);
  EXPECT_EQ(NamesIn(local), expected);
  EXPECT_EQ(NamesIn(share + deep), std::set<std::string>{name + " share.ogg"});
}

// A FIFO under a Z: path (Wine's view of a Unix directory) is no disk file:
// the set-up answers 1 and the FIFO stays, by either slash.
TEST_P(WineOutputPaths, AFifoIsLeftAlone) {
  const std::string fifo = dir_.File("live.ogg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string forward = WinePath(fifo);
  std::replace(forward.begin(), forward.end(), '\\', '/');
  EXPECT_EQ(SetUpAt("path", fifo), "init 1 1");
  EXPECT_EQ(SetUpAtWindowsPath("path", forward), "init 1 1");
  struct stat info {};
  EXPECT_TRUE(::lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
  EXPECT_EQ(NamesIn(dir_.path()), std::set<std::string>{"live.ogg"});
}

TEST_P(WineOutputPaths, DirectoryAndFileHeldOpenElsewhereAreLeftAlone) {
  const std::string directory = dir_.File("a-directory");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  EXPECT_EQ(SetUpAt("path", directory), "init 1 1");
  struct stat info {};
  EXPECT_TRUE(::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) << "the directory went";
  EXPECT_TRUE(NamesIn(directory).empty());

  // Held open with every sharing right: a deletion would only be pending,
  // and the new file would vanish with the other handle.
  const std::string held = dir_.File("held.ogg");
  WriteFileBytes(held, kOlderFile);
  EXPECT_EQ(SetUpAt("held", held), "init 1 1");
  EXPECT_EQ(ReadFileBytes(held), kOlderFile) << "the file held open elsewhere was replaced or deleted";

  // Once nobody holds it, the file is replaced.
  EXPECT_EQ(SetUpAt("path", held), "init 0 0");
  EXPECT_EQ(ReadFileBytes(held).rfind("OggS", 0), 0u) << "the older file was not replaced";

  // A read-only file cannot be deleted: still there after DeleteFileA, it
  // is left as it was.
  const std::string readOnly = dir_.File("read-only.ogg");
  WriteFileBytes(readOnly, kOlderFile);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  EXPECT_EQ(SetUpAt("path", readOnly), "init 1 1");
  EXPECT_EQ(ReadFileBytes(readOnly), kOlderFile) << "the read-only file was replaced";

}

// A first buffer of ten seconds on a thread with a 1 MiB stack: the DLL's
// own build of the encoder keeps its work areas on the stack as well.
TEST_P(WineOutputPaths, ALargeFirstBufferOnAOneMebibyteStackGivesACompleteFile) {
  const WineRun run = RunWineHost(build_, "large", {WinePath(dir_.path()), "10"});
  ASSERT_TRUE(run.Clean()) << run.Describe();
  ASSERT_FALSE(run.lines.empty()) << run.Describe();
  long long frames = 0;
  char name[64] = {};
  ASSERT_EQ(std::sscanf(run.lines.back().c_str(), "large %lld %63s", &frames, name), 2) << run.lines.back();
  EXPECT_EQ(frames, 10LL * BRW_SAMPLE_RATE);
  EXPECT_TRUE(IsCompleteFile(dir_.File(name), frames));
}

TEST_P(WineOutputPaths, ThirtyTwoThreadsGiveTheFilesOfStreamsEncodedAlone) {
  const WineRun run =
      RunWineHost(build_, "parallel", {WinePath(dir_.path()), std::to_string(kParallelStreams)});
  ASSERT_TRUE(run.Clean()) << run.Describe();
  ASSERT_EQ(run.lines.size(), static_cast<std::size_t>(kParallelStreams)) << run.Describe();
  for (const std::string& line : run.lines) {
    SCOPED_TRACE(line);
    int index = -1;
    long long frames = 0;
    char parallel[64] = {};
    char alone[64] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "stream %d %lld %63s %63s", &index, &frames, parallel, alone), 4)
        << "a stream did not answer 0 to every call";
    EXPECT_TRUE(IsCompleteFile(dir_.File(parallel), frames));
    EXPECT_TRUE(ReadFileBytes(dir_.File(parallel)) == ReadFileBytes(dir_.File(alone)))
        << "the stream encoded alone gives another file";
  }
}

INSTANTIATE_TEST_SUITE_P(Dlls, WineOutputPaths, ::testing::Values("i686", "x86_64"));

}  // namespace
}  // namespace tandrel::test
