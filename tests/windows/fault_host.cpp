// SPDX-License-Identifier: BSD-3-Clause
// The Windows side of the fault tests: runs one job against the plug-in DLL
// per invocation and prints what happened, one line per fact, for the Linux
// side (tests/reliability) to judge with the checks it applies to the Linux
// module. The Linux side sets the file-size limit of this process, chooses
// the inputs and reads the files.
//
//   tandrel-win-fault-host.exe stream DLL OUT PCM PRESET LIFT FRAMES...
//       One stream: BRW_InitStream at OUT with preset PRESET, one
//       BRW_WriteBuffer per FRAMES count (frames taken in turn from the raw
//       s16le stereo file PCM), BRW_CloseStream. Prints "call RESULT SIZE
//       WHOLE" per call (SIZE: OUT's size right after it, -1 when there is
//       none; WHOLE: 1 when OUT is then a run of whole Ogg pages, else 0),
//       "handle-kept 0|1" after a refused set-up and "left-open 0|1" at the
//       end. With LIFT 1, after the first call that fails it prints "lift"
//       and waits for a line on standard input (the disk is made free again).
//   tandrel-win-fault-host.exe parallel DLL DIR STREAMS
//       STREAMS streams on as many Win32 threads, started together, then
//       each again alone on this thread: "stream I FRAMES PARALLEL ALONE"
//       (file names in DIR) once every call of both answered 0.
//   tandrel-win-fault-host.exe path DLL PATH
//       One set-up at PATH: "init RESULT HANDLE-KEPT", and the stream closed
//       again if it opened.
//   tandrel-win-fault-host.exe path-bytes DLL HEX
//       The same for the path whose bytes are HEX, two hexadecimal digits
//       each: bytes of the process's ANSI code page that the command line
//       could not carry.
//   tandrel-win-fault-host.exe held DLL PATH
//       The same set-up while PATH is held open by this process with every
//       sharing right (its deletion can then only be pending).
//   tandrel-win-fault-host.exe race DLL PATH TARGET TRIALS
//       TRIALS set-ups at PATH (each stream closed again at once) while
//       another process keeps planting a link to TARGET there; after each,
//       TARGET is read back. Prints "race TRIALS OPENED WRITTEN REMOVED":
//       the trials after which TARGET held other bytes than before, and
//       those after which it was gone; either way it is then written back.
//   tandrel-win-fault-host.exe allocation DLL DIR PERSIST
//       DLL is the test build TandrelPlugInAllocationFaults.dll. One stream
//       without failure (run 0, DIR\run-0.ogg), then one per allocation it
//       made, with that allocation failing (PERSIST 1: every later one too),
//       each into DIR\run-N.ogg: "run N", then "call RESULT ALLOCATIONS SIZE"
//       per call (the allocations made up to its end; the last write has no
//       frames), then "end".
//   tandrel-win-fault-host.exe cycles DLL DIR CYCLES
//   tandrel-win-fault-host.exe no-slot DLL DIR
//       The DLL loaded and unloaded again and again, and loaded into a
//       process without a free TLS index (module_cycles.h).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TandrelPlugIn.h"
#include "module_cycles.h"
#include "plugin_loader.h"

