/* SPDX-License-Identifier: BSD-3-Clause */
// The few operating-system services the plug-in needs, behind one small
// interface: a POSIX implementation (platform_posix.cpp) and a Win32 one
// (platform_win32.cpp) that calls the system's own functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// Creates a new file at path and opens a buffered binary stream for writing
// on it. The file is made exclusively and never through a link: whatever
// stands at path by then (a file, a symbolic link, anything that appeared
// since ClearPathForNewFile) makes the creation fail and is left as it is.
// The descriptor is not inherited by child processes. Returns nullptr on any
// failure.
std::FILE* CreateNewFile(const char* path);

// The length of the file under file as the system has it: what reached the
// file, not what waits in the stream's buffer. false when it cannot be told.
bool FileLength(std::FILE* file, std::uint64_t* length);

// Cuts the file under file back to length bytes and puts the stream's
// position there, so that the next write follows those bytes. Bytes still
// in the stream's buffer are dropped (or land past length and are cut).
// false when the file could not be cut or the position not set.
bool CutFileTo(std::FILE* file, std::uint64_t length);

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
