// SETPARM, ACTIVATE, DELST and MODST through the user-command entry: the
// privilege rules, the parameter change and its reload bit, the sender
// started with an argument vector, and the station rows loaded and deleted.
#include "core/cmd/stationcmd.h"

#include <poll.h>
#include <sys/stat.h>

#include <string>

#include "core/admin/defparms.h"
#include "core/admin/schema.h"
#include "core/tables/ri.h"
#include "core/tables/rows_util.h"
#include "tests/core/cmd/cmd_fixture.h"
#include "tests/core/cmd/cmd_reply.h"

namespace {

using namespace zyn::cmdtest;

// Drives the parameter and station commands through run() and checks the return code, the reply
// text, the table rows and the reload bits in RI. The fixture StationCmd completes the schema and
// writes these two stations, of which S2 also has a route through S1, to a file for MODST. The
// tests that go on to delete S1 load that file first and then set FLGFLUSH back to 0, so that the
// bit they check can come only from DELST. ACTIVATE runs a shell script in place of the sender.
constexpr const char *kStations =
    "ST SID=S1 NETID=n1\n"
    "NK SID=S1 PRIORITY=0\n"
    "OP SID=S1 ODETTEID=O1 PSWFROM=a PSWTO=b\n"
    "RT SIDDEST=S1 SIDNEIGHB=S1\n"
    "LU SID=S1 TPNAME='tp1'\n"
    "LX SID=S1 DIALCOUNT=5\n"
    "TC SID=S1 PROTOCOL=X INADDR=host.example PORT=40000\n"
    "XP SID=S1 N=2 XADDRESS=4711\n"
    "ST SID=S2 NETID=n2\n"
    "OP SID=S2 ODETTEID=O2\n"
    "RT SIDDEST=S2 SIDNEIGHB=S1\n"
    "RT SIDDEST=S2 SIDNEIGHB=S2\n"
    "TC SID=S2 PROTOCOL=X INADDR=other.example PORT=40001\n";

// Rows of table whose column col equals value; -1 when the read fails.
int rows_with(const char *table, const char *col, const char *value) {
  // Table and column names cannot be bound as parameters, so they go into the text and must be
  // constants of the test; only value is bound. The buffer takes 16 characters and a terminator.
  char sid[17] = "";
  const std::string text = std::string("DECLARE cnt CURSOR FOR SELECT ") + col + " FROM " + table + " WHERE " + col +
                           " = ?";
  int rc = zyn::sql::exec(text.c_str(), zyn::sql::in(value), zyn::sql::out(sid));
  int n = 0;
  while (rc == 0) {
    ++n;
    rc = zyn::sql::exec("FETCH cnt", zyn::sql::out(sid));
  }
  (void)zyn::sql::exec("CLOSE cnt");
  return rc == RPDSQL_NO_ROW ? n : -1;
}

// ASSERT needs a function that returns void, and it leaves only this helper: the calling test goes
// on with the failure recorded.
void add_ri(int32_t zynid, const char *type, int32_t flush) {
  ASSERT_EQ(zyn::rowtest::add_ri(zynid, type, flush, "node"), 0);
}

int32_t flush_of(int32_t zynid) {
  RIelem ri{};
  EXPECT_EQ(getRIelemByZynid(zynid, &ri), 0);
  return ri.FLGFLUSH;
}

class StationCmd : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    pgm_ = tmp_.file("pgm");
    ASSERT_EQ(::mkdir(pgm_.c_str(), 0770), 0);
    environment("PGM = '" + pgm_ + "'\n");
    in_child([] {
      open_db();
      // Every table of the schema the fixture has not made.
      for (const auto &t : zyn::adm::schema_tables()) {
        // A create that fails is taken as a table that already exists and is skipped together with
        // its key. Tables without a key return null and need no second statement.
        if (rpdsql(t.create(), nullptr) == 0 && t.key() != nullptr) {
          ASSERT_EQ(rpdsql(t.key(), nullptr), 0) << t.name;
        }
      }
    });
    stations_ = tmp_.file("stations.dat");
    write_file(stations_, kStations);
  }
  std::string pgm_, stations_;
};

// Monitor 1 starts with 0x4000 and ends with 0x4004: the bit 0x0004 is added to the old value, so
// bits set earlier survive. Row 3 stays at 0, as it is of type X and not M.
TEST_F(StationCmd, SetparmChangesTheParameterAndFlagsEveryMonitor) {
  as_user("O", [] {
    add_ri(1, "M", 0x4000);
    add_ri(2, "M", 0);
    add_ri(3, "X", 0);
    Ran r = run("SETPARM OKPRIO=20");
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(r.text, "Command executed: SETPARM OKPRIO=20");
    PTelem pt{};
    ASSERT_EQ(getPTelemByName("OKPRIO", &pt), 0);
    EXPECT_STREQ(pt.VAL, "20");
    EXPECT_EQ(flush_of(1), 0x4004);
    EXPECT_EQ(flush_of(2), 0x0004);
    EXPECT_EQ(flush_of(3), 0);

    // An unknown parameter: PARM_ERR and the service's code.
    r = run("SETPARM NOSUCHPARM=1");
    EXPECT_EQ(r.rc, 12);
    EXPECT_NE(r.text.find("invalid parameter NOSUCHPARM=1"), std::string::npos) << r.text;
    r = run("SETPARM");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("parameter PARM is missing"), std::string::npos) << r.text;
  });
}