namespace {

using EntryPoints = tandrel::loader::EntryPoints;

constexpr std::int32_t kBufferFramesAlone = 4410;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Whether a handle to path is still open: an open that shares nothing fails.
bool LeftOpen(const std::string& path) {
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

std::uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Whether the file at path is a run of whole Ogg pages from its first byte
// to its last: each page's length read from its header, the next capture
// pattern right after it, and every page's CRC as it should be.
bool HoldsWholePages(const std::string& path) {
  constexpr std::size_t kHeaderSize = 27;
  constexpr std::size_t kCrcOffset = 22;
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kHeaderSize || std::memcmp(&bytes[at], "OggS", 4) != 0) return false;
    const std::size_t segments = bytes[at + 26];
    if (bytes.size() - at < kHeaderSize + segments) return false;
    std::size_t size = kHeaderSize + segments;
    for (std::size_t i = 0; i < segments; ++i) size += bytes[at + kHeaderSize + i];
    if (bytes.size() - at < size) return false;
    std::uint32_t crc = 0;  // over the page with its CRC field read as zeros
    for (std::size_t i = 0; i < size; ++i) {
      const bool crcField = i >= kCrcOffset && i < kCrcOffset + 4;
      crc ^= static_cast<std::uint32_t>(crcField ? 0 : bytes[at + i]) << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    if (crc != ReadLe32(&bytes[at + kCrcOffset])) return false;
    at += size;
  }
  return true;
}

void SayCall(std::int32_t result, const std::string& out) {
  Say("call " + std::to_string(result) + " " + std::to_string(FileSize(out)) + " " +
      (HoldsWholePages(out) ? "1" : "0"));
}

TrackInfo MakeTrack(const std::string& title, std::uint8_t trackIndex) {
  TrackInfo track;
  std::memset(&track, 0x5A, sizeof track);
  std::memset(track.title, 0, sizeof track.title);
  std::memset(track.artist, 0, sizeof track.artist);
  std::memset(track.album, 0, sizeof track.album);
  std::strncpy(track.title, title.c_str(), sizeof track.title - 1);
  std::strncpy(track.artist, "Tandrel", sizeof track.artist - 1);
  std::strncpy(track.album, "Faults", sizeof track.album - 1);
  track.trackIndex = trackIndex;
  return track;
}

void WaitForLift() {
  Say("lift");
  char line[16];
  (void)std::fgets(line, sizeof line, stdin);
}

int RunStream(const EntryPoints& ep, int argc, char** argv) {
  if (argc < 6) return 2;
  const std::string out = argv[2];
  std::vector<unsigned char> frames;
  if (!ReadWholeFile(argv[3], &frames)) {
    std::fprintf(stderr, "error: cannot read %s\n", argv[3]);
    return 2;
  }
  const std::int32_t preset = std::atoi(argv[4]);
  bool liftPending = std::strcmp(argv[5], "1") == 0;
  const TrackInfo track = MakeTrack("Limits", 4);
  auto* const untouched = reinterpret_cast<BRW_StreamHandle>(&frames);
  BRW_StreamHandle handle = untouched;
  const std::int32_t init = ep.InitStream(out.c_str(), 0, preset, 0, &track, &handle);
  SayCall(init, out);
  if (init != BRW_STREAM_OK) {
    Say(std::string("handle-kept ") + (handle == untouched ? "1" : "0"));
  } else {
    std::size_t offset = 0;
    for (int i = 6; i < argc; ++i) {
      const std::int32_t count = std::atoi(argv[i]);
      const std::size_t end = offset + static_cast<std::size_t>(count) * BRW_BYTES_PER_FRAME;
      if (end > frames.size()) {
        std::fprintf(stderr, "error: %s holds fewer frames than the buffers ask for\n", argv[3]);
        return 2;
      }
      const std::int32_t result = ep.WriteBuffer(&handle, count, frames.data() + offset);
      SayCall(result, out);
      if (liftPending && result != BRW_STREAM_OK) {
        WaitForLift();
        liftPending = false;
      }
      offset = end;
    }
    const std::int32_t close = ep.CloseStream(&handle);
    SayCall(close, out);
  }
  Say(std::string("left-open ") + (LeftOpen(out) ? "1" : "0"));
  return 0;
}

// The same generator on every stream, with a seed of its own: a tone whose
// period follows the seed, and noise.
std::vector<unsigned char> MakeSignal(std::int32_t frames, std::uint32_t seed) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(frames) * BRW_BYTES_PER_FRAME);
  std::uint32_t noise = seed * 2654435761u + 1;
  const std::int32_t period = 60 + static_cast<std::int32_t>(seed % 200);
  for (std::int32_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const std::int32_t hiss = static_cast<std::int32_t>(noise >> 22) - 512;
    const std::int32_t phase = i % period;
    const std::int32_t tone = (phase < period / 2 ? phase : period - phase) * 16000 / period - 4000;
    const auto left = static_cast<std::uint16_t>(static_cast<std::int16_t>(tone + hiss));
    const auto right = static_cast<std::uint16_t>(static_cast<std::int16_t>(tone / 2 - hiss));
    unsigned char* frame = &bytes[static_cast<std::size_t>(i) * BRW_BYTES_PER_FRAME];
    frame[0] = static_cast<unsigned char>(left & 0xFF);
    frame[1] = static_cast<unsigned char>(left >> 8);
    frame[2] = static_cast<unsigned char>(right & 0xFF);
    frame[3] = static_cast<unsigned char>(right >> 8);
  }
  return bytes;
}

