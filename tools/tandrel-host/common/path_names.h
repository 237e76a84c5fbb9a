/* SPDX-License-Identifier: BSD-3-Clause */
// The parts of a path, by its text alone (nothing here looks at the disk):
// the one place where the host splits and joins paths.
#pragma once

#include <string>

namespace tandrel::host {

// Where the last component of path starts (0 when path has no '/').
std::size_t NameStart(const std::string& path);

// The last component: "c.wav" of "a/b/c.wav".
std::string BaseName(const std::string& path);

// The base name without its extension: "c" of "a/b/c.wav" (a leading dot,
// as in ".hidden", is no extension).
std::string Stem(const std::string& path);

// The directory part of path ("." when it has none, "/" for a name at the root).
std::string DirectoryOf(const std::string& path);

// name inside directory, with one '/' between them.
std::string JoinPath(const std::string& directory, const std::string& name);

// path with the extension of its last component replaced by extension (which
// starts with its dot), or extension added when it has none.
std::string WithExtension(const std::string& path, const std::string& extension);

}  // namespace tandrel::host
