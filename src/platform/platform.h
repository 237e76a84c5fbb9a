/* SPDX-License-Identifier: BSD-3-Clause */
// The few operating-system services the plug-in needs, behind one small
// interface: a POSIX implementation (platform_posix.cpp) and a Win32 one
// (platform_win32.cpp) that calls the system's own functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tandrel::platform {

enum class MessageStyle {
  kPlain,        // a single OK button, no icon
  kInformation,  // information icon and a single OK button
};

// Shows a modal message and waits until it is dismissed. owner may be null.
// Returns 1 once dismissed, 0 when the message could not be shown.
int ShowMessage(void* owner, const char* text, const char* caption, MessageStyle style);

// The host's output path as the system's file functions take it, made once
// per set-up, so that no later step (the deletion after a failure neither)
// needs memory. POSIX: the host's bytes as they are. Win32: read in the
// process's ANSI code page and, for a path of the disk, given in its "\\?\"
// form, made whole first as the system itself would, so that paths longer
// than MAX_PATH are written too (up to the system's 32,767 characters); a
// drive path or share of the object namespace ("\\?\C:\...") as the host
// wrote it. Not usable for a DOS device name such as "aux.ogg", "COM1" or
// "LPT0", any other path of the object namespace, or when there is no
// memory: the functions below then refuse it untouched.
class SystemPath {
 public:
  explicit SystemPath(const char* hostPath);
  ~SystemPath();
  SystemPath(const SystemPath&) = delete;
  SystemPath& operator=(const SystemPath&) = delete;

  bool usable() const { return path_ != nullptr; }
  // POSIX: the host's bytes; Win32: wide characters of the module's allocation.
  const void* path() const { return path_; }

 private:
  const void* path_;
};

// Makes way for a new file at path: removes a file that stands there (a
// symbolic link is removed, its target left alone). Returns false, having
// touched nothing, when what stands at path must not be replaced by a file
// (POSIX: a FIFO, socket, device or directory; Win32: a directory, a path
// that is not usable, or anything that is not a disk file). POSIX does not
// report a failed removal; Win32 returns false when a file is still there
// after DeleteFileW (held open elsewhere: its deletion waits for that
// handle, and a new file would go with it).
bool ClearPathForNewFile(const SystemPath& path);

// An open output file: a descriptor (POSIX) or a handle (Win32). The
// plug-in writes its files straight through the system, with no buffer of
// a C runtime in between, so that each write is one system call.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// Creates a new file at path and opens it for writing. The file is made
// exclusively and never through a link: whatever stands at path by then (a
// file, a symbolic link, anything that appeared since ClearPathForNewFile)
// makes the creation fail and is left as it is. The creation is the last
// step that can fail, so a failure leaves no file behind. The descriptor is
// not inherited by child processes. Returns kNoFile on any failure.
FileHandle CreateNewFile(const SystemPath& path);

// Writes length bytes (at most 65535 + 282, an Ogg page) at offset in the
// file with one system call, so that no other write of the process comes
// between them; only when the system takes just a part (out of room: a
// full disk, a file-size limit) does POSIX write the rest after it, to
// learn why (errno). true when every byte got in; false when some did not,
// and any part may then be in the file.
bool WriteAt(FileHandle file, std::uint64_t offset, const void* bytes, std::size_t length);

// Cuts the file back to length bytes. false when it could not be cut.
bool CutFileTo(FileHandle file, std::uint64_t length);

// Closes the file. false when the system reports that the close failed (a
// write it had delayed, on a network file system, did not get in).
bool CloseFile(FileHandle file);

// Removes the file at path if there is one; failures are not reported.
void DeleteFileAtPath(const SystemPath& path);

// The module's one value per thread (the allocation's innermost active
// stream, src/stream/stream_memory.cpp), null on every thread until set.
// POSIX: a variable in the static thread-local area. Win32: a slot of the
// system's thread-local storage that the module takes when it is loaded
// into a process and gives back when it is unloaded (TakeThreadSlot and
// ReturnThreadSlot, called by DllMain only), so that nothing of it outlives
// an unload; a C++ thread_local would be MinGW's emulated TLS, which takes
// an index and a semaphore at first use and never gives them back.
void* ThreadValue();
// Sets the calling thread's value. False, changing nothing, when the module
// has no slot (Win32: the process had none left when the module was loaded).
bool SetThreadValue(void* value);
#if defined(_WIN32)
void TakeThreadSlot();
void ReturnThreadSlot();
#endif

// Formatted print of one text ("%s") into dest, terminator included.
// dest must hold at least capacity bytes and text must fit in it.
void PrintText(char* dest, std::size_t capacity, const char* text);

// Plain copy of text with its terminator into dest of capacity bytes.
void CopyText(char* dest, std::size_t capacity, const char* text);

// Converts length bytes of text in the host's single-byte code page to
// UTF-8 (Win32: the process code page; elsewhere Windows-1252) into utf8, at
// most capacity bytes, no terminator; *written is the length. False when the
// text cannot be read in the code page or its UTF-8 form does not fit. Each
// byte becomes at most three bytes; texts longer than kMaxAnsiText are not
// converted.
constexpr std::size_t kMaxAnsiText = 1024;
bool AnsiToUtf8(const char* text, std::size_t length, char* utf8, std::size_t capacity, std::size_t* written);

}  // namespace tandrel::platform