struct ParallelStream {
  const EntryPoints* ep;
  std::string path;
  std::int32_t preset;
  std::int32_t bufferFrames;
  TrackInfo track;
  std::vector<unsigned char> frames;
  volatile LONG* waiting;
  bool allOk = false;
};

bool EncodeStream(const EntryPoints& ep, const std::string& path, std::int32_t preset, const TrackInfo& track,
                  const std::vector<unsigned char>& frames, std::int32_t bufferFrames) {
  BRW_StreamHandle handle = nullptr;
  if (ep.InitStream(path.c_str(), 0, preset, 0, &track, &handle) != BRW_STREAM_OK) return false;
  bool ok = true;
  const auto total = static_cast<std::int32_t>(frames.size() / BRW_BYTES_PER_FRAME);
  for (std::int32_t done = 0; done < total; done += bufferFrames) {
    const std::int32_t count = done + bufferFrames <= total ? bufferFrames : total - done;
    ok = ep.WriteBuffer(&handle, count, &frames[static_cast<std::size_t>(done) * BRW_BYTES_PER_FRAME]) ==
             BRW_STREAM_OK &&
         ok;
  }
  return ep.CloseStream(&handle) == BRW_STREAM_OK && ok;
}

DWORD WINAPI RunParallelStream(LPVOID parameter) {
  auto* stream = static_cast<ParallelStream*>(parameter);
  ::InterlockedDecrement(stream->waiting);
  while (*stream->waiting > 0) ::SwitchToThread();  // all streams start together
  stream->allOk = EncodeStream(*stream->ep, stream->path, stream->preset, stream->track, stream->frames,
                               stream->bufferFrames);
  return 0;
}

int RunParallel(const EntryPoints& ep, int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string dir = argv[2];
  const int count = std::atoi(argv[3]);
  volatile LONG waiting = count;
  std::vector<ParallelStream> streams;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    streams.push_back({&ep, dir + "\\parallel-" + n + ".ogg", i % BRW_PRESET_COUNT, 512 + 347 * i,
                       MakeTrack("Parallel " + n, static_cast<std::uint8_t>(i)),
                       MakeSignal(20000 + 1500 * i, 1000 + static_cast<std::uint32_t>(i)), &waiting});
  }
  std::vector<HANDLE> threads;
  for (ParallelStream& stream : streams) {
    HANDLE thread = ::CreateThread(nullptr, 0, RunParallelStream, &stream, 0, nullptr);
    if (thread == nullptr) {
      std::fprintf(stderr, "error: CreateThread failed\n");
      std::exit(1);  // the started threads wait for it forever
    }
    threads.push_back(thread);
  }
  for (HANDLE thread : threads) {
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
  }
  for (int i = 0; i < count; ++i) {
    const ParallelStream& stream = streams[i];
    const std::string alone = dir + "\\alone-" + std::to_string(i) + ".ogg";
    const bool aloneOk =
        EncodeStream(ep, alone, stream.preset, stream.track, stream.frames, kBufferFramesAlone);
    if (stream.allOk && aloneOk) {
      Say("stream " + std::to_string(i) + " " + std::to_string(stream.frames.size() / BRW_BYTES_PER_FRAME) +
          " parallel-" + std::to_string(i) + ".ogg alone-" + std::to_string(i) + ".ogg");
    } else {
      Say("stream " + std::to_string(i) + " failed: parallel " + (stream.allOk ? "0" : "not 0") + ", alone " +
          (aloneOk ? "0" : "not 0"));
    }
  }
  return 0;
}

struct LargeBuffer {
  const EntryPoints* ep;
  std::string path;
  std::vector<unsigned char> frames;
  bool allOk = false;
};

DWORD WINAPI RunLargeBuffer(LPVOID parameter) {
  auto* large = static_cast<LargeBuffer*>(parameter);
  const auto count = static_cast<std::int32_t>(large->frames.size() / BRW_BYTES_PER_FRAME);
  large->allOk = EncodeStream(*large->ep, large->path, 2, MakeTrack("Large", 0), large->frames, count);
  return 0;
}

