// SPDX-License-Identifier: BSD-3-Clause
#include "output/stream_forwarder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "common/descriptor_copy.h"

namespace tandrel::host {
namespace {

constexpr std::size_t kChunk = 1 << 16;
// A multiple of the block size of every usual file system.
constexpr long long kPunchBlock = 1 << 16;

}  // namespace

StreamForwarder::StreamForwarder(OwnedDescriptor target, std::string targetName)
    : targetFd_(target.Get()),
      owned_(std::move(target)),
      targetName_(std::move(targetName)),
      buffer_(kChunk) {}

StreamForwarder::StreamForwarder(std::string targetName)
    : targetFd_(STDOUT_FILENO), targetName_(std::move(targetName)), buffer_(kChunk) {}

std::unique_ptr<StreamForwarder> StreamForwarder::ToStandardOutput(std::string targetName) {
  return std::unique_ptr<StreamForwarder>(new StreamForwarder(std::move(targetName)));
}

void StreamForwarder::ReplaceComments(std::vector<std::string> comments) {
  replacer_ = std::make_unique<CommentHeaderReplacer>(std::move(comments));
}

MaybeFailure StreamForwarder::Follow(TemporaryFile* temporary) {
  fileFd_ = temporary->fd();
  // The plug-in and the descriptor keep the file alive.
  if (!temporary->Unlink()) {
    const int cause = errno;
    return MakeFailure(FailureKind::kUnlinkTemporary, temporary->path(), cause);
  }
  return {};
}

// What has been passed on needs no room on disk any more. Only whole
// blocks can be given back: the hole reaches from the end of the last one
// to the last block boundary before end (a block partly sent waits for the
// next call). A file system that cannot punch holes keeps the bytes until
// the end; any other failure is one.
MaybeFailure StreamForwarder::GiveBack(long long end) {
  const long long boundary = end / kPunchBlock * kPunchBlock;
  if (!punching_ || boundary <= punched_) return {};
  if (::fallocate(fileFd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(punched_),
                  static_cast<off_t>(boundary - punched_)) == 0) {
    punched_ = boundary;
    return {};
  }
  const int cause = errno;
  if (cause == EOPNOTSUPP || cause == ENOSYS) {
    punching_ = false;
    return {};
  }
  return MakeFailure(FailureKind::kGiveBackRoom, targetName_, cause);
}

MaybeFailure StreamForwarder::Forward() {
  while (true) {
    const ssize_t got = ::pread(fileFd_, buffer_.data(), buffer_.size(), static_cast<off_t>(forwarded_));
    const int readCause = errno;
    if (got < 0 && readCause == EINTR) continue;
    if (got < 0) return MakeFailure(FailureKind::kReadBack, std::string(), readCause);
    if (got == 0) return {};
    const char* bytes = buffer_.data();
    std::size_t count = static_cast<std::size_t>(got);
    if (replacer_) {
      renamed_.clear();
      if (!replacer_->Feed(reinterpret_cast<const unsigned char*>(bytes), count, &renamed_)) {
        return MakeFailure(FailureKind::kWrite, targetName_, 0,
                           "its comment header could not be rewritten: " + replacer_->detail());
      }
      bytes = renamed_.data();
      count = renamed_.size();
    }
    if (!WriteAll(targetFd_, bytes, count)) {
      const int cause = errno;
      return MakeFailure(FailureKind::kForward, targetName_, cause);
    }
    forwarded_ += got;
    sent_ += static_cast<long long>(count);
    MaybeFailure kept = GiveBack(forwarded_);
    if (kept) return kept;
  }
}

MaybeFailure StreamForwarder::Finish() {
  MaybeFailure problem = Forward();
  if (!problem && replacer_ && !replacer_->Finish()) {
    problem = MakeFailure(FailureKind::kWrite, targetName_, 0,
                          "its comment header could not be rewritten: the stream ended early");
  }
  if (owned_) {
    if (!owned_.Close() && !problem) {
      const int cause = errno;
      problem = MakeFailure(FailureKind::kForward, targetName_, cause);
    }
    targetFd_ = -1;
  }
  return problem;
}

long long StreamForwarder::forwardedBytes() const { return sent_; }

}  // namespace tandrel::host