// The rows a new database holds beyond the classic parameters are set and
// listed like any other.
TEST_F(StationCmd, TheCreationsRowsBeyondTheClassicSetAreSetAndListed) {
  as_user("A", [] {
    // Emptying PT and running rpdipr fills the table as for a new database, so the 0 read next is
    // the created default and not a value left by the fixture.
    ASSERT_EQ(rpdsql("DELETE FROM PT", nullptr), 0);
    ASSERT_EQ(rpdipr("LOCAL1"), 0);
    EXPECT_EQ(run("LISTPARM ACCEPTUNKNOWNUSER").text, "0");
    for (const char *text : {"SETPARM ACCEPTUNKNOWNUSER=1", "SETPARM SYSCMDTIMEOUT=60"}) {
      const Ran r = run(text);
      EXPECT_EQ(r.rc, 0) << r.text;
    }
    EXPECT_EQ(run("LISTPARM ACCEPTUNKNOWNUSER").text, "1");
    EXPECT_EQ(run("LISTPARM SYSCMDTIMEOUT").text, "60");
  });
}

TEST_F(StationCmd, EveryCommandNeedsPrivilegeAOrO) {
  as_user("U", [this] {
    // The file has to exist here, because MODST checks that before the privilege: a missing file
    // would also give 99 and hide the reason for the refusal.
    ASSERT_EQ(run("MODST DSN='" + stations_ + "'").rc, 99);
    for (const char *text : {"SETPARM OKPRIO=30", "ACTIVATE SID=S1", "DELST SID=S1"}) {
      const Ran r = run(text);
      EXPECT_EQ(r.rc, 99) << text;
      EXPECT_NE(r.text.find("has not the privilege"), std::string::npos) << r.text;
    }
    PTelem pt{};
    ASSERT_EQ(getPTelemByName("OKPRIO", &pt), 0);
    EXPECT_STREQ(pt.VAL, "10");
    EXPECT_EQ(rows_with("ST", "SID", "S1"), 0);
  });
}

TEST_F(StationCmd, ModstLoadsAndDelstRemovesOneStationInOneGo) {
  as_user("A", [this] {
    add_ri(7, "M", 0);
    Ran r = run("MODST DSN='" + stations_ + "'");
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(r.text, "Command executed: MODST");
    EXPECT_EQ(flush_of(7), RI_FLUSH_STATIONS);
    for (const char *t : {"ST", "NK", "OP", "LU", "LX", "TC", "XP"}) EXPECT_EQ(rows_with(t, "SID", "S1"), 1) << t;

    ASSERT_EQ(rpdsql("UPDATE RI SET FLGFLUSH = 0 WHERE ZYNID = 7", nullptr), 0);
    // Started after MODST, so that the one wake-up counted below belongs to DELST.
    Monitor m;
    ASSERT_TRUE(m.start());
    r = run("DELST SID=S1");
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(r.text, "Command executed: DELST");
    for (const char *t : {"ST", "NK", "OP", "LU", "LX", "TC", "XP"}) EXPECT_EQ(rows_with(t, "SID", "S1"), 0) << t;
    // S1 goes from both ends of the routes: its own route and the one of S2 through S1, which
    // leaves S2 one of its two. zynDeleteStation differs here, as it keeps the routes of other
    // stations through the deleted one.
    EXPECT_EQ(rows_with("RT", "SIDNEIGHB", "S1"), 0);
    EXPECT_EQ(rows_with("RT", "SIDDEST", "S1"), 0);
    // The other station keeps its rows, and its route that does not name S1.
    EXPECT_EQ(rows_with("ST", "SID", "S2"), 1);
    EXPECT_EQ(rows_with("OP", "SID", "S2"), 1);
    EXPECT_EQ(rows_with("TC", "SID", "S2"), 1);
    EXPECT_EQ(rows_with("RT", "SIDNEIGHB", "S2"), 1);
    EXPECT_EQ(flush_of(7), RI_FLUSH_STATIONS);
    EXPECT_EQ(m.wakeups(), 1);

    // A station id that is no station id is refused.
    r = run("DELST SID='s 1'");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("Invalid station id"), std::string::npos) << r.text;
    r = run("DELST");
    EXPECT_NE(r.text.find("parameter SID is missing"), std::string::npos) << r.text;
  });
}