// One buffer of seconds of audio, the stream's first, on a thread whose
// stack is 1 MiB, the default of a Windows thread (the encoder keeps work
// areas on the stack).
int RunLarge(const EntryPoints& ep, const std::string& dir, int seconds) {
  LargeBuffer large{&ep, dir + "\\large.ogg", MakeSignal(seconds * BRW_SAMPLE_RATE, 7)};
  HANDLE thread = ::CreateThread(nullptr, 1 << 20, RunLargeBuffer, &large, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    std::fprintf(stderr, "error: CreateThread failed\n");
    return 1;
  }
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  Say(large.allOk ? "large " + std::to_string(large.frames.size() / BRW_BYTES_PER_FRAME) + " large.ogg"
                  : std::string("large failed"));
  return 0;
}

int RunPath(const EntryPoints& ep, const std::string& path) {
  const TrackInfo track = MakeTrack("Path", 0);
  BRW_StreamHandle untouched = reinterpret_cast<BRW_StreamHandle>(static_cast<std::uintptr_t>(0x1234));
  BRW_StreamHandle handle = untouched;
  const std::int32_t init = ep.InitStream(path.c_str(), 0, 0, 0, &track, &handle);
  Say("init " + std::to_string(init) + " " + (handle == untouched ? "1" : "0"));
  if (init == BRW_STREAM_OK) (void)ep.CloseStream(&handle);
  return 0;
}

// The bytes that pairs of hexadecimal digits stand for; "" when hex is not such pairs.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long value = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2 || value == 0) return "";
    bytes += static_cast<char>(value);
  }
  return hex.size() % 2 == 0 ? bytes : "";
}

int RunHeld(const EntryPoints& ep, const std::string& path) {
  HANDLE held =
      ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "error: cannot open %s to hold it\n", path.c_str());
    return 2;
  }
  const int status = RunPath(ep, path);
  ::CloseHandle(held);
  return status;
}

int RunRace(const EntryPoints& ep, const std::string& path, const std::string& target, int trials) {
  std::vector<unsigned char> before;
  if (!ReadWholeFile(target, &before)) {
    std::fprintf(stderr, "error: cannot read %s\n", target.c_str());
    return 2;
  }
  const TrackInfo track = MakeTrack("Race", 0);
  int opened = 0;
  int written = 0;
  int removed = 0;
  for (int trial = 0; trial < trials; ++trial) {
    BRW_StreamHandle handle = nullptr;
    if (ep.InitStream(path.c_str(), 0, 0, 0, &track, &handle) == BRW_STREAM_OK) {
      ++opened;
      (void)ep.CloseStream(&handle);
    }
    std::vector<unsigned char> now;
    const bool there = ReadWholeFile(target, &now);
    if (!there || now != before) {
      ++(there ? written : removed);
      std::FILE* file = std::fopen(target.c_str(), "wb");
      if (file == nullptr || std::fwrite(before.data(), 1, before.size(), file) != before.size()) {
        std::fprintf(stderr, "error: cannot write %s back\n", target.c_str());
        return 2;
      }
      std::fclose(file);
    }
  }
  Say("race " + std::to_string(trials) + " " + std::to_string(opened) + " " + std::to_string(written) + " " +
      std::to_string(removed));
  return 0;
}

using FailAllocationFn = void(__cdecl*)(long failing, int persist);
using AllocationsMadeFn = long(__cdecl*)();

constexpr std::int32_t kSweepBufferFrames = 6000;
constexpr std::int32_t kSweepFrames = 4 * kSweepBufferFrames + 1500;

// An export of the test build, as a plain function pointer (or null).
void (*TestExport(HMODULE dll, const char* name))() {
  return dll != nullptr ? reinterpret_cast<void (*)()>(reinterpret_cast<void*>(::GetProcAddress(dll, name))) : nullptr;
}

