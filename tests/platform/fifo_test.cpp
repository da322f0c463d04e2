// Byte pipes on FIFOs: a writer gets "absent" without a server, bytes arrive
// in order, a writer that outlives its server gets EPIPE and no signal, and
// a server restarted on the kept FIFO serves the old writer again.
#include "platform/pipe/fifo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"


namespace {

using zyn::fifo::FifoServer;
using zyn::fifo::FifoWriter;

// Each FIFO here lives in a fresh temporary directory, and one process plays both server and
// writer. That works because a process may hold both ends and the few bytes sent fit in the pipe's
// buffer, so a write need not wait for its read. A server must be created before a writer can
// open. Outcomes come back as result codes, with the errno value through an optional last pointer.
TEST(Fifo, PathIsTheLastComponentInTheRuntimeDirectory) {
  EXPECT_EQ(zyn::fifo::fifo_path("/db", "\\\\.\\pipe\\/db\\zynxmt"), "/db/.run/zynxmt");
  EXPECT_EQ(zyn::fifo::fifo_path("/db", "zynxmt"), "/db/.run/zynxmt");
}

TEST(Fifo, WriterWithoutServerIsAbsent) {
  zyn::test::TempDir tmp;
  FifoWriter w;
  int sys = 0;
  EXPECT_EQ(w.open(tmp.path(), "zynxmt", &sys), zyn::fifo::kFifoAbsent);
  EXPECT_EQ(sys, ENOENT);
  {
    FifoServer s;
    ASSERT_EQ(s.create(tmp.path(), "zynxmt"), zyn::fifo::kFifoOk);
  }
  EXPECT_EQ(w.open(tmp.path(), "zynxmt", &sys), zyn::fifo::kFifoAbsent) << "the FIFO stays, nobody reads";
  // A non-blocking open for writing gives ENXIO when the FIFO has no reader, while the missing
  // file gave ENOENT above. Both count as absent, so only sys tells them apart.
  EXPECT_EQ(sys, ENXIO);
  struct stat st {};
  ASSERT_EQ(::stat(zyn::fifo::fifo_path(tmp.path(), "zynxmt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // The mode must not depend on the umask: with 022, mkfifo alone would turn 0660 into 0640.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST(Fifo, BytesArriveInOrderAndAServerRestartServesTheOldWriter) {
  zyn::test::TempDir tmp;
  FifoServer s;
  ASSERT_EQ(s.create(tmp.path(), "zynxmt"), zyn::fifo::kFifoOk);
  FifoWriter w;
  ASSERT_EQ(w.open(tmp.path(), "zynxmt"), zyn::fifo::kFifoOk);
  for (char c : std::string("fapnj")) ASSERT_EQ(w.write_byte(c, 1000), zyn::fifo::kFifoOk);
  std::string got;
  char b = 0;
  while (s.read_byte(&b, 0) == zyn::fifo::kFifoOk) got += b;
  EXPECT_EQ(got, "fapnj");
  EXPECT_EQ(s.read_byte(&b, 10), zyn::fifo::kFifoTimeout);

  s.close();
  int sys = 0;
  EXPECT_EQ(w.write_byte('x', 1000, &sys), zyn::fifo::kFifoFailed) << "no reader: no signal, an error";
  EXPECT_EQ(sys, EPIPE);
  // The writer is not reopened, so this works only if the server reopens the same FIFO; a new file
  // under the old name would leave the writer on the old one.
  ASSERT_EQ(s.create(tmp.path(), "zynxmt"), zyn::fifo::kFifoOk);
  ASSERT_EQ(w.write_byte('e', 1000), zyn::fifo::kFifoOk);
  ASSERT_EQ(s.read_byte(&b, 1000), zyn::fifo::kFifoOk);
  EXPECT_EQ(b, 'e');
}

TEST(Fifo, AnotherFileOfTheNameIsReplacedAndRefusedToWriters) {
  zyn::test::TempDir tmp;
  ASSERT_EQ(::mkdir((tmp.path() + "/.run").c_str(), 0770), 0);
  const std::string path = zyn::fifo::fifo_path(tmp.path(), "zynxmt");
  std::ofstream(path) << "plain";
  FifoWriter w;
  int sys = 0;
  EXPECT_EQ(w.open(tmp.path(), "zynxmt", &sys), zyn::fifo::kFifoFailed) << "not a FIFO";
  FifoServer s;
  ASSERT_EQ(s.create(tmp.path(), "zynxmt"), zyn::fifo::kFifoOk);
  EXPECT_EQ(w.open(tmp.path(), "zynxmt"), zyn::fifo::kFifoOk);
}

}  // namespace
