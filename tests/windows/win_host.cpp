// SPDX-License-Identifier: BSD-3-Clause
// A Windows host for the plug-in DLL: loads it with the project's loader
// (LoadLibraryA, GetProcAddress for every entry point) and runs the host
// contract end to end.
// The tracks it encodes are left in the output directory for the Linux side
// to read and to compare with the Linux build's files.
//
//   tandrel-win-host.exe DLL_PATH OUTPUT_DIR
//
// Exit status 0 when every check passed. Message boxes wait for a user, so
// nothing here passes a zero stream handle or opens the about box.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "plugin_loader.h"
#include "release_checks.h"
#include "shifted_stack.h"
#include "support/expected_presets.h"
#include "track_plan.h"

namespace {

// main refuses to start under another ANSI code page, before the DLL is loaded.
constexpr UINT kExpectedCodePage = 1252;
// Fill byte for a record before the DLL sees it. It is not zero, so padding the DLL wrote as zero
// can be told from bytes it left alone.
constexpr unsigned char kMarker = 0xA5;
// Larger than both records, which end at 172 and 136, so a write past the end of either one lands
// in marked bytes and is noticed.
constexpr std::size_t kRecordRoom = 256;  // bytes offered to the record calls
constexpr char kPlugInName[] = "Tandrel Plugin";
constexpr int32_t kLeadingValue = 10;
// 0x10001 is the 65537 named in the check messages.
constexpr int32_t kSupportWord = 0x10001;
// These offsets describe the format record: text in bytes 0 to 32, its NUL at 33, a gap up to 127,
// the extension at 128 to 131 and an integer at 132 to 135. They are spelled out as numbers, not
// taken from FormatInfo, so a change to the struct's layout shows up as a failed check.
constexpr std::size_t kDescriptionLength = 33;
constexpr std::size_t kExtensionOffset = 128;
constexpr std::size_t kScaledRateOffset = 132;
constexpr std::size_t kFormatRecordEnd = 136;
constexpr uintptr_t kInvalidWindow = 0xDEAD0;
// 20 seconds, far more than a call that fails at once needs.
constexpr DWORD kAboutBoxWatchdogMs = 20000;

using tandrel::test::ExpectedPreset;
using tandrel::test::kExpectedPresets;
using EntryPoints = tandrel::loader::EntryPoints;

using tandrel::wintest::Check;

// Copies the bytes instead of casting the pointer, which keeps the read valid for any alignment
// and clear of aliasing rules.
int32_t IntAt(const unsigned char* bytes, std::size_t offset) {
  int32_t value = 0;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// The range is half open: to itself is not examined, and an empty range counts as a match.
bool AllBytesAre(const unsigned char* bytes, std::size_t from, std::size_t to, unsigned char value) {
  for (std::size_t i = from; i < to; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

// name at offset, then zero bytes up to the end of the field.
bool PaddedNameAt(const unsigned char* bytes, std::size_t offset, std::size_t width) {
  // sizeof counts the terminating NUL, so the length is 14. For the long name at offset 8 the text
  // fills bytes 8 to 21 and the zeros must start at 22.
  const std::size_t length = sizeof kPlugInName - 1;
  return std::memcmp(bytes + offset, kPlugInName, length) == 0 &&
         AllBytesAre(bytes, offset + length, offset + width, 0);
}

// Each round closes before it initialises, so the first one proves that closing is accepted before
// this host has ever called init, and the second that repeating the calls changes no answer. Init
// is the last of the two in a round, which leaves the DLL initialised for the checks that follow.
void CheckModuleCalls(const EntryPoints& ep) {
  for (int round = 0; round < 2; ++round) {
    const std::string tag = " (call " + std::to_string(round + 1) + ")";
    Check(ep.ClosePlugInDLL() == BRW_DONE, "BRW_ClosePlugInDLL answers 1" + tag);
    Check(ep.DisplayAdvancedConfigDlg() == BRW_DONE, "BRW_DisplayAdvancedConfigDlg answers 1" + tag);
    Check(ep.InitPlugInDLL() == BRW_DONE, "BRW_InitPlugInDLL answers 1" + tag);
    Check(ep.GetPlugInSupportInfo() == kSupportWord, "BRW_GetPlugInSupportInfo answers 65537" + tag);
  }
}

// Returns the whole marked buffer and not just the struct, so that callers can examine the bytes
// behind it too.
std::vector<unsigned char> IdentityRecord(const EntryPoints& ep, int32_t first) {
  std::vector<unsigned char> bytes(kRecordRoom, kMarker);
  Check(ep.GetPlugInInfo(first, reinterpret_cast<PlugInInfo*>(bytes.data())) == BRW_DONE,
        "BRW_GetPlugInInfo answers 1 (first argument " + std::to_string(first) + ")");
  return bytes;
}

void CheckIdentityRecord(const EntryPoints& ep) {
  const std::vector<unsigned char> record = IdentityRecord(ep, 0);
  const unsigned char* b = record.data();
  Check(IntAt(b, 0) == kLeadingValue, "identity: 10 at offset 0");
  Check(IntAt(b, 4) == BRW_PRESET_COUNT, "identity: 5 at offset 4");
  Check(PaddedNameAt(b, 8, BRW_LONG_NAME_SIZE), "identity: long name at 8, zero-padded to 135");
  Check(PaddedNameAt(b, 136, BRW_SHORT_NAME_SIZE), "identity: short name at 136, zero-padded to 167");
  Check(IntAt(b, 168) == 0, "identity: 0 at offset 168");
  Check(AllBytesAre(b, sizeof(PlugInInfo), kRecordRoom, kMarker),
        "identity: marker untouched from offset 172");
  // The vectors are compared over all 256 bytes, so this also covers the padding and the untouched
  // tail.
  Check(IdentityRecord(ep, -123456) == record, "identity: the first argument has no influence");
}

// Hands back the buffer even when the DLL refuses the index, since the caller then checks that it
// was not touched.
std::vector<unsigned char> FormatRecord(const EntryPoints& ep, int32_t first, int32_t index,
                                        int32_t* result) {
  std::vector<unsigned char> bytes(kRecordRoom, kMarker);
  *result = ep.GetFormatInfo(first, index, reinterpret_cast<FormatInfo*>(bytes.data()));
  return bytes;
}

void CheckValidFormatRecord(const std::vector<unsigned char>& record, const ExpectedPreset& row,
                            const std::string& tag) {
  const unsigned char* b = record.data();
  Check(std::memcmp(b, row.description, kDescriptionLength) == 0 && b[kDescriptionLength] == 0,
        tag + ": 33-character description and NUL");
  // The gap behind the NUL must keep the marker. Clearing the description field to zero before
  // filling it would fail here.
  Check(AllBytesAre(b, kDescriptionLength + 1, kExtensionOffset, kMarker), tag + ": marker at 34..127");
  // Four bytes are compared so that the terminating NUL is included.
  Check(std::memcmp(b + kExtensionOffset, "ogg", 4) == 0, tag + ": 'ogg\\0' at 128");
  Check(IntAt(b, kScaledRateOffset) == row.scaledRate,
        tag + ": scaledRate " + std::to_string(row.scaledRate));
  Check(AllBytesAre(b, kFormatRecordEnd, kRecordRoom, kMarker), tag + ": marker untouched from offset 136");
}

void CheckFormatRecords(const EntryPoints& ep) {
  // Runs one step past both ends of the valid range: with 5 presets the indexes are -1 to 5, of
  // which 0 to 4 must be answered and the two outer ones refused.
  for (int32_t index = -1; index <= BRW_PRESET_COUNT; ++index) {
    const std::string tag = "format " + std::to_string(index);
    int32_t result = -1;
    const std::vector<unsigned char> record = FormatRecord(ep, 0, index, &result);
    const bool valid = index >= 0 && index < BRW_PRESET_COUNT;
    Check(result == (valid ? BRW_DONE : BRW_FORMAT_UNKNOWN), tag + ": answers " + (valid ? "1" : "0"));
    if (valid) {
      CheckValidFormatRecord(record, kExpectedPresets[index], tag);
    } else {
      Check(AllBytesAre(record.data(), 0, kRecordRoom, kMarker), tag + ": record untouched");
    }
    int32_t again = -1;
    // The left side of && is finished first, so again already holds the second call's answer when
    // it is compared.
    Check(FormatRecord(ep, 0x7FFFFFFF, index, &again) == record && again == result,
          tag + ": the first argument has no influence");
  }
}

// Thread entry that receives the DLL function as its parameter and passes the answer on as the
// thread's exit code, where the waiting side can read it.
DWORD WINAPI AskSupportWord(LPVOID parameter) {
  return static_cast<DWORD>(reinterpret_cast<BRW_GetPlugInSupportInfo_fn>(parameter)());
}

// Starting and ending a thread sends the DLL its thread notifications.
void CheckThreadNotifications(const EntryPoints& ep) {
  HANDLE thread = ::CreateThread(nullptr, 0, AskSupportWord,
                                 reinterpret_cast<LPVOID>(ep.GetPlugInSupportInfo), 0, nullptr);
  Check(thread != nullptr, "a thread starts while the DLL is loaded");
  if (thread == nullptr) return;
  DWORD code = 0;
  // The exit code is fetched only once the wait has succeeded. If either call fails, ended is
  // false and the check below fails.
  const bool ended =
      ::WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeThread(thread, &code);
  ::CloseHandle(thread);
  Check(ended && code == static_cast<DWORD>(kSupportWord), "the thread calls the DLL and ends");
}

DWORD WINAPI ShowAboutBox(LPVOID parameter) {
  const auto display = reinterpret_cast<BRW_DisplayAboutDlg_fn>(parameter);
  return static_cast<DWORD>(display(reinterpret_cast<BRW_WindowHandle>(kInvalidWindow)));
}

// MessageBoxA fails at once for an owner window that does not exist (and,
// under Wine without a display, for any owner), so the about box's answer on
// failure can be checked without a user. Should a box appear all the same,
// nobody would dismiss it: the watchdog then ends the host.
void CheckAboutBoxWithInvalidOwner(const EntryPoints& ep) {
  // The call runs on a thread of its own so that this one can stop waiting for it.
  HANDLE thread =
      ::CreateThread(nullptr, 0, ShowAboutBox, reinterpret_cast<LPVOID>(ep.DisplayAboutDlg), 0, nullptr);
  if (thread == nullptr) return Check(false, "about box: a thread to show it starts");
  // The stuck thread cannot be joined, so the process is ended from here with the status of a
  // failed run. stdout is flushed first, so the report does not depend on what process teardown
  // does with buffered text.
  if (::WaitForSingleObject(thread, kAboutBoxWatchdogMs) != WAIT_OBJECT_0) {
    Check(false, "about box with an invalid owner returns at once (it is waiting for a user)");
    std::fflush(stdout);
    ::ExitProcess(1);
  }
  // Starts at 1 so that a failed GetExitCodeThread cannot pass for the expected answer 0.
  DWORD answer = 1;
  ::GetExitCodeThread(thread, &answer);
  ::CloseHandle(thread);
  Check(answer == 0, "about box with an invalid owner: BRW_DisplayAboutDlg answers 0");
}

// Any failure to read the attributes counts as absent, and a directory counts as existing.
bool FileExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Puts a recognisable file in the way of a stream. EncodeTrack expects it to be replaced,
// CheckRefusedStreams expects it to survive.
void WriteJunk(const std::string& path) {
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fputs("an older file that the stream replaces", file);
    std::fclose(file);
  }
}

// Runs one stream from open to close and leaves its file in dir. The Linux program repeats these
// calls, so a change to the file name, the track, the signal or the arguments has to be made there
// as well.
void EncodeTrack(const EntryPoints& ep, const std::string& dir, int32_t preset,
                 const std::vector<unsigned char>& signal) {
  const std::string tag = "track at preset " + std::to_string(preset);
  const std::string path = dir + "\\" + tandrel::wintest::TrackFileName(preset);
  WriteJunk(path);
  const TrackInfo track = tandrel::wintest::TrackFor(preset);
  BRW_StreamHandle stream = nullptr;
  // The 7 and the 9 must match the values the Linux side passes, so that both builds get the same
  // input.
  const int32_t opened = ep.InitStream(path.c_str(), 7, preset, 9, &track, &stream);
  Check(opened == BRW_STREAM_OK && stream != nullptr, tag + ": BRW_InitStream answers 0 and sets the handle");
  // A refused open leaves no stream to write to or close.
  if (opened != BRW_STREAM_OK) return;
  Check(tandrel::wintest::WriteTrack(ep.WriteBuffer, &stream, signal) == BRW_STREAM_OK,
        tag + ": every BRW_WriteBuffer answers 0");
  // CloseStream receives the address of the variable and could change it, so the value is kept for
  // the comparison afterwards.
  const BRW_StreamHandle before = stream;
  Check(ep.CloseStream(&stream) == BRW_STREAM_OK, tag + ": BRW_CloseStream answers 0");
  Check(stream == before, tag + ": the handle variable keeps its value after the close");
}

// Opens and closes a stream without writing audio. The file stays in dir, where the Linux side
// expects it to hold 0 frames.
void CheckCloseAfterInit(const EntryPoints& ep, const std::string& dir) {
  const std::string path = dir + "\\" + tandrel::wintest::kCloseAfterInitFileName;
  const TrackInfo track = tandrel::wintest::TrackFor(0);
  BRW_StreamHandle stream = nullptr;
  Check(ep.InitStream(path.c_str(), 0, 0, 0, &track, &stream) == BRW_STREAM_OK, "close after init: opens");
  if (stream != nullptr) Check(ep.CloseStream(&stream) == BRW_STREAM_OK, "close after init: closes with 0");
}

void CheckRefusedStreams(const EntryPoints& ep, const std::string& dir) {
  // A value that is neither null nor a handle from the DLL: a refused call that stored anything in
  // the variable, even null, would be noticed.
  const auto sentinel = reinterpret_cast<BRW_StreamHandle>(static_cast<uintptr_t>(0x1234));
  const TrackInfo track = tandrel::wintest::TrackFor(0);

  const std::string missing = dir + "\\missing-directory\\track.ogg";
  BRW_StreamHandle stream = sentinel;
  Check(ep.InitStream(missing.c_str(), 0, 0, 0, &track, &stream) == BRW_STREAM_REFUSED,
        "missing directory: BRW_InitStream answers 1");
  Check(stream == sentinel && !FileExists(missing), "missing directory: handle unchanged, no file");

  const std::string kept = dir + "\\kept.ogg";
  // The nearest invalid preset on either side of the range. File and handle are set up afresh for
  // each, so the second result does not depend on the first.
  for (const int32_t preset : {-1, BRW_PRESET_COUNT}) {
    WriteJunk(kept);
    stream = sentinel;
    Check(ep.InitStream(kept.c_str(), 0, preset, 0, &track, &stream) == BRW_STREAM_REFUSED,
          "preset " + std::to_string(preset) + ": BRW_InitStream answers 1");
    Check(stream == sentinel && FileExists(kept),
          "preset " + std::to_string(preset) + ": file and handle untouched");
  }
  ::DeleteFileA(kept.c_str());
}

}  // namespace

// Exit status 2 means the run could not start (wrong arguments or code page), 1 that the DLL did
// not load or a check failed.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DLL_PATH OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dllPath = argv[1];
  const std::string dir = argv[2];
  if (::GetACP() != kExpectedCodePage) {
    std::fprintf(stderr,
                 "error: the ANSI code page is %u, the tags are Windows-1252 (%u): run Wine with "
                 "LANG=en_US.UTF-8\n",
                 ::GetACP(), kExpectedCodePage);
    return 2;
  }
  tandrel::loader::LoadFailure failure;
  std::unique_ptr<tandrel::loader::Module> module = tandrel::loader::Module::Open(dllPath, &failure);
  // Only a DLL that could not be loaded at all ends the run here. One that loads but lacks an
  // entry point goes on to the check below and is counted as a failure in the summary.
  if (!module && failure.missingEntryPoint == nullptr) {
    std::fprintf(stderr, "error: %s\n", failure.Describe(dllPath).c_str());
    return 1;
  }
  Check(module != nullptr,
        module != nullptr ? "GetProcAddress finds every entry point" : failure.Describe(dllPath));
  if (module) {
    const EntryPoints& ep = module->entryPoints();
    CheckModuleCalls(ep);
    CheckIdentityRecord(ep);
    CheckFormatRecords(ep);
    CheckThreadNotifications(ep);
    CheckAboutBoxWithInvalidOwner(ep);
    // One signal serves all presets, so the tracks differ only by preset and tags.
    const std::vector<unsigned char> signal = tandrel::wintest::MakeSignal(tandrel::wintest::kFramesPerTrack);
    // Every call of the tracks' streams enters the DLL with another alignment
    // of the stack on 32-bit Windows (shifted_stack.h).
    const EntryPoints shifted = tandrel::wintest::WithShiftedStacks(ep);
    for (int32_t preset = 0; preset < BRW_PRESET_COUNT; ++preset) EncodeTrack(shifted, dir, preset, signal);
#if defined(__i386__)
    // One bit stands for each shift, so 0xF means that all four occurred.
    Check(tandrel::wintest::ShiftsUsed() == 0xF,
          "the streams were called with the stack at each of its 4 shifts");
#endif
    CheckCloseAfterInit(ep, dir);
    CheckRefusedStreams(ep, dir);
  }
  // Unloading comes after the last call into the DLL and is done explicitly, because the result
  // would be lost in the destructor. The failures are counted after it, so this check is included.
  if (module) Check(module->Unload(), "FreeLibrary unloads the DLL");
  const int failures = tandrel::wintest::FailureCount();
  std::printf("%s: %d failure(s)\n", failures == 0 ? "PASSED" : "FAILED", failures);
  return failures == 0 ? 0 : 1;
}