// One stream of the sweep; returns the allocations it made.
long RunSweepStream(const EntryPoints& ep, FailAllocationFn fail, AllocationsMadeFn made, const std::string& path,
                    long failing, bool persist, const std::vector<unsigned char>& frames) {
  const TrackInfo track = MakeTrack("Caf\xE9 \x80", 6);
  BRW_StreamHandle handle = nullptr;
  Say("run " + std::to_string(failing));
  fail(failing, persist ? 1 : 0);
  const std::int32_t init = ep.InitStream(path.c_str(), 0, 2, 0, &track, &handle);
  Say("call " + std::to_string(init) + " " + std::to_string(made()) + " " + std::to_string(FileSize(path)));
  if (init == BRW_STREAM_OK) {
    for (std::int32_t done = 0; done < kSweepFrames; done += kSweepBufferFrames) {
      const std::int32_t count = done + kSweepBufferFrames <= kSweepFrames ? kSweepBufferFrames : kSweepFrames - done;
      const std::int32_t result =
          ep.WriteBuffer(&handle, count, &frames[static_cast<std::size_t>(done) * BRW_BYTES_PER_FRAME]);
      Say("call " + std::to_string(result) + " " + std::to_string(made()) + " " + std::to_string(FileSize(path)));
    }
    const std::int32_t empty = ep.WriteBuffer(&handle, 0, nullptr);
    Say("call " + std::to_string(empty) + " " + std::to_string(made()) + " " + std::to_string(FileSize(path)));
    const std::int32_t close = ep.CloseStream(&handle);
    Say("call " + std::to_string(close) + " " + std::to_string(made()) + " " + std::to_string(FileSize(path)));
  }
  Say("end");
  return made();
}

int RunAllocationSweep(const EntryPoints& ep, const char* dllPath, const std::string& dir, bool persist) {
  HMODULE dll = ::GetModuleHandleA(dllPath);
  auto fail = reinterpret_cast<FailAllocationFn>(TestExport(dll, "tandrel_fail_allocation"));
  auto made = reinterpret_cast<AllocationsMadeFn>(TestExport(dll, "tandrel_allocations_made"));
  if (fail == nullptr || made == nullptr) {
    std::fprintf(stderr, "error: %s is not the test build with failing allocations\n", dllPath);
    return 1;
  }
  const std::vector<unsigned char> frames = MakeSignal(kSweepFrames, 7);
  const long total = RunSweepStream(ep, fail, made, dir + "\\run-0.ogg", 0, false, frames);
  for (long failing = 1; failing <= total; ++failing) {
    RunSweepStream(ep, fail, made, dir + "\\run-" + std::to_string(failing) + ".ogg", failing, persist, frames);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s stream|parallel|path|path-bytes|held|race|large|allocation|cycles|no-slot DLL ...\n", argv[0]);
    return 2;
  }
  const std::string job = argv[1];
  // The jobs that load and unload the DLL themselves.
  if (job == "cycles" && argc == 5) return tandrel::wintest::RunModuleCycles(argv[2], argv[3], std::atoi(argv[4]));
  if (job == "no-slot" && argc == 4) return tandrel::wintest::RunWithoutThreadSlot(argv[2], argv[3]);
  tandrel::loader::LoadFailure failure;
  std::unique_ptr<tandrel::loader::Module> module = tandrel::loader::Module::Open(argv[2], &failure);
  if (!module) {
    std::fprintf(stderr, "error: %s\n", failure.Describe(argv[2]).c_str());
    return 1;
  }
  const EntryPoints& ep = module->entryPoints();
  // Arguments after the job's name and the DLL.
  char** rest = argv + 1;
  const int restCount = argc - 1;
  int status = 2;
  if (job == "stream") status = RunStream(ep, restCount, rest);
  if (job == "parallel") status = RunParallel(ep, restCount, rest);
  if (job == "path" && argc == 4) status = RunPath(ep, argv[3]);
  if (job == "path-bytes" && argc == 4 && !FromHex(argv[3]).empty()) status = RunPath(ep, FromHex(argv[3]));
  if (job == "held" && argc == 4) status = RunHeld(ep, argv[3]);
  if (job == "race" && argc == 6) status = RunRace(ep, argv[3], argv[4], std::atoi(argv[5]));
  if (job == "large" && argc == 5) status = RunLarge(ep, argv[3], std::atoi(argv[4]));
  if (job == "allocation" && argc == 5) status = RunAllocationSweep(ep, argv[2], argv[3], std::atoi(argv[4]) != 0);
  if (status == 2) std::fprintf(stderr, "error: unknown job or wrong arguments: %s\n", job.c_str());
  return status;
}
