// The line layer over a database of the monitor services' shape (local
// station LOCAL1): the driver table by protocol letter, the line parameters
// read at connect, station errors, the running-instance row of a responder,
// and a whole exchange of two processes through the TCP/IP driver on
// loopback.
#include "comm/line/rpl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/line/rpltsock.h"
#include "comm/line/rplx.h"
#include "core/admin/rpdlx.h"
#include "core/db/rpdsql.h"
#include "core/tables/errrec.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"
#include "util/kox_dattim.h"
#include "tests/comm/line/line_fixture.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace {

using zyn::test::in_child;

// Both helpers write in a child of their own, so their rows are already stored when the test's own
// child loads the line parameters during its connect.
class LineLayer : public zyn::test::FullInstallation {
 protected:
  // Inserts a TC row (in a child: the test process keeps no engine state).
  void tc_row(const char *sid, const char *protocol, int32_t n, const char *inaddr, int16_t port, int16_t max_in,
              int32_t rcv_n) {
    const std::string s = sid, p = protocol, a = inaddr;
    in_child([=] {
      // No test here varies these two columns, so each row gets an empty SECURITY and a MAX_OUT of
      // 4096.
      const char *security = "";
      const int16_t max_out = 4096;
      ASSERT_EQ(zyn::sql::exec({"INSERT INTO TC", "(SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, RCV_N)",
                                "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"},
                               zyn::sql::in(s.c_str(), p.c_str(), n, a.c_str(), port, max_in, max_out, security,
                                            rcv_n)),
                0);
    });
  }
  void lx_param(const char *sid, const char *name, int32_t value) {
    const std::string s = sid, nm = name;
    in_child([=] {
      // The captures are const inside this lambda, so the copies give rpdlxa writable buffers. The
      // 4 in the call is the size in bytes of the int32_t value.
      std::string sid_buf = s, name_buf = nm;
      int32_t v = value;
      ASSERT_EQ(rpdlxa(sid_buf.data(), name_buf.data(), 4, &v), 0);
    });
  }
};

// Gives 0 both when no error record can be read and when the stored code is 0, so a test that
// expects a nonzero code also proves that the record exists.
int32_t station_error(const char *sid) {
  ERRINFO e{};
  return rperrGetStationError(sid, &e) == 0 ? e.ERR : 0;
}

