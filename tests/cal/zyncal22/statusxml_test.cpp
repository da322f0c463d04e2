// The send-status document of libzyncal22.so on a real database: golden
// documents for pending, queued, ended and other entries, a missing entry
// and a read error under every combination of the two flags; the checks
// before the file is touched; an ended entry read again until it is
// complete, and written as read after the fifth read.  And the TCP port
// probes against a port the test holds.
#include "cal/zyncal22/zyncal22.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/cmd/cal_fixture.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "platform/socket/sockutil.h"
#include "tests/support/table_rows.h"

namespace {

using namespace zyn::caltest;

const std::string kProlog = "<?XML VERSION=\"1.0\"?>\n<!DOCTYPE ZYNSE_RES SYSTEM \"dt_zyn.dtd\">\n";

// A command row of the given type and state, scheduled at schedule.
void add_command(int32_t cn, const char *type, const char *status, const char *schedule) {
  // Zeroing the row first keeps the texts ended, since strncpy with size - 1 leaves the last byte
  // untouched.
  KTelem kt{};
  kt.CN = cn;
  std::strncpy(kt.CMDTYPE, type, sizeof kt.CMDTYPE - 1);
  std::strncpy(kt.STATUS, status, sizeof kt.STATUS - 1);
  kt.PRIORITY = 50;
  std::strcpy(kt.DTCREATED, "2024/03/01 10:00:00");
  std::strncpy(kt.DTSCHEDULE, schedule, sizeof kt.DTSCHEDULE - 1);
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

// A live send entry cn in state status, with its send job's counts.
void add_live(int32_t cn, const char *status, const char *schedule) {
  SEelem se = zyn::test::se_row(cn, "alice", "LOCAL1", "D", "L", 0);
  ASSERT_EQ(insSEelem(&se), 0);
  ETelem et = zyn::test::et_row(" ", "PARTNER", cn, cn + 1, 0, "qn");
  ASSERT_EQ(insETelem(&et), 0);
  add_command(cn, "SE", status, schedule);
  add_command(cn + 1, "SK", "qn", schedule);
  SKelem sk = zyn::test::sk_row(cn + 1, cn, "PARTNER", "PARTNER", "VFILE", "2024/03/01 09:00:00");
  // More than 32 bits hold: a count cut to 32 bits would appear in the document as 705032704.
  sk.CNTBYTE = 5000000000LL;
  sk.CNTSENDATT = 2;
  ASSERT_EQ(insSKelem(&sk), 0);
}

// An entry of the history in state status.
void add_history(int32_t cn, const char *status, int32_t bytes, int32_t sendatt, const char *dtend) {
  SSelem ss{};
  ss.CN = cn;
  ss.CNSK = cn + 1;
  std::strcpy(ss.DIRECTION, "S");
  std::strcpy(ss.VDSN, "V");
  std::strcpy(ss.DSN, "/old");
  std::strcpy(ss.SIDDEST, "PARTNER");
  std::strcpy(ss.SIDORIG, "LOCAL1");
  std::strcpy(ss.DTCREAT, "2024/02/01 10:00:00");
  std::strncpy(ss.DTEND, dtend, sizeof ss.DTEND - 1);
  std::strncpy(ss.STATUS, status, sizeof ss.STATUS - 1);
  std::strcpy(ss.ACTION, "SNT");
  ss.BYTES = bytes;
  ss.SENDATT = sendatt;
  ASSERT_EQ(insSSelem(&ss), 0);
}

// Builds the element for an entry that was found. The tag is DTEND for an ended entry and DTSCHED
// for the others; the error form with ERRID and ERRMSG is written out in the tests.
std::string body(int cn, const char *state, const char *sendatt, const char *bytes, const char *created,
                 const char *tag, const char *date) {
  return "<STATE_RES CN=\"" + std::to_string(cn) + "\" STATE=\"" + state + "\">\n    <SENDATT>" + sendatt +
         "</SENDATT>\n    <BYTES>" + bytes + "</BYTES>\n    <DTCREATE>" + created + "</DTCREATE>\n    <" + tag + ">" +
         date + "</" + tag + ">\n</STATE_RES>\n";
}

class StatusXml : public CalTest {};

TEST_F(StatusXml, GoldenDocumentsForEveryStateAndFlag) {
  const std::string file = tmp_.file("state.xml");
  in_child([&] {
    ASSERT_EQ(zyncalInit(), 0);
    add_live(200, "pn", "2024/03/02 08:00:00");
    add_live(210, "qn", "2024/03/03 09:30:00");
    add_history(250, "en", 77, 3, "2024/02/01 10:05:00");
    add_history(260, "hn", 12, 1, "2024/02/01 10:06:00");
    struct Case {
      const char *name;
      int cn;
      int rc;
      std::string element;
      int ended;
    };
    // The held entry exists, so the call returns 0 and writes its counts, but the state is
    // UNDEFINED and both dates stay empty. The missing one returns ZYNCAL_END_FETCH and still gets
    // a document, with -1 as ERRID.
    const Case cases[] = {
        {"pending", 200, 0,
         body(200, "PENDING", "2", "5000000000", "2024/03/01 10:00:00", "DTSCHED", "2024/03/02 08:00:00"), 0},
        {"queued", 210, 0,
         body(210, "QUEUED", "2", "5000000000", "2024/03/01 10:00:00", "DTSCHED", "2024/03/03 09:30:00"), 0},
        {"ended", 250, 0, body(250, "ENDED", "3", "77", "2024/02/01 10:00:00", "DTEND", "2024/02/01 10:05:00"), 1},
        {"held", 260, 0, body(260, "UNDEFINED", "1", "12", "", "DTSCHED", ""), 0},
        {"missing", 999, ZYNCAL_END_FETCH,
         "<STATE_RES CN=\"999\" STATE=\"UNDEFINED\">\n    <ERRID>-1</ERRID>\n    <ERRMSG>There is no send entry with "
         "requested command number [999].</ERRMSG>\n</STATE_RES>\n",
         0},
    };
    for (const Case &c : cases) {
      // Bit 1 leaves out the prolog and bit 2 replaces the file instead of appending. Flags 0 give
      // the old line, prolog and element; flags 3 give the element alone.
      for (int flags = 0; flags <= 3; ++flags) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(flags));
        // Written anew in each round, so the old line shows whether the call appended or replaced.
        zyn::test::write_file(file, "before\n");
        EXPECT_EQ(zynGetStatusXML(file.c_str(), c.cn, flags), c.rc);
        const std::string doc = ((flags & 1) != 0 ? "" : kProlog) + c.element;
        EXPECT_EQ(zyn::test::read_file(file), ((flags & 2) != 0 ? "" : "before\n") + doc);
        EXPECT_EQ(zynIsStatusEnded(), c.ended);
      }
    }
  });
}