// With TC dropped, DELST fails when other deletions are already done. The S1 rows of those tables
// can be found again only if all the deletions share one transaction.
TEST_F(StationCmd, DelstThatFailsHalfwayDeletesNothing) {
  as_user("A", [this] {
    add_ri(7, "M", 0);
    ASSERT_EQ(run("MODST DSN='" + stations_ + "'").rc, 0);
    ASSERT_EQ(rpdsql("UPDATE RI SET FLGFLUSH = 0 WHERE ZYNID = 7", nullptr), 0);
    // TC cannot be read: its deletion fails after LU, LX, XP, NK, OP and ST.
    ASSERT_EQ(sqlDropTable("TC"), 0);
    const Ran r = run("DELST SID=S1");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("Database error"), std::string::npos) << r.text;
    for (const char *t : {"ST", "NK", "OP", "LU", "LX", "XP"}) EXPECT_EQ(rows_with(t, "SID", "S1"), 1) << t;
    EXPECT_EQ(rows_with("RT", "SIDDEST", "S1"), 1);
    // Nothing changed, so no monitor is told to reload its stations.
    EXPECT_EQ(flush_of(7), 0);
  });
  EXPECT_GE(trace_count("DELST S1: delete of TC returns"), 1);
}

// Both lines of the bad file carry the ODETTE id X, so the second is the duplicate. B1 must be
// absent too, as the file is refused as a whole.
TEST_F(StationCmd, ModstOfAMissingOrBadFile) {
  const std::string bad = tmp_.file("bad.dat");
  write_file(bad, "OP SID=B1 ODETTEID=X\nOP SID=B2 ODETTEID=X\n");
  as_user("U", [bad] {  // the file is checked before the privilege
    Ran r = run("MODST DSN='/nonexistent/st.dat'");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("File /nonexistent/st.dat does not exist"), std::string::npos) << r.text;
    set_user("A");
    r = run("MODST DSN='" + bad + "'");
    EXPECT_EQ(r.rc, 9);  // the pre-check's "ODETTE id seen before"
    EXPECT_NE(r.text.find("could not be loaded, return code 9"), std::string::npos) << r.text;
    EXPECT_EQ(rows_with("OP", "SID", "B1"), 0);
    r = run("MODST");
    EXPECT_NE(r.text.find("parameter DSN is missing"), std::string::npos) << r.text;
  });
}

TEST_F(StationCmd, ActivateStartsTheSenderWithAnArgumentVector) {
  const std::string out = tmp_.file("args.txt");
  // The script writes one argument per line, and the quoted $@ keeps an argument with blanks
  // whole. It fills a .tmp file and renames it, so the wait below, which looks only for the final
  // name, cannot meet half-written output.
  write_file(pgm_ + "/zyncom", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".tmp'\nmv '" +
                                   out + ".tmp' '" + out + "'\n");
  ASSERT_EQ(::chmod((pgm_ + "/zyncom").c_str(), 0700), 0);
  const std::string env = env_;
  as_user("A", [] {
    const Ran r = run("ACTIVATE SID=S1");
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(r.text, "Command executed: ACTIVATE");
  });
  // The sender runs on its own; wait (bounded) for what it wrote.
  for (int i = 0; i < 200 && ::access(out.c_str(), F_OK) != 0; ++i) ::poll(nullptr, 0, 50);
  // 200 polls of 50 ms bound the wait to about ten seconds. An additional or split argument would
  // add a line and fail the comparison.
  EXPECT_EQ(read_file(out), "/AS1\n/E" + env + "\n");
}

// The ids break three rules: 17 characters where 16 are the limit, punctuation in first place, and
// a semicolon inside.
TEST_F(StationCmd, ActivateRefusesBadStationIds) {
  as_user("A", [] {
    for (const std::string &text : {std::string("ACTIVATE SID=") + std::string(17, 'S'), std::string("ACTIVATE SID='.S1'"),
                                   std::string("ACTIVATE SID='S1;rm'")}) {
      const Ran r = run(text);
      EXPECT_EQ(r.rc, 99) << text;
      EXPECT_NE(r.text.find("Invalid station id"), std::string::npos) << r.text;
    }
    const Ran r = run("ACTIVATE");
    EXPECT_NE(r.text.find("parameter SID is missing"), std::string::npos) << r.text;
  });
}

TEST_F(StationCmd, ActivateWithoutTheProgramReportsTheError) {
  as_user("A", [] {
    // The program directory holds no zyncom in this test. The exact code is left open; a non-zero
    // one with class E is enough.
    const Ran r = run("ACTIVATE SID=S1");
    EXPECT_NE(r.rc, 0);
    EXPECT_EQ(r.cls, 'E');
  });
}

}  // namespace
