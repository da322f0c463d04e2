// Message pipes: messages keep their boundaries, the channel is private to
// its user, the listener's event shows it, a crashed listener leaves nothing
// that blocks the next one.
#include "platform/pipe/msgpipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"


namespace {

using namespace zyn::msgpipe;
using namespace zyn::test;

// A PipeServer and its PipeWriters meet at a socket file under the run directory, while
// listener_exists looks for the listener by its event name. The order is create, open, accept,
// read; an open succeeds before the accept, which lets one process play both sides. A writer in a
// child reports through its exit status, with 0 for success and other numbers for the step that
// failed.
constexpr const char* kPipe = "\\\\.\\pipe\\zyndb";
constexpr const char* kEvent = "zyndb_olevent";

TEST(MsgPipe, PathIsTheLastComponentInTheRunDirectory) {
  EXPECT_EQ(pipe_path("/srv/db", kPipe), "/srv/db/.run/zyndb");
  EXPECT_EQ(pipe_path("/srv/db", "zyndb"), "/srv/db/.run/zyndb");
  EXPECT_EQ(pipe_path("/srv/db", "a b"), "/srv/db/.run/a_b");
}

TEST(MsgPipe, MessagesArriveOneByOneAndTheCloseIsTheEnd) {
  TempDir tmp;
  PipeServer server;
  EXPECT_FALSE(listener_exists(tmp.path(), kEvent));
  ASSERT_EQ(server.create(tmp.path(), kPipe, kEvent), kPipeOk);
  EXPECT_TRUE(listener_exists(tmp.path(), kEvent));
  struct stat st;
  ASSERT_EQ(::stat(pipe_path(tmp.path(), kPipe).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  pid_t child = spawn([&] {
    PipeWriter w;
    if (w.open(tmp.path(), kPipe) != kPipeOk) return 2;
    int sys = 0;
    // Refusing an empty or an overlong message must not harm the connection: the same writer then
    // sends three good ones, and the server's first read has to give "one".
    if (w.write("", &sys) != kPipeFailed || sys != EMSGSIZE) return 3;
    if (w.write(std::string(kMaxMessage + 1, 'x'), &sys) != kPipeFailed) return 4;
    for (const char* m : {"one", "two", "three"})
      if (w.write(m) != kPipeOk) return 5;
    return 0;
  });
  ASSERT_EQ(server.accept(10000), kPipeOk);
  std::string m;
  for (const char* want : {"one", "two", "three"}) {
    ASSERT_EQ(server.read(&m, 10000), kPipeOk);
    EXPECT_EQ(m, want);
  }
  // The writer may have exited long before this read. Its queued messages are still delivered
  // first, and the end is reported only after the last of them.
  EXPECT_EQ(server.read(&m, 10000), kPipeEnd);
  EXPECT_EQ(wait_child(child, 10000), 0);
  EXPECT_EQ(server.accept(0), kPipeTimeout);
  server.close();
  EXPECT_FALSE(listener_exists(tmp.path(), kEvent));
  // An orderly close removes the socket file.
  EXPECT_NE(::access(pipe_path(tmp.path(), kPipe).c_str(), F_OK), 0);
}

TEST(MsgPipe, WriterWithoutListenerFailsAndAWriteToAGoneListenerGivesEpipe) {
  TempDir tmp;
  PipeWriter w;
  int sys = 0;
  EXPECT_EQ(w.open(tmp.path(), kPipe, &sys), kPipeFailed);
  EXPECT_EQ(sys, ENOENT);
  EXPECT_EQ(w.write("x", &sys), kPipeFailed);

  // Held by pointer so that reset() destroys the server at a chosen moment, while the writer is
  // still connected.
  auto server = std::make_unique<PipeServer>();
  ASSERT_EQ(server->create(tmp.path(), kPipe, kEvent), kPipeOk);
  ASSERT_EQ(w.open(tmp.path(), kPipe), kPipeOk);
  ASSERT_EQ(server->accept(10000), kPipeOk);
  server.reset();
  EXPECT_EQ(w.write("late", &sys), kPipeFailed);  // no SIGPIPE
  EXPECT_EQ(sys, EPIPE);
}

TEST(MsgPipe, OneListenerAtATimeAndACrashedOneIsReplaced) {
  TempDir tmp;
  pid_t crashed = spawn([&] {
    PipeServer s;
    if (s.create(tmp.path(), kPipe, kEvent) != kPipeOk) return 2;
    ::_exit(0);  // no close: the socket file stays behind
  });
  ASSERT_EQ(wait_child(crashed, 10000), 0);
  // The child died without running a destructor, so files it left must not count as a listener.
  EXPECT_FALSE(listener_exists(tmp.path(), kEvent));
  PipeServer server;
  ASSERT_EQ(server.create(tmp.path(), kPipe, kEvent), kPipeOk);
  PipeServer second;
  int sys = 0;
  // The refused create must leave the live listener's socket file alone, since the writer below
  // still has to connect through it.
  EXPECT_EQ(second.create(tmp.path(), kPipe, kEvent, &sys), kPipeFailed);
  EXPECT_EQ(sys, EADDRINUSE);
  PipeWriter w;
  EXPECT_EQ(w.open(tmp.path(), kPipe), kPipeOk);
}

TEST(MsgPipe, OtherUsersCannotConnect) {
  if (!zyn::test::can_drop_root()) GTEST_SKIP() << "a child cannot give up root here";
  TempDir tmp;
  // Others need search permission on each directory of the path. With it granted here and on .run
  // below, EACCES speaks for the socket's mode and not for a directory on the way.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  PipeServer server;
  ASSERT_EQ(server.create(tmp.path(), kPipe, kEvent), kPipeOk);
  ASSERT_EQ(::chmod((tmp.path() + "/.run").c_str(), 0777), 0);  // only the socket's own mode guards it now
  pid_t child = spawn([&] {
    if (!zyn::test::drop_root()) return 2;
    PipeWriter w;
    int sys = 0;
    return w.open(tmp.path(), kPipe, &sys) == kPipeFailed && sys == EACCES ? 0 : 1;
  });
  EXPECT_EQ(wait_child(child, 10000), 0);
}

}  // namespace