TEST_F(StatusXml, AReadErrorIsWrittenReturnedAndReported) {
  const std::string file = tmp_.file("error.xml");
  in_child([&] {
    // Without the table of ended send entries the read fails.
    ASSERT_EQ(zyncalInit(), 0);
    ASSERT_EQ(rpdsql("DROP TABLE SS", nullptr), 0);
    for (int flags = 0; flags <= 3; ++flags) {
      SCOPED_TRACE(flags);
      zyn::test::write_file(file, "before\n");
      zyn::test::CaptureFd err(2);
      const int rc = zynGetStatusXML(file.c_str(), 5, flags);
      const std::string line = err.text();
      // The database's error number is not fixed here. It must differ from success and from a
      // missing entry, and the same number must appear in ERRID and in the line on standard error.
      EXPECT_NE(rc, 0);
      EXPECT_NE(rc, ZYNCAL_END_FETCH);
      EXPECT_EQ(zyn::test::read_file(file), ((flags & 2) != 0 ? "" : "before\n") + ((flags & 1) != 0 ? "" : kProlog) +
                                                "<STATE_RES CN=\"5\" STATE=\"UNDEFINED\">\n    <ERRID>" +
                                                std::to_string(rc) +
                                                "</ERRID>\n    <ERRMSG>Error occured.</ERRMSG>\n</STATE_RES>\n");
      EXPECT_EQ(line, "E: error in zynGetSendEntry rc= " + std::to_string(rc) + "\n");
      EXPECT_EQ(zynIsStatusEnded(), 0);
    }
  });
}

TEST_F(StatusXml, BadArgumentsLeaveTheFileAlone) {
  const std::string file = tmp_.file("kept.xml");
  const std::string absent = tmp_.file("absent.xml");
  in_child([&] {
    ASSERT_EQ(zyncalInit(), 0);
    // Entry 250 can be read, so the calls for it below fail because of their file name and not for
    // want of an entry.
    add_history(250, "en", 77, 3, "2024/02/01 10:05:00");
    zyn::test::write_file(file, "kept\n");
    for (const int cn : {0, -1}) {
      SCOPED_TRACE(cn);
      // Flag 2 would replace the contents, so the kept line proves that the number is checked
      // before the file is opened. The absent file proves the same for appending, which would
      // create it.
      EXPECT_EQ(zynGetStatusXML(file.c_str(), cn, 2), ZYNCAL_PARAMETER_CHECK);
      EXPECT_EQ(zyn::test::read_file(file), "kept\n");
      EXPECT_EQ(zynGetStatusXML(absent.c_str(), cn, 0), ZYNCAL_PARAMETER_CHECK);
      EXPECT_NE(::access(absent.c_str(), F_OK), 0);
    }
    EXPECT_EQ(zynGetStatusXML(nullptr, 250, 0), ZYNCAL_PARAMETER_CHECK);
    EXPECT_EQ(zynGetStatusXML("", 250, 0), ZYNCAL_PARAMETER_CHECK);
    const std::string nowhere = tmp_.file("no/such/dir/x.xml");
    EXPECT_EQ(zynGetStatusXML(nowhere.c_str(), 250, 0), ZYNCAL_OPEN_FAILED);
  });
}

