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

// Makes way for a new file at path: removes a file that stands there (a
// symbolic link is removed, its target left alone). Returns false, having
// touched nothing, when what stands at path must not be replaced by a file
// (POSIX: a FIFO, socket, device or directory; Win32: a directory, a DOS
// device name such as "aux.ogg" or "COM1", or anything that is not a disk
// file). POSIX does not report a failed removal; Win32 returns false when a
// file is still there after DeleteFileA (held open elsewhere: its deletion
// waits for that handle, and a new file would go with it).
bool ClearPathForNewFile(const char* path);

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
FileHandle CreateNewFile(const char* path);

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
void DeleteFileAtPath(const char* path);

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
