// SPDX-License-Identifier: BSD-3-Clause
#include "module_cycles.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "TandrelPlugIn.h"
#include "plugin_loader.h"

namespace tandrel::wintest {
namespace {

using loader::EntryPoints;
using loader::Module;

constexpr std::int32_t kCycleFrames = 2205;  // 50 ms: the set-up, not the audio, is what each cycle tests

// Flushed line by line, so what was said before a fault in the DLL still reaches a redirected
// output.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// A directory counts as existing too, and a path whose attributes cannot be read for whatever
// reason counts as absent.
bool FileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A rising and falling ramp on both channels, opposite in sign.
std::vector<unsigned char> MakeRamp(std::int32_t frames) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(frames) * BRW_BYTES_PER_FRAME);
  for (std::int32_t i = 0; i < frames; ++i) {
    const std::int32_t phase = i % 200;
    // Phase 0 gives -10000, phase 100 the peak 10000, phase 199 -9800. The range keeps the
    // negation for the right channel inside 16 bits. The unsigned form makes the byte split plain:
    // -10000 is 0xD8F0, stored low byte first as F0 D8.
    const auto left = static_cast<std::uint16_t>(static_cast<std::int16_t>((phase < 100 ? phase : 200 - phase) * 200 - 10000));
    const auto right = static_cast<std::uint16_t>(static_cast<std::int16_t>(-static_cast<std::int16_t>(left)));
    unsigned char* frame = &bytes[static_cast<std::size_t>(i) * BRW_BYTES_PER_FRAME];
    frame[0] = static_cast<unsigned char>(left & 0xFF);
    frame[1] = static_cast<unsigned char>(left >> 8);
    frame[2] = static_cast<unsigned char>(right & 0xFF);
    frame[3] = static_cast<unsigned char>(right >> 8);
  }
  return bytes;
}

TrackInfo MakeTrack() {
  TrackInfo track;
  // The zeroed last byte of each field, which the strncpy calls below leave alone, keeps the
  // strings terminated.
  std::memset(&track, 0, sizeof track);
  std::strncpy(track.title, "Cycle", sizeof track.title - 1);
  std::strncpy(track.artist, "Tandrel", sizeof track.artist - 1);
  std::strncpy(track.album, "Loads", sizeof track.album - 1);
  track.trackIndex = 1;
  return track;
}

// The results of one stream's three calls.
struct StreamResults {
  // A call that was not reached keeps its -1, so the printed results show how far the stream got.
  std::int32_t init = -1;
  std::int32_t write = -1;
  std::int32_t close = -1;
  bool AllOk() const { return init == BRW_STREAM_OK && write == BRW_STREAM_OK && close == BRW_STREAM_OK; }
};

// A refused init returns at once, with nothing to close. A failed write still goes on to the
// close, so the stream is not left open when the caller unloads the module.
StreamResults EncodeOne(const EntryPoints& ep, const std::string& path, const std::vector<unsigned char>& frames) {
  StreamResults results;
  const TrackInfo track = MakeTrack();
  BRW_StreamHandle handle = nullptr;
  results.init = ep.InitStream(path.c_str(), 0, 4, 0, &track, &handle);
  if (results.init != BRW_STREAM_OK) return results;
  results.write = ep.WriteBuffer(&handle, static_cast<std::int32_t>(frames.size() / BRW_BYTES_PER_FRAME), frames.data());
  results.close = ep.CloseStream(&handle);
  return results;
}

// What the process holds, read between cycles.
struct Probe {
  long long handles = -1;      // GetProcessHandleCount
  long long handleValue = -1;  // a fresh handle's value: the lowest free slot of the handle table
  long long tlsIndex = -1;     // the index TlsAlloc gives: the lowest free one
  long long heapBytes = -1;    // bytes in use in every heap of the process
};

long long HeapBytesInUse() {
  HANDLE heaps[256];
  const DWORD count = ::GetProcessHeaps(256, heaps);
  // GetProcessHeaps answers with the number of heaps there are, even when the array is too small
  // for them; the array is then not to be used.
  if (count == 0 || count > 256) return -1;
  long long busy = 0;
  for (DWORD i = 0; i < count; ++i) {
    PROCESS_HEAP_ENTRY entry;
    if (!::HeapLock(heaps[i])) return -1;
    // A null lpData makes HeapWalk start at the heap's first entry; each later call goes on from
    // the entry it filled in.
    entry.lpData = nullptr;
    while (::HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) busy += static_cast<long long>(entry.cbData);
    }
    ::HeapUnlock(heaps[i]);
  }
  return busy;
}

// The handle count is read before the event exists, so it does not include it. The event and the
// TLS index are given back at once, or each reading would shift the next. A reading that fails
// stays -1.
Probe ReadProbe() {
  Probe probe;
  DWORD handles = 0;
  if (::GetProcessHandleCount(::GetCurrentProcess(), &handles)) probe.handles = handles;
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event != nullptr) {
    probe.handleValue = static_cast<long long>(reinterpret_cast<std::uintptr_t>(event));
    ::CloseHandle(event);
  }
  const DWORD index = ::TlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) {
    probe.tlsIndex = index;
    ::TlsFree(index);
  }
  probe.heapBytes = HeapBytesInUse();
  return probe;
}

