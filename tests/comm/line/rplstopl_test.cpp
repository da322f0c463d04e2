// Setting the stop-listening event that the transmitter passes to a
// listener.
#include "comm/line/rplstopl.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

TEST(StopListenEvent, IsSetOnceAndSeenByTheTransmitter) {
  // Non-blocking, so that reading the event before it is set returns -1 instead of hanging the
  // test.
  const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(event, 0);
  uint64_t count = 0;
  EXPECT_EQ(::read(event, &count, sizeof count), -1) << "not set before";
  EXPECT_EQ(rplSetStopListenEvent(event), 0);
  // Reading returns the eight-byte counter and resets it; a value of 1 means a single set.
  ASSERT_EQ(::read(event, &count, sizeof count), static_cast<ssize_t>(sizeof count));
  EXPECT_EQ(count, 1u);
  ::close(event);
}

TEST(StopListenEvent, AHandleThatIsNoDescriptorIsAnError) {
  // 0 counts as no event here, although it can be a valid descriptor number.
  EXPECT_EQ(rplSetStopListenEvent(0), EBADF);
  EXPECT_EQ(rplSetStopListenEvent(-3), EBADF);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  EXPECT_EQ(rplSetStopListenEvent(fds[1]), EBADF) << "a closed descriptor";
  ::close(fds[0]);
}

}  // namespace
