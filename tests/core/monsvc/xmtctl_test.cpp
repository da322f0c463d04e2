// Transmitter control against real readers of the transmitter's FIFO: a
// stand-in transmitter started by rpmxmt (this test program run again
// through a script in the program directory) and small readers started by
// the test, one of them restarted behind the monitor's back.
#include "core/monsvc/xmtctl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxunq.h"
#include "core/monsvc/monsvc_fixture.h"
#include "platform/pipe/fifo.h"
#include "tests/support/files.h"

namespace {

using namespace zyn::monsvctest;
using zyn::test::append_file;
using zyn::test::wait_for_file;

constexpr const char *kFakeVar = "ZYNTEST_FAKE_XMT";

// A reader of the FIFO in the transmitter's place: holds "ZYNXMT", reads
// bytes and appends them to out until count bytes came, or 'e' or 's'
// (count 0), or 30 seconds passed.  "ready" is written to out + ".ready"
// once it listens; a reader started by the monitor then writes out +
// ".told" and tells the monitor through ready_fd.  While out + ".hold"
// exists, the reader writes out + ".named" once it holds the name and waits
// for out + ".go" before it makes its FIFO.
int run_reader(const std::string &out, int count, int ready_fd = -1) {
  char db[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DB", db) != 0) return 2;
  if (rpxunq(RPXUNQ_TAKE, "ZYNXMT") != 0) return 3;
  if (::access((out + ".hold").c_str(), F_OK) == 0) {
    write_file(out + ".named", "named");
    if (!wait_for_file(out + ".go")) return 6;
  }
  zyn::fifo::FifoServer server;
  if (server.create(db, "\\\\.\\pipe\\x\\zynxmt") != zyn::fifo::kFifoOk) return 4;
  write_file(out + ".ready", "ready");
  if (ready_fd >= 0) {
    write_file(out + ".told", "told");
    if (xmt_tell_ready(ready_fd) != 0) return 7;
  }
  for (int got = 0;;) {
    char b = 0;
    const int rc = server.read_byte(&b, 30000);
    if (rc != zyn::fifo::kFifoOk) return 5;
    append_file(out, std::string(1, b));
    ++got;
    if (count > 0 ? got == count : (b == 'e' || b == 's')) return 0;
  }
}

// The stand-in transmitter: started with the transmitter's command line, it
// records its arguments and reads like run_reader, telling the monitor when
// it is ready as the transmitter does.  While out + ".quit" exists it ends
// at once instead, as a transmitter that cannot start does.
class FakeTransmitter : public ::testing::Environment {
 public:
  void SetUp() override {
    const char *out = std::getenv(kFakeVar);
    if (out == nullptr) return;
    const int ready = xmt_ready_channel();
    std::string args;
    for (const auto &a : ::testing::internal::GetArgvs()) args += a + "|";
    write_file(std::string(out) + ".args", args);
    std::fflush(nullptr);
    if (::access((std::string(out) + ".quit").c_str(), F_OK) == 0) ::_exit(0);
    ::_exit(run_reader(out, 0, ready));
  }
};
[[maybe_unused]] auto *const g_fake = ::testing::AddGlobalTestEnvironment(new FakeTransmitter);

class XmtCtl : public zyn::monsvctest::MonsvcTest {
 protected:
  void SetUp() override {
    MonsvcTest::SetUp();
    pgm_ = tmp_.dir("pgm");
    out_ = tmp_.file("xmt.bytes");
    environment("LOGFORMAT = ''\nPGM = '" + pgm_ + "'\n");
    const std::string script = pgm_ + "/zynxmt";
    write_file(script, "#!/bin/sh\n" + std::string(kFakeVar) + "='" + out_ + "' exec '" + zyn::test::self_program() + "' \"$@\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0750), 0);
  }
  std::string pgm_, out_;
};

class XmtNames : public zyn::test::EnvTest {};

TEST_F(XmtNames, PipeAndEventNamesOfADatabaseDirectory) {
  // The environment service hands the directory out as an absolute POSIX
  // path; a ':' in it still becomes 'q'.
  write_env("DB = '/srv/zyn:db'\n");
  in_child([] {
    char q[XMT_NAME_SIZE];
    char e[XMT_NAME_SIZE];
    ASSERT_EQ(make_qname(q), 0);
    EXPECT_STREQ(q, "\\\\.\\pipe\\/srv/zynqdb\\zynxmt");
    ASSERT_EQ(xmt_event_name(q, e), 0);
    EXPECT_STREQ(e, "//./pipe//srv/zynqdb/zynxmt");
  });
  write_env("DB = '/" + std::string(240, 'd') + "'\n");
  in_child([] {
    char q[XMT_NAME_SIZE];
    EXPECT_EQ(make_qname(q), XMT_FAIL) << "longer than 254 characters";
  });
}

TEST_F(XmtCtl, NothingIsSentBeforeTheFirstStart) {
  const std::string out = out_;
  in_db([out] {
    for (int code : {0, 1, 3, 5, 6, 7, 8}) EXPECT_EQ(rpmxmt(code), XMT_STOPPED_RC) << code;
    EXPECT_EQ(rpmxmt(XMT_RUNNING), 0);
    EXPECT_EQ(rpmxmt(10), XMT_BAD_CODE);
    EXPECT_EQ(rpmxmt(-1), XMT_BAD_CODE);
    xmt_set_second_ms(1);
    EXPECT_EQ(rpmxmt(XMT_RECONNECT), 0);
  });
  EXPECT_NE(::access(out.c_str(), F_OK), 0) << "no transmitter was started";
  EXPECT_EQ(trace_count("rpmlog: B: The transmitter is stopped."), 1) << "code 3 says so";
}

TEST_F(XmtCtl, StartWakeFlushAndEndReachTheTransmitter) {
  const std::string out = out_;
  const std::string env = env_;
  in_db([out] {
    int16_t on = 1;
    ASSERT_EQ(rpdprm("set", "TESTMODE", &on), 0);
    ASSERT_EQ(rpmxmt(XMT_START), 0) << "started";
    ASSERT_EQ(rpmxmt(XMT_RUNNING), 1);
    EXPECT_EQ(rpmxmt(XMT_START), XMT_ACTIVE_RC);
    for (int code : {XMT_WAKE, XMT_FLUSH_ALL, XMT_FLUSH_PARAMS, XMT_FLUSH_STATIONS, XMT_FLUSH_JS})
      EXPECT_EQ(rpmxmt(code), 0) << code;
    EXPECT_EQ(rpmxmt(XMT_END), 0);
    EXPECT_EQ(rpmxmt(XMT_WAKE), XMT_STOPPED_RC) << "stopped again after the end";
  });
  for (int i = 0; i < 2000 && read_file(out).find('e') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(out), "fapnje");
  const std::string args = read_file(out + ".args");
  EXPECT_NE(args.find("|/e" + env + "|/t|"), std::string::npos) << args;
}

// The start ends when the transmitter says it is ready, not when it takes
// its unique name: the stand-in holds the name first and makes its FIFO
// only after the old design's checks of the name (one a check interval)
// would have let the start return; the byte after the start still comes
// first to the transmitter, and the end after it too.
TEST_F(XmtCtl, TheStartWaitsForTheTransmittersWordBeforeTheFirstByte) {
  const std::string out = out_;
  write_file(out + ".hold", "");
  in_db([out] {
    constexpr int kCheckMs = 500;  // the start waits up to ten of them
    xmt_set_second_ms(kCheckMs);
    std::thread go([out] {
      (void)wait_for_file(out + ".named");
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * kCheckMs));
      write_file(out + ".go", "go");
    });
    EXPECT_EQ(rpmxmt(XMT_START), 0);
    EXPECT_EQ(::access((out + ".told").c_str(), F_OK), 0) << "the start returned before the transmitter was ready";
    EXPECT_EQ(rpmxmt(XMT_WAKE), 0);
    EXPECT_EQ(rpmxmt(XMT_END), 0);
    go.join();
  });
  for (int i = 0; i < 2000 && read_file(out).find('e') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(out), "fe") << "the wake-up and the normal end reached the transmitter";
}

// A transmitter that ends before it is ready ends the start's wait with
// it: the wait is bounded by ten check intervals of a minute here, longer
// than the child may run, so only the end can have ended it.  The next
// wake-up starts a transmitter again.
TEST_F(XmtCtl, ATransmitterThatEndsAtOnceEndsTheStartsWait) {
  const std::string out = out_;
  write_file(out + ".quit", "");
  in_db([out] {
    xmt_set_second_ms(60000);
    EXPECT_EQ(rpmxmt(XMT_START), 0) << "a start, whether or not it came up";
    EXPECT_EQ(::access((out + ".args").c_str(), F_OK), 0) << "the stand-in ran";
    EXPECT_EQ(rpmxmt(XMT_RUNNING), 0);
    ASSERT_EQ(::unlink((out + ".args").c_str()), 0);
    EXPECT_EQ(rpmxmt(XMT_WAKE), 0) << "the wake-up starts it again";
    EXPECT_EQ(::access((out + ".args").c_str(), F_OK), 0);
  });
}

TEST_F(XmtCtl, ImmediateStopAndAWakeUpThatStartsTheTransmitter) {
  const std::string out = out_;
  in_db([out] {
    xmt_set_second_ms(20);
    // Code 2 with a transmitter already running clears the stopped flag.
    const pid_t reader = zyn::test::spawn([out] { return run_reader(out + ".first", 1); });
    ASSERT_TRUE(wait_for_file(out + ".first.ready"));
    EXPECT_EQ(rpmxmt(XMT_START), XMT_ACTIVE_RC);
    EXPECT_EQ(rpmxmt(XMT_WAKE), 0);
    ASSERT_EQ(zyn::test::wait_child(reader, 20000), 0);
    EXPECT_EQ(read_file(out + ".first"), "f");
    // Nobody runs now: a flush starts the stand-in, which gets the next byte.
    EXPECT_EQ(rpmxmt(XMT_FLUSH_STATIONS), 0) << "the start is the answer";
    for (int i = 0; i < 2000 && rpmxmt(XMT_RUNNING) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(rpmxmt(XMT_RUNNING), 1);
    EXPECT_EQ(rpmxmt(XMT_WAKE), 0);
    EXPECT_EQ(rpmxmt(XMT_STOP), 0);
    EXPECT_EQ(rpmxmt(XMT_STOP), XMT_STOPPED_RC);
  });
  for (int i = 0; i < 2000 && read_file(out).find('s') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(out), "fs");
}

TEST_F(XmtCtl, EndAndStopWithoutATransmitterGiveUpAfterTheirWaits) {
  const std::string pgm = pgm_;
  ASSERT_EQ(::unlink((pgm + "/zynxmt").c_str()), 0);
  in_db([] {
    xmt_set_second_ms(5);
    EXPECT_EQ(rpmxmt(XMT_START), XMT_FAIL) << "no program";
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(rpmxmt(XMT_END), XMT_NONE_RC);
    EXPECT_EQ(rpmxmt(XMT_STOP), XMT_NONE_RC);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(ms.count(), 5 * 5 + 5 * 50) << "five waits of one and of ten seconds";
  });
}

// A reader restarted outside the monitor, keeping the FIFO or making it
// afresh, still gets the monitor's next byte.
class XmtRestart : public XmtCtl, public ::testing::WithParamInterface<bool> {};

TEST_P(XmtRestart, ARestartedReaderGetsTheNextByte) {
  const bool fresh_fifo = GetParam();
  const std::string out = out_;
  const std::string fifo = zyn::fifo::fifo_path(dbdir_, "zynxmt");
  const pid_t first = zyn::test::spawn([out] { return run_reader(out + ".1", 1); });
  ASSERT_TRUE(wait_for_file(out + ".1.ready"));
  const pid_t monitor = zyn::test::spawn([out] {
    if (rpdsql("OPEN DB", nullptr) != 0) return 10;
    if (rpmxmt(XMT_START) != XMT_ACTIVE_RC) return 11;
    if (rpmxmt(XMT_WAKE) != 0) return 12;
    if (!wait_for_file(out + ".2.ready")) return 13;
    if (rpmxmt(XMT_FLUSH_ALL) != 0) return 14;
    return 0;
  });
  ASSERT_EQ(zyn::test::wait_child(first, 20000), 0);
  if (fresh_fifo) {
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
  }
  const pid_t second = zyn::test::spawn([out] { return run_reader(out + ".2", 1); });
  EXPECT_EQ(zyn::test::wait_child(monitor, 20000), 0);
  EXPECT_EQ(zyn::test::wait_child(second, 20000), 0);
  EXPECT_EQ(read_file(out + ".1"), "f");
  EXPECT_EQ(read_file(out + ".2"), "a");
  if (fresh_fifo) {
    EXPECT_EQ(trace_count("xmt_send, c_send=a, write failed"), 1) << "the old FIFO lost its reader";
  }
}

INSTANTIATE_TEST_SUITE_P(Fifo, XmtRestart, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MadeAfresh" : "Kept"; });

}  // namespace