void SayProbe(const char* name, long long first, long long last) {
  Say(std::string("probe ") + name + " " + std::to_string(first) + " " + std::to_string(last));
}

std::string Describe(const StreamResults& results) {
  return "init " + std::to_string(results.init) + ", write " + std::to_string(results.write) + ", close " +
         std::to_string(results.close);
}

}  // namespace

int RunModuleCycles(const std::string& dll, const std::string& dir, int cycles) {
  const std::string out = dir + "\\cycle.ogg";
  // Made before the loop, so this buffer is in use at both heap readings and cancels out.
  const std::vector<unsigned char> frames = MakeRamp(kCycleFrames);
  Probe first;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    loader::LoadFailure failure;
    std::unique_ptr<Module> module = Module::Open(dll, &failure);
    if (!module) {
      Say("cycle " + std::to_string(cycle) + " failed: " + failure.Describe(dll));
      return 1;
    }
    const StreamResults results = EncodeOne(module->entryPoints(), out, frames);
    if (!results.AllOk()) {
      Say("cycle " + std::to_string(cycle) + " failed: " + Describe(results));
      return 1;
    }
    // Unloaded explicitly, so that a refused FreeLibrary ends the job instead of passing unseen.
    if (!module->Unload()) {
      Say("cycle " + std::to_string(cycle) + " failed: FreeLibrary answered 0");
      return 1;
    }
    // The baseline follows the first cycle, so what a first load sets up once per process is in
    // both readings. With 10 cycles, one handle left behind by each shows as a difference of 9.
    // With no cycles at all, the first values print as -1.
    if (cycle == 1) first = ReadProbe();
  }
  const Probe last = ReadProbe();
  SayProbe("handles", first.handles, last.handles);
  SayProbe("handle-value", first.handleValue, last.handleValue);
  SayProbe("tls-index", first.tlsIndex, last.tlsIndex);
  SayProbe("heap-bytes", first.heapBytes, last.heapBytes);
  Say("cycles " + std::to_string(cycles) + " " + std::to_string(kCycleFrames) + " cycle.ogg");
  return 0;
}

int RunWithoutThreadSlot(const std::string& dll, const std::string& dir) {
  // The system DLLs the plug-in imports are in place first, as in a host
  // with windows of its own: their own start takes TLS indices too, and
  // only the plug-in's attach is to meet the empty table.
  if (::LoadLibraryA("user32.dll") == nullptr) {
    Say("without-slot failed: cannot load user32.dll");
    return 1;
  }
  std::vector<DWORD> taken;
  // Runs until TlsAlloc has nothing left to give; the indices are kept so they can be freed later.
  for (DWORD index = ::TlsAlloc(); index != TLS_OUT_OF_INDEXES; index = ::TlsAlloc()) taken.push_back(index);
  const std::string refused = dir + "\\no-slot.ogg";
  {
    loader::LoadFailure failure;
    std::unique_ptr<Module> module = Module::Open(dll, &failure);
    if (!module) {
      Say("without-slot failed: " + failure.Describe(dll));
      return 1;
    }
    const EntryPoints& ep = module->entryPoints();
    FormatInfo format;
    const std::int32_t formatResult = ep.GetFormatInfo(0, 0, &format);
    const TrackInfo track = MakeTrack();
    // A non-null marker that no stream handle can equal while this vector lives. It tells a handle
    // left alone from one set to null, and is only compared here.
    auto* const untouched = reinterpret_cast<BRW_StreamHandle>(&taken);
    BRW_StreamHandle handle = untouched;
    const std::int32_t init = ep.InitStream(refused.c_str(), 0, 4, 0, &track, &handle);
    Say("without-slot " + std::to_string(formatResult) + " " + std::to_string(init) + " " +
        (handle == untouched ? "1" : "0") + " " + (FileExists(refused) ? "1" : "0"));
    // Should the set-up succeed after all, its stream is closed before the module goes away at the
    // end of the block.
    if (init == BRW_STREAM_OK) (void)ep.CloseStream(&handle);
  }
  // The calls to back and pop_back below need at least one element.
  if (taken.empty()) {
    Say("with-slot failed: the process had no TLS index to give back");
    return 1;
  }
  ::TlsFree(taken.back());
  // Dropped from the list, so the last loop does not free an index that may have a new owner by
  // then.
  taken.pop_back();
  {
    loader::LoadFailure failure;
    std::unique_ptr<Module> module = Module::Open(dll, &failure);
    if (!module) {
      Say("with-slot failed: " + failure.Describe(dll));
      return 1;
    }
    // The results are printed, not judged: the job returns 0 whatever the three calls answered.
    const StreamResults results = EncodeOne(module->entryPoints(), dir + "\\with-slot.ogg", MakeRamp(kCycleFrames));
    Say("with-slot " + std::to_string(results.init) + " " + std::to_string(results.write) + " " +
        std::to_string(results.close) + " " + std::to_string(kCycleFrames));
  }
  // The one added is the index given back above: with 1000 taken, 999 are still listed and 1000 is
  // printed.
  Say("slots-taken " + std::to_string(taken.size() + 1));
  for (const DWORD index : taken) ::TlsFree(index);
  return 0;
}

}  // namespace tandrel::wintest
