// Tests of the station definition files: every statement with its defaults,
// the comment rule, the pre-check of station and ODETTE ids, directories,
// refusals, and passwords kept out of reports and traces.
#include "core/admin/stationfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/admin/admutil.h"
#include "core/admin/schema.h"
#include "core/db/sqlutil.h"
#include "core/tables/station.h"
#include "tests/core/admin/admin_fixture.h"

namespace {

// Holds the report lines that rpdist hands to the callback. It keeps growing from run to run, so a
// test clears it before the run whose lines it searches.
std::vector<std::string> g_reports;

int collect(const char *line) {
  g_reports.emplace_back(line);
  return 0;
}

// Looks for the text anywhere within a line, so the checks need to give only the part of a report
// that matters to them.
bool reported(const std::string &text) {
  for (const auto &r : g_reports)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// Creates the named tables of the schema.
void create_tables(std::initializer_list<const char *> names) {
  // Tables with a creation function are made through it. The others, among them AC, TC and XP, get
  // their CREATE and key statements directly; both texts exist for them. A failed ASSERT leaves
  // only this function, not the caller.
  for (const char *n : names) {
    for (const auto &t : zyn::adm::schema_tables()) {
      if (std::string(t.name) != n) continue;
      if (t.create_op != nullptr) {
        ASSERT_EQ(0, t.create_op()) << n;
      } else {
        ASSERT_EQ(0, zyn::sql::exec(t.create())) << n;
        ASSERT_EQ(0, zyn::sql::exec(t.key())) << n;
      }
    }
  }
}

// Counts by the column SID, so it does not fit RT, whose station columns are SIDDEST and
// SIDNEIGHB; tests of RT call count_rows themselves.
int rows_of(const char *table) { return zyn::admtest::count_rows(table, "SID", true); }

class StationFile : public zyn::admtest::AdminTest {
 protected:
  // Every test starts with these nine tables created and empty, one for each kind of statement
  // that the definition files here use.
  void SetUp() override {
    AdminTest::SetUp();
    make_catalogue();
    zyn::admtest::in_child([] { create_tables({"AC", "LU", "LX", "NK", "OP", "RT", "ST", "TC", "XP"}); });
  }
  std::string file(const std::string &name, const std::string &text) {
    const std::string path = tmp_.file(name);
    zyn::admtest::write_file(path, text);
    return path;
  }
};

TEST_F(StationFile, EveryStatementStoresItsRowWithTheDefaults) {
  // The statements mix upper and lower case and bare and quoted values on purpose: a bare value is
  // upper-cased, so part1 becomes PART1, while a quoted one such as 'Partner One' keeps its case.
  // Most keywords are left out so that their defaults show.
  const std::string path = file("rdstat.dat",
                                "* partner stations\n"
                                "st sid=part1 netid='Partner One' statname=\"A * B\"  * trailing comment\n"
                                "NK SID=PART1 PRIORITY=0\n"
                                "OP SID=PART1 ODETTEID=O0013PART1 PSWFROM='secret1' PSWTO=secret2 SENDBLOCKS=7\n"
                                "RT SIDDEST=PART1 SIDNEIGHB=PART1\n"
                                "LU SID=PART1 TPNAME='tp1' SYNCLEVEL=CONFIRM TYPE=BASIC PASSWORD=lupw\n"
                                "LX SID=PART1 DIALCOUNT=5 L3_SIZE='abc'\n"
                                "AC SID=PART1 DIALNUMBER=0123 NETPSW=dialpw\n"
                                "TC SID=PART1 PROTOCOL=X INADDR=host.example PORT=40000\n"
                                "XP SID=PART1 N=2 XADDRESS=4711 DBIT=true FASTSELECT='true'\n"
                                "    * only a comment\n");
  zyn::admtest::in_child([path] {
    g_reports.clear();
    ASSERT_EQ(0, rpdist(path.c_str(), collect));
    STelem st{};
    ASSERT_EQ(0, getSTelemBySid("PART1", &st));
    EXPECT_STREQ(st.NETID, "Partner One");
    EXPECT_STREQ(st.STATNAME, "A * B");  // a quoted '*' is kept, the trailing comment dropped
    // A text keyword that is absent is stored as one blank, not as an empty string.
    EXPECT_STREQ(st.PHONE, " ");
    EXPECT_STREQ(st.SIDTYP, "R");
    EXPECT_TRUE(reported("NK priority (0) invalid; using default (10)"));
    // Each number starts at a value other than the one expected, for example 0 for the priority
    // that must become 10, so a column that was not delivered cannot pass by chance.
    int16_t prio = 0, susp = -1;
    char ftp[2], prot[2], autodial[2];
    int32_t delay = -1, psess = 0;
    // The DECLARE delivers the first row at once; no FETCH is needed, and the cursor can be closed
    // right after it.
    ASSERT_EQ(0, zyn::sql::exec("DECLARE N1 CURSOR FOR SELECT FTP, PROTOCOL, PRIORITY, FLAGSUSPND, AUTODIAL, DELAY, "
                              "PSESSIONS FROM NK WHERE SID = 'PART1'",
                              zyn::sql::in(), zyn::sql::out(ftp, prot, prio, susp, autodial, delay, psess)));
    (void)zyn::sql::exec("CLOSE N1");
    EXPECT_STREQ(ftp, "O");
    EXPECT_STREQ(prot, "L");
    EXPECT_EQ(prio, 10);
    EXPECT_EQ(susp, 0);
    EXPECT_STREQ(autodial, "Y");
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(psess, -1);
    OPelem op{};
    ASSERT_EQ(0, getOPelemBySid("PART1", &op));
    EXPECT_STREQ(op.ODETTEID, "O0013PART1");
    EXPECT_STREQ(op.PSWFROM, "secret1");
    EXPECT_STREQ(op.EERP_IN, "NORMAL");
    EXPECT_STREQ(op.EERP_OUT, "IMMEDIATE");
    // One of the two block counts is given in the file and the other is not, which shows the
    // stored value 7 next to the default 0.
    EXPECT_EQ(op.SENDBLOCKS, 7);
    EXPECT_EQ(op.RECVBLOCKS, 0);
    LUelem lu{};
    ASSERT_EQ(0, getLUelemBySid("PART1", &lu));
    EXPECT_STREQ(lu.TPNAME, "tp1");
    EXPECT_STREQ(lu.NETID, " ");
    // The words of the LU statement are stored as numbers: SYNCLEVEL=CONFIRM as 1 and TYPE=BASIC
    // as 0.
    EXPECT_EQ(lu.FLGSYNC, 1);
    EXPECT_EQ(lu.FLGCONV, 0);
    LXelem lx{};
    ASSERT_EQ(0, getLXelemBySidName("PART1", "L3_SIZE", &lx));
    EXPECT_STREQ(lx.VAL, "abc");
    // One LX statement can carry several parameters. The report names the station on one line and
    // gives each parameter on a line of its own, indented by two tabs.
    EXPECT_TRUE(reported("LX  SID=PART1"));
    EXPECT_TRUE(reported("\t\tDIALCOUNT=5"));
    char port[9], parity[2];
    int32_t baud = 0;
    ASSERT_EQ(0, zyn::sql::exec("DECLARE A1 CURSOR FOR SELECT PORT, PARITY, BAUDRATE FROM AC WHERE SID = 'PART1'",
                              zyn::sql::in(), zyn::sql::out(port, parity, baud)));
    (void)zyn::sql::exec("CLOSE A1");
    EXPECT_STREQ(port, "COM1");
    EXPECT_STREQ(parity, "N");
    EXPECT_EQ(baud, 2400);
    char tcprot[2], sec[9];
    int16_t tcport = 0;
    ASSERT_EQ(0, zyn::sql::exec("DECLARE T1 CURSOR FOR SELECT PROTOCOL, PORT, SECURITY FROM TC WHERE SID = 'PART1'",
                              zyn::sql::in(), zyn::sql::out(tcprot, tcport, sec)));
    (void)zyn::sql::exec("CLOSE T1");
    EXPECT_STREQ(tcprot, "T");  // PROTOCOL=X is accepted and not used
    // The column is a signed 16-bit number, so port 40000 is held as -25536 (40000 - 65536).
    // Readers must take it as unsigned to get the port back, as the report line does.
    EXPECT_EQ(static_cast<uint16_t>(tcport), 40000);
    EXPECT_STREQ(sec, "        ");
    EXPECT_TRUE(reported("PORT=\"40000\""));
    int16_t dbit = 0, fast = 1;
    char cug[3], iprot[8];
    int32_t l3 = 0;
    ASSERT_EQ(0, zyn::sql::exec("DECLARE X1 CURSOR FOR SELECT DBIT, FASTSELECT, CUG, ISDN_PROT, L3PACKETSZ FROM XP "
                              "WHERE SID = 'PART1' AND N = 2",
                              zyn::sql::in(), zyn::sql::out(dbit, fast, cug, iprot, l3)));
    (void)zyn::sql::exec("CLOSE X1");
    EXPECT_EQ(dbit, 1);  // a bare word is upper-cased first
    EXPECT_EQ(fast, 0);  // a quoted "true" is not TRUE
    EXPECT_STREQ(cug, "NO");
    EXPECT_STREQ(iprot, "EDSS1");
    EXPECT_EQ(l3, 128);
    // Report lines show passwords as "***".
    EXPECT_TRUE(reported("PSWFROM=\"***\", PSWTO=\"***\""));
    EXPECT_TRUE(reported("PASSWORD=\"***\""));
    EXPECT_TRUE(reported("NETPSW=\"***\""));
    for (const auto &r : g_reports) {
      EXPECT_EQ(r.find("ECRET"), std::string::npos) << r;
      EXPECT_EQ(r.find("LUPW"), std::string::npos) << r;
      EXPECT_EQ(r.find("DIALPW"), std::string::npos) << r;
    }
  });
  const std::string t = trace();
  // Shows that the statements were traced at all; without this, the search for passwords below
  // would also succeed on an empty trace.
  EXPECT_NE(t.find("modst read"), std::string::npos);
  // The passwords are searched in the form in which they are stored: secret1 was quoted and keeps
  // its case, the others were bare and are upper-cased.
  for (const char *secret : {"secret1", "SECRET2", "LUPW", "DIALPW"}) EXPECT_EQ(t.find(secret), std::string::npos) << secret;
}

// A keyword glued to the closing quote of the value before it is read by the
// parser as a keyword of its own: its password stays out of every trace.
TEST_F(StationFile, PasswordBehindAClosingQuoteStaysOutOfTraces) {
  // There is no blank between the closing quote of 'X' and PSWFROM, so hiding that looks for
  // keywords only after a blank would miss this password.
  const std::string path = file("glued.dat",
                                "ST SID=G1 NETID=N1\n"
                                "OP SID=G1 ODETTEID='X'PSWFROM='gluedpw' PSWTO=otherpw\n");
  zyn::admtest::in_child([path] {
    g_reports.clear();
    STelem none{};
    (void)getSTelemBySid("NONE", &none);  // the database open: the pre-check is traced too
    ASSERT_EQ(0, rpdist(path.c_str(), collect));
    OPelem op{};
    ASSERT_EQ(0, getOPelemBySid("G1", &op));
    EXPECT_STREQ(op.PSWFROM, "gluedpw");  // what the parser stored is what is hidden
    for (const auto &r : g_reports) EXPECT_EQ(r.find("gluedpw"), std::string::npos) << r;
  });
  const std::string t = trace();
  // The statement is traced at three stages: by the pre-check, after reading and before it is
  // taken apart. Each must hide both values and leave the rest of the line, the quotes around X
  // included, as it was.
  for (const char *line : {"modst check line OP SID=G1 ODETTEID='X'PSWFROM=*** PSWTO=***",
                           "modst read OP SID=G1 ODETTEID='X'PSWFROM=*** PSWTO=***",
                           "modst tokline OP SID=G1 ODETTEID='X'PSWFROM=*** PSWTO=***"})
    EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
  // Both spellings are searched, since a bare password such as otherpw may be traced before or
  // after it is upper-cased.
  for (const char *secret : {"gluedpw", "GLUEDPW", "otherpw", "OTHERPW"})
    EXPECT_EQ(t.find(secret), std::string::npos) << secret;
}

TEST_F(StationFile, TheSameStationTwiceIsRefusedBeforeAnythingIsStored) {
  // The two files separate the two checks: the first repeats a station with different ODETTE ids,
  // the second repeats an ODETTE id with different stations.
  const std::string sid_twice = file("a.dat",
                                     "ST SID=S1 NETID=N1\n"
                                     "OP SID=S1 ODETTEID=O1 PSWFROM=p1 PSWTO=p2\n"
                                     "OP SID=S1 ODETTEID=O2 PSWFROM=p1 PSWTO=p3\n");
  const std::string oid_twice = file("b.dat",
                                     "OP SID=S2 ODETTEID=SAME\n"
                                     "OP SID=S3 ODETTEID=SAME\n");
  zyn::admtest::in_child([sid_twice, oid_twice] {
    g_reports.clear();
    EXPECT_EQ(RPDIST_DUP_SID, rpdist(sid_twice.c_str(), collect));
    EXPECT_TRUE(reported("inconsistent line in station table: OP SID=S1 ODETTEID=O2 PSWFROM=*** PSWTO=***"));
    // The ST line stands before the refused one and is valid, yet it is not stored: the check goes
    // through the file before the first statement is carried out.
    EXPECT_EQ(rows_of("ST"), 0);
    EXPECT_EQ(rows_of("OP"), 0);
    EXPECT_EQ(RPDIST_DUP_ODETTEID, rpdist(oid_twice.c_str(), collect));
    EXPECT_EQ(rows_of("OP"), 0);
  });
}

TEST_F(StationFile, ADirectoryLoadsEveryFileInNameOrderAgainstTheFilesBefore) {
  const std::string dir = tmp_.file("stations");
  ASSERT_EQ(0, ::mkdir(dir.c_str(), 0770));
  // The files are written in the order c, a, b, so loading them in the order of their creation
  // would fail the test.
  zyn::admtest::write_file(dir + "/c.dat", "ST SID=C NETID=c\nOP SID=C ODETTEID=OC\n");
  zyn::admtest::write_file(dir + "/a.dat", "ST SID=A NETID=a\nOP SID=A ODETTEID=OA\n");
  zyn::admtest::write_file(dir + "/b.dat", "ST SID=B NETID=b\nOP SID=B ODETTEID=OB\n");
  zyn::admtest::write_file(dir + "/d.dat", "ST SID=D NETID=d\nOP SID=D ODETTEID=OA\n");  // OA of a.dat
  // A subdirectory among the files must not make the load fail.
  ASSERT_EQ(0, ::mkdir((dir + "/sub").c_str(), 0770));
  zyn::admtest::in_child([dir] {
    g_reports.clear();
    // The result is 0 although d.dat is refused: within a directory a refused file is reported and
    // does not become the result of the call.
    EXPECT_EQ(0, rpdist(dir.c_str(), collect));
    STelem st{};
    for (const char *sid : {"A", "B", "C"}) EXPECT_EQ(0, getSTelemBySid(sid, &st)) << sid;
    // The ST line of d.dat was valid by itself, but the refusal of its OP line keeps the whole
    // file out.
    EXPECT_NE(0, getSTelemBySid("D", &st));
    EXPECT_EQ(rows_of("OP"), 3);
    std::vector<std::string> order;
    // A report line begins with ST: SID= (eight characters) and an opening quote, so the
    // one-letter station id is at index 9.
    for (const auto &r : g_reports)
      if (r.rfind("ST: SID=", 0) == 0) order.push_back(r.substr(9, 1));
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(reported("inconsistent line in station table: OP SID=D ODETTEID=OA"));
  });
}

TEST_F(StationFile, StationZzzIsNeverRefusedByThePreCheck) {
  // All three lines share the ODETTE id X. Lines for ZZZ are not remembered by the pre-check, so
  // REAL passes it too and meets the stored X only at the table.
  const std::string path = file("z.dat", "OP SID=ZZZ ODETTEID=X\nOP SID=zzz ODETTEID=X\nOP SID=REAL ODETTEID=X\n");
  zyn::admtest::in_child([path] {
    g_reports.clear();
    // The failed store of REAL is reported but does not end the file, so the result is still 0.
    EXPECT_EQ(0, rpdist(path.c_str(), collect));
    EXPECT_EQ(rows_of("OP"), 1);  // ZZZ stored, then replaced; REAL refused by the table layer (same ODETTE id)
    EXPECT_TRUE(reported("INSERT/UPDATE OP failed (rc = 256274)"));
  });
}

TEST_F(StationFile, ALongPasswordEndsTheFileAndStoresNothingOfIt) {
  // The password has nine characters. A valid ST line stands before it and another after it, to
  // show that neither is stored.
  const std::string path = file("p.dat",
                                "ST SID=P1 NETID=n\n"
                                "OP SID=P1 ODETTEID=OP1 PSWFROM=123456789\n"
                                "ST SID=P2 NETID=n\n");
  zyn::admtest::in_child([path] {
    g_reports.clear();
    EXPECT_EQ(RPDIST_E_PSW, rpdist(path.c_str(), collect));
    EXPECT_TRUE(reported("store_OP: PSWFROM '***' is to long "));
    // The refusal message itself must show the password only as stars.
    EXPECT_FALSE(reported("123456789"));
    EXPECT_FALSE(reported("secret"));
    STelem st{};
    EXPECT_NE(0, getSTelemBySid("P1", &st));
    EXPECT_NE(0, getSTelemBySid("P2", &st));
  });
}

// A file that stops at a refused line names the file and the line (counted
// as the file's own lines: comments, empty and continued lines included)
// and leaves the tables as they were; the rows already there stay.
TEST_F(StationFile, ARefusedLineIsNamedAndTheFileLeavesTheTablesAsTheyWere) {
  const std::string path = file("bad.dat",
                                "* stations of the test\n"
                                "ST SID=KEPT NETID='changed'\n"
                                "\n"
                                "ST SID=NEW1 +\n"
                                "   NETID=n\n"
                                "RT SIDDEST=NEW1 SIDNEIGHB=KEPT\n"
                                "RT SIDDEST=NEW1 SIDNEIGHB='hub 2'\n"
                                "ST SID=NEW2 NETID=n\n");
  zyn::admtest::in_child([path] {
    STelem st{};
    zyn::adm::copy_cut(st.SID, std::string("KEPT"));
    zyn::adm::copy_cut(st.NETID, std::string("before"));
    // KEPT is stored through the table layer before the load, so the file's own ST line for it is
    // an update that has to be undone.
    ASSERT_EQ(0, insSTelem(&st));
    g_reports.clear();
    EXPECT_EQ(RPDIST_E_SID, rpdist(path.c_str(), collect));
    EXPECT_TRUE(reported("store_RT: SIDNEIGHB 'hub 2' is to long or contains invalid character(s)"));
    EXPECT_TRUE(reported("Line 7 of \"" + path + "\" refused (rc = 15700000); no statement of the file is stored"))
        << ::testing::PrintToString(g_reports);
    ASSERT_EQ(0, getSTelemBySid("KEPT", &st));
    EXPECT_STREQ(st.NETID, "before");
    EXPECT_NE(0, getSTelemBySid("NEW1", &st));
    EXPECT_EQ(rows_of("ST"), 1);
    EXPECT_EQ(zyn::admtest::count_rows("RT", "SIDDEST", true), 0);
  });
}

// The pre-check's refusal is named by its line as well.
TEST_F(StationFile, APreCheckRefusalIsNamedByItsLine) {
  const std::string path = file("dup.dat", "OP SID=D1 ODETTEID=O1\nST SID=D1 NETID=n\nOP SID=D2 ODETTEID=O1\n");
  zyn::admtest::in_child([path] {
    g_reports.clear();
    EXPECT_EQ(RPDIST_DUP_ODETTEID, rpdist(path.c_str(), collect));
    EXPECT_TRUE(reported("Line 3 of \"" + path + "\" refused (rc = 9)")) << ::testing::PrintToString(g_reports);
    EXPECT_EQ(rows_of("OP"), 0);
  });
}

TEST_F(StationFile, AnUpdateStoresTheDefaultOfAnAbsentKeyword) {
  const std::string first = file("1.dat", "OP SID=U1 ODETTEID=OU1 EERP_IN=HOLD PSWFROM=a PSWTO=b\n");
  // The second file leaves out EERP_IN and PSWTO, both of which the first file had set.
  const std::string second = file("2.dat", "OP SID=U1 ODETTEID=OU1 PSWFROM=a\n");
  environment("DFTOFTPPSW = 'dflt'\n");
  zyn::admtest::in_child([first, second] {
    ASSERT_EQ(0, rpdist(first.c_str(), collect));
    OPelem op{};
    ASSERT_EQ(0, getOPelemBySid("U1", &op));
    EXPECT_STREQ(op.EERP_IN, "HOLD");
    ASSERT_EQ(0, rpdist(second.c_str(), collect));
    ASSERT_EQ(0, getOPelemBySid("U1", &op));
    // A repeated statement rewrites the row as a whole instead of merging into it: HOLD is not
    // kept but goes back to the default.
    EXPECT_STREQ(op.EERP_IN, "NORMAL");
    EXPECT_STREQ(op.PSWTO, "dflt");  // the installation's default partner password
    EXPECT_EQ(rows_of("OP"), 1);
  });
}

TEST_F(StationFile, RefusedStatementsGiveTheirCodes) {
  // A case without a report text checks the return code only. A required keyword that is missing
  // gives 99, with the inner code 4 in the report, while ids that break the rules have codes of
  // their own. The quoted 'lower' is refused because quoting keeps it in lower case.
  struct Case {
    const char *line;
    int rc;
    const char *report;
  } cases[] = {
      {"ST SID=-lead NETID=x", RPDIST_E_SID, "store_ST: SID '-LEAD' is to long or contains invalid"},
      {"ST SID='lower' NETID=x", RPDIST_E_SID, "store_ST: SID 'lower' is to long"},
      {"ST NETID=x", 99, "store_ST: GET_VAL(SID) failed (rc = 4)"},
      {"ST SID=S NETID='12345678901234567890123456'", RPDIST_E_NETID, "store_ST: NETID '1234"},
      {"ST SID=S", 99, "store_ST: GET_VAL(NETID) failed (rc = 4)"},
      {"RT SIDDEST=A", 99, "store_RT: GET_VAL(SIDNEIGHB) failed (rc = 4)"},
      {"RT SIDDEST=A SIDNEIGHB='b'", RPDIST_E_SID, "store_RT: SIDNEIGHB 'b' is to long"},
      {"OP SID=S", 99, "store_OP: GET_VAL(ODETTEID) failed (rc = 4)"},
      {"LU SID=S", 99, "store_LU: GET_VAL(TPNAME) failed (rc = 4, sid=S)"},
      {"LU SID=S TPNAME=t SYNCLEVEL=SOME", 99, "store_LU (SID = S): \"SYNCLEVEL=SOME\" invalid"},
      {"LU SID=S TPNAME=t TYPE=OTHER", 99, "store_LU (SID = S): \"TYPE=OTHER\" invalid"},
      {"AC SID=S", 99, "store_AC: GET_VAL(DIALNUMBER) failed (rc = 4, sid=S)"},
      {"LX SID=S", 6, nullptr},
      {"LX SID=S NAME=''", 99, "store_LX: \"NAME=\" invalid"},
      {"QQ SID=S", 2, nullptr},
      {"ST SID=S NETID=x BOGUS=1", 3, nullptr},
  };
  int i = 0;
  for (const Case &c : cases) {
    // Each case has its own file and its own in_child call, so one refusal cannot influence the
    // next.
    const std::string path = file("r" + std::to_string(i++) + ".dat", std::string(c.line) + "\n");
    zyn::admtest::in_child([path, c] {
      g_reports.clear();
      EXPECT_EQ(c.rc, rpdist(path.c_str(), collect)) << c.line;
      if (c.report != nullptr) {
        EXPECT_TRUE(reported(c.report)) << c.line << " -> " << ::testing::PrintToString(g_reports);
      }
    });
  }
}

TEST_F(StationFile, MissingFileAndNullPath) {
  zyn::admtest::in_child([this] {
    g_reports.clear();
    // A null path is not an error and returns 0, unlike a path that names no existing file, which
    // returns 99.
    EXPECT_EQ(0, rpdist(nullptr, collect));
    EXPECT_EQ(99, rpdist(tmp_.file("none.dat").c_str(), collect));
    EXPECT_TRUE(reported("Could not open input file \"" + tmp_.file("none.dat") + "\""));
  });
}

TEST_F(StationFile, AFileNameMatchesWithoutRegardToCase) {
  // Only the case of the letters differs between the name on disk and the name asked for below.
  file("RdStat.DAT", "ST SID=CASE NETID=x\n");
  zyn::admtest::in_child([this] {
    ASSERT_EQ(0, rpdist(tmp_.file("rdstat.dat").c_str(), collect));
    STelem st{};
    EXPECT_EQ(0, getSTelemBySid("CASE", &st));
  });
}

// The id rules that every road into the station tables applies.
TEST(StationIdCheck, StationAndNetworkIds) {
  using zyn::adm::StationId;
  // The lengths lie on both sides of the limits: 16 characters are accepted for a station and 17
  // refused, 25 for a network id and 26 refused.
  const std::string s16(16, 'S'), s17(17, 'S'), n25(25, 'n'), n26(26, 'n');
  // Network ids are the looser kind: they may contain blanks and lower case and may be empty,
  // which station ids may not. A tab or a null pointer is refused for both.
  struct Case {
    StationId kind;
    const char *text;
    int rc;
  } cases[] = {
      {StationId::kStation, "PARTNER", 0},
      {StationId::kStation, "9A.B-C", 0},
      {StationId::kStation, s16.c_str(), 0},
      {StationId::kStation, s17.c_str(), RPDIST_E_SID},
      {StationId::kStation, "PART NER", RPDIST_E_SID},
      {StationId::kStation, "PART\tNER", RPDIST_E_SID},
      {StationId::kStation, "zzz", RPDIST_E_SID},
      {StationId::kStation, "-LEAD", RPDIST_E_SID},
      {StationId::kStation, "", RPDIST_E_SID},
      {StationId::kStation, nullptr, RPDIST_E_SID},
      {StationId::kNetwork, "Part ner 9", 0},
      {StationId::kNetwork, "", 0},
      {StationId::kNetwork, n25.c_str(), 0},
      {StationId::kNetwork, n26.c_str(), RPDIST_E_NETID},
      {StationId::kNetwork, "PART\tNER9", RPDIST_E_NETID},
      {StationId::kNetwork, nullptr, RPDIST_E_NETID},
  };
  // The null cases need the replacement text, because a null char pointer must not be written to a
  // stream.
  for (const Case &c : cases)
    EXPECT_EQ(c.rc, zyn::adm::station_id_check(c.kind, c.text)) << (c.text != nullptr ? c.text : "(null)");
}

TEST(DefFileStatement, CommentRule) {
  // A star begins a comment only outside quotes, and a quote of the other kind inside a quoted
  // value is plain text. The blank before the star stays in the statement.
  struct Case {
    const char *in;
    bool keep;
    const char *out;
  } cases[] = {
      {"ST SID=A * comment", true, "ST SID=A "},
      {"ST NETID=\"a*b\" * c", true, "ST NETID=\"a*b\" "},
      {"ST NETID='it\"s*' X=1", true, "ST NETID='it\"s*' X=1"},
      {"ST NETID=\"it's\" * c", true, "ST NETID=\"it's\" "},
      {"   * only", false, "   "},
      {"\t*", false, ""},
      {"", false, ""},
      {"ST SID=A", true, "ST SID=A"},
  };
  for (const Case &c : cases) {
    std::string l = c.in;
    EXPECT_EQ(zyn::adm::deffile_statement(l), c.keep) << c.in;
    // When nothing but blanks is left, only the false result counts; what remains in the string is
    // not compared.
    if (c.keep) {
      EXPECT_EQ(l, c.out) << c.in;
    }
  }
}

TEST(PreCheck, IdsOfOpStatements) {
  EXPECT_EQ(0, rpdist(nullptr, nullptr));  // clears nothing but defines: harmless
  // The order matters, since the check remembers the ids of earlier calls. A with ONE is accepted,
  // so B with ONE gives 9 and A with TWO gives 8. The quoted 'a' stays lower case and counts as
  // another station, a word without an equal sign gives 99, and zzz passes although ONE is taken.
  struct Case {
    const char *line;
    int rc;
  } cases[] = {
      {"ST SID=A NETID=x", 0},   {"op sid=a odetteid=one", 0}, {"OP\tSID=B ODETTEID='ONE'", 9},
      {"OP SID=A ODETTEID=two", 8}, {"OP SID='a' ODETTEID=three", 0}, {"OP SID=C word", 99},
      {"OP SID=zzz ODETTEID=ONE", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(c.rc, rpdist_check_op(c.line)) << c.line;
}

}  // namespace