// What every operation gives for a letter without a working driver.
struct LetterRow {
  const char *name;
  char letter;
  // The result of the first rplcon, kept apart from the code stored for the station: the X.25 and
  // stub rows expect the same number in both places, the other rows name a separate constant for
  // each.
  int connect_rc;
  int32_t station_error;
};
class ConnectByLetter : public LineLayer, public ::testing::WithParamInterface<LetterRow> {};
TEST_P(ConnectByLetter, RecordsTheStationError) {
  const LetterRow row = GetParam();
  // The protocol and the connection belong to the process, so each row gets a fresh child that
  // starts unconnected.
  in_child([row] {
    rplSetProtocol(row.letter, 0);
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    EXPECT_EQ(rplcon(sid, RPL_INITIATOR, 0), row.connect_rc);
    EXPECT_EQ(station_error("PARTNER"), row.station_error);
    // Even a failed connect counts as the connection of the process, so repeating rplcon is no
    // retry: it returns 0 without a partner being reached.
    EXPECT_EQ(rplcon(sid, RPL_INITIATOR, 0), 0) << "a second connect calls no driver";
  });
}
// The generator uses the name field as the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectByLetter,
    ::testing::Values(LetterRow{"Unknown", 'Q', RPL_RC_BAD_PROTOCOL, RPL_SE_BAD_PROTOCOL},
                      // The X.25 dispatcher is built in: without an XP row it fails with 2000306.
                      LetterRow{"X25WithoutXpRow", 'X', RPLX_RC_NO_XP, RPLX_RC_NO_XP},
                      LetterRow{"LuWithoutRow", 'L', RPL_RC_NO_LU, RPL_SE_NO_LU},
                      LetterRow{"AsyncWithoutRow", 'A', RPL_RC_NO_AC, RPL_SE_NO_AC},
                      // The stub driver fails: error 100000001 stores the driver's result.
                      LetterRow{"Stub", 'S', 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LineLayer, UnknownLetterIsRefusedByEveryOperation) {
  in_child([] {
    // A lower-case letter is folded when it is set, so the check below reads back 'Q'.
    rplSetProtocol('q', 0);
    EXPECT_EQ(rplGetProtocol(), 'Q');
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    EXPECT_EQ(rplcon(sid, RPL_INITIATOR, 0), RPL_RC_BAD_PROTOCOL);
    EXPECT_EQ(rplsnd(sid, "X", 1, 0), RPL_RC_BAD_PROTOCOL);
    char buf[8];
    int32_t len = sizeof buf;
    EXPECT_EQ(rplrcv(sid, buf, &len), RPL_RC_BAD_PROTOCOL);
    // The failed connect is still open here, so the first disconnect goes by the letter and fails
    // too. It clears the connection all the same, which is why the second one returns 0.
    EXPECT_EQ(rpldis(sid), RPL_RC_BAD_PROTOCOL);
    EXPECT_EQ(rpldis(sid), 0) << "no connection any more";
  });
}

TEST_F(LineLayer, DisconnectWithoutConnectReturnsZero) {
  in_child([] {
    rplSetProtocol('T', 0);
    EXPECT_EQ(rpldis("PARTNER"), 0);
  });
}

TEST_F(LineLayer, DummyTcpReadsItsRowAndRaisesMaxIn) {
  // The N of 2 must match the second argument of rplSetProtocol, which picks the row. MAX_IN is
  // stored as 0 and comes back as 10 below.
  tc_row("PARTNER", "R", 2, "10.1.2.3", 3305, 0, 0);
  in_child([] {
    rplSetProtocol('R', 2);
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    // The connect fails, yet the parameters can be checked afterwards, since they are loaded from
    // the row before the driver's result comes back.
    EXPECT_EQ(rplcon(sid, RPL_INITIATOR, 0), 1);
    const TcpLineParms *t = rplTcpParms();
    EXPECT_STREQ(t->INADDR, "10.1.2.3");
    EXPECT_EQ(t->PORT, 3305);
    EXPECT_EQ(t->N, 2);
    EXPECT_EQ(t->MAX_IN, 10);
  });
}

TEST_F(LineLayer, MissingTcRowEndsTheProcessWith28) {
  in_child([] {
    rplSetProtocol('T', 0);
    // rplcon ends its process when the row is missing, so it runs one process deeper. The outer
    // child survives to check the exit code and to read the station error from the database.
    const pid_t p = zyn::test::spawn([] {
      char sid[RPL_SID_MAX + 1] = "NOSUCH";
      (void)rplcon(sid, RPL_INITIATOR, 0);
      // Reached only if rplcon comes back; the exit code 0 then fails the comparison with
      // RPL_EXIT_NO_TC.
      return 0;
    });
    EXPECT_EQ(zyn::test::wait_for(p), RPL_EXIT_NO_TC);
    EXPECT_EQ(station_error("NOSUCH"), RPL_SE_NO_TC);
  });
}

TEST_F(LineLayer, UnsetAddressVariableIsRefused) {
  // A leading $ makes INADDR the name of an environment variable. When it is unset, the station
  // error is the one of a missing row, but rplcon returns and the process goes on.
  tc_row("PARTNER", "T", 0, "$ZYN_TEST_NO_SUCH_ADDRESS", 3305, 10, 0);
  in_child([] {
    ::unsetenv("ZYN_TEST_NO_SUCH_ADDRESS");
    rplSetProtocol('T', 0);
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    EXPECT_EQ(rplcon(sid, RPL_INITIATOR, 0), RPL_RC_NO_ADDRESS);
    EXPECT_EQ(station_error("PARTNER"), RPL_SE_NO_TC);
  });
}

// An initiator whose own station has no row for the partner's RCV_N
// connects from any address; a refused connect is the driver's failure.
TEST_F(LineLayer, RefusedConnectIsTheDriversStationError) {
  const uint16_t port = zyn::test::line::free_port();
  // The column takes a signed 16-bit port, so ports above 32767 are stored negative: 40000 becomes
  // -25536. The same bits give the port back when read as unsigned.
  tc_row("PARTNER", "T", 0, "127.0.0.1", static_cast<int16_t>(port), 10, 7);
  in_child([] {
    rplSetProtocol('T', 0);
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    EXPECT_EQ(rplcon(sid, RPL_INITIATOR, 0), RPLT_RC_CONNECT);
    EXPECT_STREQ(rplTcpParms()->LOCAL_INADDR, "");
    // No DIALCOUNT is set for the station, so the default of one attempt applies.
    EXPECT_EQ(rplTcpParms()->DIALCOUNT, 1);
    // Error 100000001 stores the driver's result.
    EXPECT_EQ(station_error("PARTNER"), RPLT_RC_CONNECT);
    RIelem ri{};
    ASSERT_EQ(getRIelemByZynid(zynid_get(), &ri), 0) << "the initiator registers after its connect";
    EXPECT_STREQ(ri.PTYPE, "C");
    // The row outlives the failed connect, so it has to be deleted explicitly.
    EXPECT_EQ(delRIelem(zynid_get()), 0);
  });
}

TEST_F(LineLayer, ResponderWithoutLidFails) {
  in_child([] {
    // The row must go before this process first reads its parameters, since they are read once.
    ASSERT_EQ(zyn::sql::exec({"DELETE FROM PT WHERE NAME = ?"}, zyn::sql::in("LID")), 0);
    rplSetProtocol('T', 0);
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    EXPECT_EQ(rplcon(sid, RPL_RESPONDER, 0), RPL_RC_FAILED);
    EXPECT_EQ(station_error("PARTNER"), RPL_SE_NO_LID);
    RIelem ri{};
    ASSERT_EQ(getRIelemByZynid(zynid_get(), &ri), 0) << "a responder registers before it waits";
    // Type R marks a responder that has no call yet, and the row stays after the failure. Once a
    // call is accepted the type is C, as the exchange test below checks.
    EXPECT_STREQ(ri.PTYPE, "R");
  });
}

// The clock is replaced by a plain function without captures, so the time it returns lives in a
// global that the test moves forward.
int64_t g_fake_now = 0;
int64_t fake_clock() { return g_fake_now; }

// The heartbeat writes the row only when more than half its interval has
// passed since the last write (the clock is the test's).
TEST_F(LineLayer, HeartbeatRefreshesTheRowEveryHalfInterval) {
  in_child([] {
    zynid_set(4711);
    RIelem ri{};
    ri.ZYNID = 4711;
    std::strcpy(ri.MNAME, "node");
    std::strcpy(ri.PTYPE, "C");
    // An old date serves as the marker: while it is still in the row nothing was written, and any
    // heartbeat replaces it.
    std::strcpy(ri.DTLASTUSED, "2000/01/01 00:00:00");
    ASSERT_EQ(insRIelem(&ri), 0);
    auto heartbeat = [] {
      RIelem got{};
      EXPECT_EQ(getRIelemByZynid(4711, &got), 0);
      return std::string(got.DTLASTUSED);
    };
    // Puts the marker back by a direct table update, which bypasses touch_ri and so leaves its
    // time of the last write untouched.
    auto reset = [] {
      RIelem r{};
      r.ZYNID = 4711;
      std::strcpy(r.DTLASTUSED, "2000/01/01 00:00:00");
      ASSERT_EQ(updRIDtlastused(&r), 0);
    };
    // Half of 600 is 300, so a write needs at least 301 seconds since the last one.
    rplSetHeartbeat(600);
    g_fake_now = 1000000;
    kox_set_clock(fake_clock);
    touch_ri();  // starts the clock
    EXPECT_EQ(heartbeat(), "2000/01/01 00:00:00");
    g_fake_now += 300;
    touch_ri();
    EXPECT_EQ(heartbeat(), "2000/01/01 00:00:00") << "half the interval is not more than half";
    // Now 301 seconds have passed since the start, so the row is written and 1000301 becomes the
    // time of the last write.
    g_fake_now += 1;
    touch_ri();
    EXPECT_NE(heartbeat(), "2000/01/01 00:00:00");
    reset();
    g_fake_now += 1;
    touch_ri();
    EXPECT_EQ(heartbeat(), "2000/01/01 00:00:00") << "the clock restarted at the last write";
    forced_touch_ri();
    EXPECT_NE(heartbeat(), "2000/01/01 00:00:00");
    reset();
    // The time is now 1000602, which is 301 after the write at 1000301. Had the forced write at
    // 1000302 restarted the clock, the gap would be exactly 300 and nothing would be written.
    g_fake_now += 300;
    touch_ri();
    EXPECT_NE(heartbeat(), "2000/01/01 00:00:00") << "a forced write leaves the clock alone";
    kox_set_clock(nullptr);
  });
}

// The messages of the line layer and the TCP/IP driver as operators read
// them.
struct MessageRow {
  const char *name;
  const char *group;
  const char *message;
  // The expected text with its class in front, as in "E: ". The test splits it after these three
  // characters, so every row must start with a letter, a colon and a blank.
  std::string text;
};
class LineMessage : public LineLayer, public ::testing::WithParamInterface<MessageRow> {};
TEST_P(LineMessage, IsFormattedFromTheCatalogue) {
  const MessageRow row = GetParam();
  in_child([row] {
    char out[512] = {};
    const std::string m = row.message;
    // A row whose message has no branch below keeps 99 and fails the check of rc, so a new table
    // row also needs its own call.
    int rc = 99;
    // The inserts differ in number and type, so each message needs its own variadic call. The
    // number after the message name must equal the count of inserts before the closing 0, for
    // example 3 for two texts and a long.
    if (m == "TCPIP_CONNECT")
      rc = rperrGetErrorMessage(out, sizeof out, row.group, row.message, 2, "127.0.0.1", "10061 - WSAECONNREFUSED", 0);
    else if (m == "TCPIP_CTOUT")
      rc = rperrGetErrorMessage(out, sizeof out, row.group, row.message, 1, "10.0.0.1", 0);
    else if (m == "TCPIP_READY")
      rc = rperrGetErrorMessage(out, sizeof out, row.group, row.message, 3, "4711", "Server : 127.0.0.1 Port: 3305",
                                2L, 0);
    else if (m == "TCPIP_OUTGING_CALL")
      rc = rperrGetErrorMessage(out, sizeof out, row.group, row.message, 3, "PARTNER", "10.0.0.1", "", 0);
    else if (m == "PARM_UNAVAILABLE")
      rc = rperrGetErrorMessage(out, sizeof out, row.group, row.message, 1, "PARTNER, 0, T", 0);
    ASSERT_EQ(rc, 0);
    // "<class>: <name>text": the class, the message name the log format
    // puts in front, then the text.
    const std::string got = out, head = row.text.substr(0, 3) + "<" + m;
    ASSERT_EQ(got.compare(0, head.size(), head), 0) << got;
    // For TCPIP_CTOUT the head is "E: <TCPIP_CTOUT", without the closing bracket, so more may
    // follow the name inside the brackets. What comes after the first '>' must equal the expected
    // text from its fourth character on.
    EXPECT_EQ(got.substr(got.find('>') + 1), row.text.substr(3));
  });
}
// The OutgoingCall row passes an empty third insert, which is why its text ends in "from ." with
// nothing between the blank and the full stop.
INSTANTIATE_TEST_SUITE_P(
    Table, LineMessage,
    ::testing::Values(MessageRow{"Connect", "LINE", "TCPIP_CONNECT",
                                 "E: TCP/IP connect to 127.0.0.1 failed: 10061 - WSAECONNREFUSED."},
                      MessageRow{"ConnectTimeOut", "LINE", "TCPIP_CTOUT", "E: TCP/IP connect to 10.0.0.1 timed out."},
                      MessageRow{"Ready", "LINE", "TCPIP_READY",
                                 "I: Process 4711 waits for TCP/IP calls (Server : 127.0.0.1 Port: 3305, channel 2)."},
                      MessageRow{"OutgoingCall", "LINE", "TCPIP_OUTGING_CALL",
                                 "I: TCP/IP call to station PARTNER at 10.0.0.1 from ."},
                      MessageRow{"NoParameters", "SENDER", "PARM_UNAVAILABLE",
                                 "E: Line parameters unavailable (SID, NO, PROT): PARTNER, 0, T."}),
    [](const auto &info) { return std::string(info.param.name); });

// A responder and an initiator, each its own process, run a short exchange
// through the line layer and the TCP/IP driver on loopback.  The initiator
// finds its partner's address in an environment variable and its own in
// the local station's row of the partner's RCV_N.
TEST_F(LineLayer, TwoProcessesExchangeCommandsThroughTheDriver) {
  const uint16_t port = zyn::test::line::free_port();
  // This row serves both sides: the responder listens by it, and the initiator takes its local
  // address from it, because the partner's RCV_N of 0 matches its N of 0.
  tc_row("LOCAL1", "T", 0, "127.0.0.1", static_cast<int16_t>(port), 0, 0);
  tc_row("PARTNER", "T", 0, "$ZYN_TEST_PARTNER_ADDR", static_cast<int16_t>(port), 20, 0);
  // Nothing signals that the responder is listening, and the default of a single attempt would
  // fail if the initiator came first.
  lx_param("PARTNER", "DIALCOUNT", 30);  // the responder may not listen yet
  lx_param("PARTNER", "DIALRTIME", 1);
  const pid_t responder = zyn::test::fork_child([] {
    rplt_set_otimeout(20);
    rplSetProtocol('T', 0);
    // A responder passes an empty but writable buffer, and rplcon fills in the station's name.
    char sid[RPL_SID_MAX + 1] = {};
    ASSERT_EQ(rplcon(sid, RPL_RESPONDER, 0), 0);
    EXPECT_STREQ(sid, "LOCAL1") << "a responder reads its own station's rows";
    RIelem ri{};
    ASSERT_EQ(getRIelemByZynid(zynid_get(), &ri), 0);
    EXPECT_STREQ(ri.PTYPE, "C");
    EXPECT_EQ(ri.PID, static_cast<int32_t>(::getpid()));
    char buf[64];
    // The length is the buffer's capacity on the way in and the received count on the way out, so
    // it is set again before each receive.
    int32_t len = sizeof buf;
    ASSERT_EQ(rplrcv(sid, buf, &len), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "IODETTE FTP READY \r");
    const char *work = zyn::rpl::work_buffer_for_test();
    // A command longer than the caller's buffer: 99, nothing copied.
    char small[10];
    std::memset(small, '#', sizeof small);
    len = sizeof small;
    // The partner's second command has 20 bytes and the buffer holds 10.
    EXPECT_EQ(rplrcv(sid, small, &len), RPL_RC_FAILED);
    EXPECT_EQ(std::string(small, sizeof small), std::string(10, '#'));
    EXPECT_EQ(station_error("LOCAL1"), RPL_SE_OVERRUN);
    EXPECT_EQ(zyn::rpl::work_buffer_for_test(), work) << "the work buffer is kept";
    ASSERT_EQ(rplsnd(sid, "XLOCAL1", 7, 1), 0);
    EXPECT_EQ(rplLastSend(), 0) << "the partner speaks next";
    len = sizeof buf;
    // The command that did not fit was consumed by the failed receive, so the next one delivered
    // is F00 and not the 20 digits.
    ASSERT_EQ(rplrcv(sid, buf, &len), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "F00\r");
    EXPECT_EQ(rpldis(sid), 0);
    EXPECT_EQ(delRIelem(zynid_get()), 0);
  });
  in_child([] {
    ::setenv("ZYN_TEST_PARTNER_ADDR", "127.0.0.1", 1);
    rplSetProtocol('T', 0);
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    ASSERT_EQ(rplcon(sid, RPL_INITIATOR, 0), 0);
    const TcpLineParms *t = rplTcpParms();
    // The parameters hold the resolved address, not the variable's name from the row.
    EXPECT_STREQ(t->INADDR, "127.0.0.1");
    EXPECT_STREQ(t->LOCAL_INADDR, "127.0.0.1");
    EXPECT_EQ(t->MAX_IN, 20);
    EXPECT_EQ(t->DIALCOUNT, 30);
    EXPECT_EQ(t->CNTIMEOUT, 10);
    // The last argument 0 keeps the turn, so another send may follow; the next call passes 1 and
    // must be followed by a receive.
    ASSERT_EQ(rplsnd(sid, "IODETTE FTP READY \r", 19, 0), 0);
    EXPECT_EQ(rplLastSend(), 1);
    ASSERT_EQ(rplsnd(sid, "12345678901234567890", 20, 1), 0);
    char buf[64];
    int32_t len = sizeof buf;
    ASSERT_EQ(rplrcv(sid, buf, &len), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "XLOCAL1");
    ASSERT_EQ(rplsnd(sid, "F00\r", 4, 0), 0);
    rplSetEsidState(0, 1);
    EXPECT_EQ(rpldis(sid), 0);
    EXPECT_EQ(delRIelem(zynid_get()), 0);
  }, 60000);
  // Failed checks in the responder show up only in its exit code, so this wait is what makes them
  // fail the test.
  EXPECT_EQ(zyn::test::wait_for(responder), 0);
}

}  // namespace
