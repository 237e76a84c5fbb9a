/* SPDX-License-Identifier: BSD-3-Clause */
// Whether a file is audio of a kind the host reads, told by its first bytes
// alone: what a walk through a music library takes to encode and what it
// passes over (a cover image, a playlist, a text). A file that looks like
// audio but cannot be decoded is taken all the same, so that its failure is
// told rather than passed over.
#pragma once

namespace tandrel::host {

// fd: a regular file open for reading, read with pread from its start.
bool LooksLikeAudio(int fd);

}  // namespace tandrel::host