TEST_F(StatusXml, AnEndedEntryWithoutItsCountsIsReadFiveTimesThenWrittenAsRead) {
  const std::string file = tmp_.file("wait.xml");
  in_child([&] {
    ASSERT_EQ(zyncalInit(), 0);
    // An ended entry with both counts 0 is taken as not yet complete, which starts the repeated
    // reads.
    add_history(250, "en", 0, 0, "2024/02/01 10:05:00");
    int waits = 0;
    // The hook is called in place of the pause between two reads, so the test can count the pauses
    // and change the database during one.
    zyn::cal22::set_status_wait([&] { ++waits; });
    EXPECT_EQ(zynGetStatusXML(file.c_str(), 250, 2), 0);
    EXPECT_EQ(waits, 4);  // between the five reads
    EXPECT_EQ(zyn::test::read_file(file),
              kProlog + body(250, "ENDED", "0", "0", "2024/02/01 10:00:00", "DTEND", "2024/02/01 10:05:00"));
    EXPECT_EQ(zynIsStatusEnded(), 1);

    // The counts arrive during the second wait: the third read is written.
    waits = 0;
    // Read, wait 1, read, wait 2 with the row replaced, read: the third read finds 90 bytes and 4
    // attempts and stops the loop. The old row is deleted first so that one row 250 remains.
    zyn::cal22::set_status_wait([&] {
      if (++waits == 2) {
        ASSERT_EQ(rpdsql("DELETE FROM SS WHERE CN = 250", nullptr), 0);
        add_history(250, "en", 90, 4, "2024/02/01 10:05:00");
      }
    });
    EXPECT_EQ(zynGetStatusXML(file.c_str(), 250, 3), 0);
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(zyn::test::read_file(file),
              body(250, "ENDED", "4", "90", "2024/02/01 10:00:00", "DTEND", "2024/02/01 10:05:00"));
    // The hook refers to the local waits and must be removed before that variable goes out of
    // scope.
    zyn::cal22::set_status_wait(nullptr);
  });
}

// A socket bound to port on every local address (0: any free port); its
// port, or -1.
int hold_port(int port, int *sock) {
  *sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // The socket stays in *sock even when this fails, so the caller has to close it whenever it is
  // not negative.
  if (*sock < 0 || ::bind(*sock, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(*sock, 1) != 0) return -1;
  socklen_t len = sizeof a;
  // With port 0 the system picks the number at bind, and it can only be learned by asking the
  // socket.
  if (::getsockname(*sock, reinterpret_cast<sockaddr *>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}

TEST(PortProbe, AHeldPortIsRefusedAndPassedOver) {
  int sock = -1;
  const int held = hold_port(0, &sock);
  ASSERT_GT(held, 0);
  EXPECT_EQ(checkPort(held), -WSAEADDRINUSE);
  const int next = getAvailablePort(held);
  EXPECT_GT(next, held);
  EXPECT_EQ(checkPort(next), next);  // a probe leaves the port free
  // The search includes its starting port, so a free start is returned unchanged.
  EXPECT_EQ(getAvailablePort(next), next);
  ::close(sock);
  EXPECT_EQ(checkPort(held), held);
}

TEST(PortProbe, NoFreePortUpTo65535GivesMinusOne) {
  int sock = -1;
  const int held = hold_port(65535, &sock);
  // If the bind failed, the test can go on only when another socket holds the port; either way
  // 65535 must be taken before the search.
  if (held != 65535) {
    ASSERT_EQ(checkPort(65535), -WSAEADDRINUSE);  // someone else holds it: still taken
  }
  EXPECT_EQ(getAvailablePort(65535), -1);
  // A start above the highest port number gives -1 as well and does not wrap round to a low port.
  EXPECT_EQ(getAvailablePort(65536), -1);
  if (sock >= 0) ::close(sock);
}

TEST(PortProbe, ComponentsAreNone) { EXPECT_EQ(zynGetComponents(), 0); }

}  // namespace
