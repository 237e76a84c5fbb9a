// SPDX-License-Identifier: BSD-3-Clause
// The owner of a descriptor: it closes the descriptor exactly once, never
// after handing it over, and tells a failed close where it is asked to.
#include "common/owned_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace tandrel::host {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Both ends of a pipe, for descriptors a test may close; what is left open
// is closed at the end.
class OwnedDescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe2(ends_, O_CLOEXEC), 0); }
  void TearDown() override {
    for (const int fd : ends_) {
      if (IsOpen(fd)) ::close(fd);
    }
  }
  // The number is open again, as on anything else (another thread's open):
  // a second close of the old descriptor would close it.
  void OpenAgain(int fd) const { ASSERT_EQ(::dup2(spare(), fd), fd); }
  int first() const { return ends_[0]; }
  int spare() const { return ends_[1]; }

 private:
  int ends_[2] = {-1, -1};
};

// The ways an owner gives its descriptor to another owner: the source is
// empty after, and its end closes nothing.
struct Handover {
  const char* name;
  OwnedDescriptor (*give)(OwnedDescriptor* from);
};

constexpr Handover kHandovers[] = {
    {"move_construction", [](OwnedDescriptor* from) { return OwnedDescriptor(std::move(*from)); }},
    {"move_assignment",
     [](OwnedDescriptor* from) {
       OwnedDescriptor to;
       to = std::move(*from);
       return to;
     }},
    {"release", [](OwnedDescriptor* from) { return OwnedDescriptor(from->Release()); }},
};

class OwnedDescriptorHandover : public OwnedDescriptorTest, public ::testing::WithParamInterface<Handover> {};

TEST_P(OwnedDescriptorHandover, LeavesTheSourceEmptyAndTheDescriptorOpenUntilTheNewOwnerGoes) {
  const int fd = first();
  std::optional<OwnedDescriptor> from(std::in_place, fd);
  std::optional<OwnedDescriptor> to(GetParam().give(&*from));
  EXPECT_EQ(from->Get(), -1);
  EXPECT_FALSE(*from);
  EXPECT_EQ(to->Get(), fd);
  from.reset();
  EXPECT_TRUE(IsOpen(fd)) << "the emptied source closed what it handed over";
  to.reset();
  EXPECT_FALSE(IsOpen(fd)) << "the new owner did not close it";
}

INSTANTIATE_TEST_SUITE_P(Ways, OwnedDescriptorHandover, ::testing::ValuesIn(kHandovers),
                         [](const ::testing::TestParamInfo<Handover>& info) { return info.param.name; });

// The ways an owner closes its descriptor. The owner is left holding what
// holdsSpare says (nothing, or the spare end it took instead), and its
// own end closes that and never the first descriptor again.
struct Closing {
  const char* name;
  void (*end)(std::optional<OwnedDescriptor>* owner, int spare);
  bool holdsSpare;
};

constexpr Closing kClosings[] = {
    {"destruction", [](std::optional<OwnedDescriptor>* owner, int) { owner->reset(); }, false},
    {"reset", [](std::optional<OwnedDescriptor>* owner, int) { (*owner)->Reset(); }, false},
    {"reset_to_another", [](std::optional<OwnedDescriptor>* owner, int spare) { (*owner)->Reset(spare); }, true},
    {"assigned_over", [](std::optional<OwnedDescriptor>* owner, int spare) { **owner = OwnedDescriptor(spare); },
     true},
    {"close", [](std::optional<OwnedDescriptor>* owner, int) { EXPECT_TRUE((*owner)->Close()); }, false},
};

class OwnedDescriptorClosing : public OwnedDescriptorTest, public ::testing::WithParamInterface<Closing> {};

TEST_P(OwnedDescriptorClosing, ClosesTheDescriptorExactlyOnce) {
  const int fd = first();
  std::optional<OwnedDescriptor> owner(std::in_place, fd);
  GetParam().end(&owner, spare());
  EXPECT_FALSE(IsOpen(fd));
  if (owner) {
    EXPECT_EQ(owner->Get(), GetParam().holdsSpare ? spare() : -1);
  }
  OpenAgain(fd);
  owner.reset();
  EXPECT_TRUE(IsOpen(fd)) << "closed a second time";
  if (GetParam().holdsSpare) {
    EXPECT_FALSE(IsOpen(spare())) << "what it took instead was not closed";
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, OwnedDescriptorClosing, ::testing::ValuesIn(kClosings),
                         [](const ::testing::TestParamInfo<Closing>& info) { return info.param.name; });

// A descriptor that is no longer open fails its close, as a device's or a
// network file's last write may: Close() says so, with the system's cause,
// and the owner is empty after.
TEST_F(OwnedDescriptorTest, CloseReportsAFailedCloseWithItsCause) {
  const int fd = first();
  ASSERT_EQ(::close(fd), 0);
  OwnedDescriptor owner(fd);
  errno = 0;
  EXPECT_FALSE(owner.Close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(owner.Get(), -1);
  EXPECT_TRUE(owner.Close()) << "an empty owner has nothing to close";
}

TEST_F(OwnedDescriptorTest, AnEmptyOwnerClosesNothing) {
  OwnedDescriptor empty(-1);
  EXPECT_FALSE(empty);
  EXPECT_TRUE(empty.Close());
  EXPECT_EQ(empty.Release(), -1);
}

// With standard input closed, a file the host opens gets descriptor 0: it
// is owned and closed like any other. (Standard input, if the test has one,
// is put back after.)
TEST_F(OwnedDescriptorTest, DescriptorZeroIsOwnedLikeAnyOther) {
  const int standardInput = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  ASSERT_EQ(::dup2(first(), STDIN_FILENO), STDIN_FILENO);
  OwnedDescriptor zero(STDIN_FILENO);
  EXPECT_TRUE(zero);
  zero.Reset();
  EXPECT_FALSE(IsOpen(STDIN_FILENO));
  if (standardInput >= 0) {
    ASSERT_EQ(::dup2(standardInput, STDIN_FILENO), STDIN_FILENO);
    ::close(standardInput);
  }
}

// A duplicate is a descriptor of its own, close-on-exec, on the same file.
TEST_F(OwnedDescriptorTest, DuplicateOwnsANewCloseOnExecDescriptor) {
  OwnedDescriptor copy = Duplicate(first());
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.Get(), first());
  EXPECT_EQ(::fcntl(copy.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  const int number = copy.Get();
  copy.Reset();
  EXPECT_FALSE(IsOpen(number));
  EXPECT_TRUE(IsOpen(first()));
  EXPECT_FALSE(Duplicate(-1));
}

}  // namespace
}  // namespace tandrel::host
