// Tests of setparm, listparm, modst, modtr, delst and cleanup, run from OK
// rows: the fan-out of a parameter change, parameter lists by name and
// pattern, station and routing loads with their reloads, station deletion,
// the cleanup request.
#include <gtest/gtest.h>

#include "core/monsvc/op_fixture.h"
#include "core/monsvc/opconfig.h"
#include "core/base/rpxdt.h"
#include "core/tables/routing.h"
#include "core/tables/ss.h"

namespace {

using namespace zyn::optest;

// The incoming route A -> B through C of virtual file X1.
int add_route_x1() {
  // The zeroed row leaves the columns not set here empty. VDSN must stay different from the X2 and
  // X3 of the routing files, since the modtr tests tell the routes apart by it.
  TRelem tr{};
  std::strcpy(tr.DIRECTION, "I");
  std::strcpy(tr.SIDORG, "A");
  std::strcpy(tr.SIDDEST, "B");
  std::strcpy(tr.SIDNEIGHB, "C");
  std::strcpy(tr.VDSN, "X1");
  return insTRelem(&tr);
}

TEST_F(OpTest, SetparmChangesTheParameterAndTellsEveryOtherProcess) {
  in_db([] {
    // This process becomes instance 7, so its own RI row can be told from that of the other
    // monitor, 8. Of the three rows just 8 gets the flush flag: 7 made the change itself, and 9 is
    // of type X, for which the test expects the rpmxmt 6 call and no flag.
    zynid_set(7);
    zyn::optest::add_ri(7, "M", zynid_nodename());  // this monitor
    zyn::optest::add_ri(8, "M", "OTHER");
    zyn::optest::add_ri(9, "X", zynid_nodename());
    ASSERT_EQ(zyn::optest::run_ok("setparm SLEEP=75"), 0);
    EXPECT_EQ(zyn::optest::parm("SLEEP"), "75");
    // The report pads the name to 16 characters before the equals sign, so SLEEP is followed by 11
    // blanks. The comparison is exact.
    EXPECT_EQ(reports(), std::vector<std::string>{"SLEEP           = 75"}) << zyn::optest::all_logged();
    EXPECT_TRUE(was_called("rpmxmt 6"));
    EXPECT_EQ(zyn::optest::ri_flush(7) & RPM_FLUSH_PARMS, 0);
    EXPECT_EQ(zyn::optest::ri_flush(8) & RPM_FLUSH_PARMS, RPM_FLUSH_PARMS);
    EXPECT_EQ(zyn::optest::ri_flush(9) & RPM_FLUSH_PARMS, 0);
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,setparm)"));
  });
}

TEST_F(OpTest, ReloadIsNoReasonToStartATransmitter) {
  in_db([] {
    zyn::optest::xmt_running() = 0;
    ASSERT_EQ(zyn::optest::run_ok("sp SLEEP=20", "ZYNBAT", 900), 0);
    // /dev/null reads as an empty station file, so the load changes no station but the reloads
    // still follow.
    ASSERT_EQ(zyn::optest::run_ok("modst DSN='/dev/null'", "ZYNBAT", 901), 0);
    // Without this check the loop below would also pass if no service had been called at all.
    EXPECT_TRUE(zyn::optest::calls().size() >= 2u);  // the caches were rebuilt
    for (const auto &c : zyn::optest::calls()) EXPECT_EQ(c.rfind("rpmxmt", 0), std::string::npos) << c;
    EXPECT_EQ(zyn::optest::parm("SLEEP"), "20");
  });
}

TEST_F(OpTest, SetparmReloadsTheParameterRecord) {
  in_db([] {
    // Loading the record first means that the 33 found later can come only from a reload after the
    // change, not from a first load.
    ASSERT_EQ(rpdprm_load(), 0);
    ASSERT_EQ(zyn::optest::run_ok("sp OKPRIO=33"), 0);
    EXPECT_EQ(rpdprm_values.OKPRIO, 33);
  });
}

// The result is 0 and the closing message is the same as after a good change. OK_INVALID_PARM is
// what tells the two apart.
TEST_F(OpTest, SetparmOfAnUnknownParameterStillSendsTheReloads) {
  in_db([] {
    zyn::optest::add_ri(8, "M", "OTHER");
    ASSERT_EQ(zyn::optest::run_ok("sp NOSUCHPARM=1"), 0);
    EXPECT_TRUE(was_logged("OK_INVALID_PARM(ZYNBAT,NOSUCHPARM)")) << zyn::optest::all_logged();
    EXPECT_TRUE(was_called("rpmxmt 6"));
    EXPECT_EQ(zyn::optest::ri_flush(8) & RPM_FLUSH_PARMS, RPM_FLUSH_PARMS);
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,setparm)"));
  });
}

TEST_F(OpTest, ListparmByPatternNameAndUnknownName) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("listparm 'sl*'", "ZYNBAT", 900), 0);
    std::vector<std::string> lines = reports();
    ASSERT_FALSE(lines.empty()) << zyn::optest::all_logged();
    for (const auto &l : lines) EXPECT_EQ(l.rfind("SL", 0), 0u) << l;
    // The loop above accepts any names that begin with SL, so this line makes sure that SLEEP is
    // really among them, with its default of 30.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SLEEP           = 30"), lines.end());

    // reports() goes through the whole log, so the lines of the previous command must be cleared
    // before the next list is compared.
    zyn::optest::logged().clear();
    ASSERT_EQ(zyn::optest::run_ok("lp keepdays", "ZYNBAT", 901), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{"KEEPDAYS        = 7"}) << zyn::optest::all_logged();

    zyn::optest::logged().clear();
    ASSERT_EQ(zyn::optest::run_ok("lp NOSUCH", "ZYNBAT", 902), 0);
    EXPECT_TRUE(was_logged("OK_INVALID_PARM(ZYNBAT,NOSUCH)"));
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,listparm)"));
  });
}

TEST_F(OpTest, ModstLoadsTheDefaultFileAndReloadsEverywhere) {
  write_file(initdir_ + "/rdstat.dat", "ST SID=NEW1 NETID=n\nOP SID=NEW1 ODETTEID=ONEW1\n");
  in_db([] {
    zyn::optest::add_ri(8, "M", "OTHER");
    ASSERT_EQ(zyn::optest::run_ok("modst"), 0);
    EXPECT_EQ(zyn::optest::count("SELECT SID FROM ST WHERE SID = 'NEW1'"), 1);
    // A good load logs the done message twice, while the failing load in the next test logs it
    // once. The count therefore shows that the load itself succeeded.
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE(ZYNBAT,modst)"), 2) << zyn::optest::all_logged();
    // The recorded text is operation, cache, key and value, with null pointers written as "null".
    // Caches 6 and 5 must both be rebuilt by operation 4.
    EXPECT_TRUE(was_called("rpmst 4 6 null null"));
    EXPECT_TRUE(was_called("rpmst 4 5 null null"));
    EXPECT_TRUE(was_called("rpmxmt 7"));
    EXPECT_EQ(zyn::optest::ri_flush(8) & RPM_FLUSH_STATIONS, RPM_FLUSH_STATIONS);
  });
}

TEST_F(OpTest, ModstOfAFailingFileReportsAndStillReloads) {
  const std::string bad = tmp_.file("bad.dat");
  // The ST line has no SID, which makes the loader fail.
  write_file(bad, "ST NETID=x\n");
  in_db([bad] {
    const std::string text = "modst DSN='" + bad + "'";
    ASSERT_EQ(zyn::optest::run_ok(text.c_str()), 0);
    EXPECT_EQ(zyn::optest::count_logged("OK_MODST_FAILED(ZYNBAT,"), 1) << zyn::optest::all_logged();
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE(ZYNBAT,modst)"), 1);
    EXPECT_TRUE(was_called("rpmxmt 7"));
  });
}

// The route X1 is there first. The named file adds X2, which gives two rows; the run without DSN
// reads rdtr.dat and leaves X3 alone, so X1 and X2 must both be gone.
TEST_F(OpTest, ModtrWithAFileAddsAndWithoutOneReplaces) {
  const std::string extra = tmp_.file("extra.dat");
  write_file(extra, "TR DIRECTION=I SIDORG=A SIDDEST=B SIDNEIGHB=C VDSN=X2\n");
  write_file(initdir_ + "/rdtr.dat", "TR DIRECTION=I SIDORG=A SIDDEST=B SIDNEIGHB=C VDSN=X3\n");
  in_db([extra] {
    ASSERT_EQ(add_route_x1(), 0);
    const std::string text = "modtr DSN='" + extra + "'";
    ASSERT_EQ(zyn::optest::run_ok(text.c_str(), "ZYNBAT", 900), 0);
    EXPECT_EQ(zyn::optest::count("SELECT VDSN FROM TR"), 2) << zyn::optest::all_logged();
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE(ZYNBAT,modtr)"), 2);
    ASSERT_EQ(zyn::optest::run_ok("modtr", "ZYNBAT", 901), 0);
    EXPECT_EQ(zyn::optest::count("SELECT VDSN FROM TR"), 1);
    EXPECT_EQ(zyn::optest::count("SELECT VDSN FROM TR WHERE VDSN = 'X3'"), 1);
    EXPECT_TRUE(zyn::optest::calls().empty());  // nothing is told
  });
}

// No rdtr.dat is written here, so the load fails with 99. The old route must survive, which means
// that the table may not be left emptied when there is nothing to replace it with.
TEST_F(OpTest, ModtrWithoutItsDefaultFileKeepsTheRoutes) {
  in_db([] {
    ASSERT_EQ(add_route_x1(), 0);
    ASSERT_EQ(zyn::optest::run_ok("modtr"), 0);
    EXPECT_EQ(zyn::optest::count("SELECT VDSN FROM TR"), 1);
    EXPECT_TRUE(was_logged("OK_MODTR_FAILED(ZYNBAT,99)")) << zyn::optest::all_logged();
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE(ZYNBAT,modtr)"), 1);
  });
}

// The file has three routes: P1 through P2, P3 through P1, and P3 through P2. Deleting P1 must
// remove the first as its destination and the second as its neighbour, so one route remains.
TEST_F(OpTest, DelstRemovesTheStationButKeepsItsDialUpRow) {
  const std::string file = tmp_.file("stations.dat");
  write_file(file,
             "ST SID=P1 NETID=n1\nNK SID=P1 PRIORITY=1\nOP SID=P1 ODETTEID=OP1\nAC SID=P1 DIALNUMBER=0123\n"
             "TC SID=P1 PROTOCOL=T INADDR=localhost PORT=3305\nLU SID=P1 TPNAME=tp1\nLX SID=P1 DIALCOUNT=5\n"
             "XP SID=P1 N=2 XADDRESS=4711\nRT SIDDEST=P1 SIDNEIGHB=P2\nRT SIDDEST=P3 SIDNEIGHB=P1\n"
             "ST SID=P2 NETID=n2\nNK SID=P2 PRIORITY=1\nRT SIDDEST=P3 SIDNEIGHB=P2\n");
  in_db([file] {
    zyn::optest::load_stations(file);
    ASSERT_EQ(zyn::optest::count("SELECT SIDDEST FROM RT"), 3);
    ASSERT_EQ(zyn::optest::run_ok("delst SID=P1"), 0);
    EXPECT_TRUE(was_logged("OK_SID_DELETED(ZYNBAT,P1)")) << zyn::optest::all_logged();
    // The done message names delsid although the command is delst, and the comparison is exact.
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,delsid)"));
    // AC is left out of this list on purpose, as its row for P1 is expected to stay and is checked
    // below.
    for (const char *table : {"ST", "NK", "OP", "TC", "LU", "LX", "XP"})
      EXPECT_EQ(zyn::optest::count(std::string("SELECT SID FROM ") + table + " WHERE SID = 'P1'"), 0) << table;
    EXPECT_EQ(zyn::optest::count("SELECT SIDDEST FROM RT"), 1);
    EXPECT_EQ(zyn::optest::count("SELECT SID FROM AC WHERE SID = 'P1'"), 1);
    EXPECT_EQ(zyn::optest::count("SELECT SID FROM ST WHERE SID = 'P2'"), 1);
    EXPECT_TRUE(was_called("rpmst 4 6 null null"));
    EXPECT_TRUE(was_called("rpmst 4 5 null null"));
    EXPECT_TRUE(was_called("rpmxmt 7"));
  });
}

TEST_F(OpTest, DelstWithoutStationOnlyReportsDone) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("delst"), 0);
    // Comparing the whole log shows that no OK_SID_DELETED and no error message is written when
    // SID is missing.
    EXPECT_EQ(zyn::optest::logged(), (std::vector<std::string>{"OK_READ(ZYNBAT,delst)", "OK_CMD_DONE(ZYNBAT,delsid)"}));
  });
}

TEST_F(OpTest, CleanupDaysDefaultAndStatistics) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("cleanup DAYS=abc", "ZYNBAT", 900), 0);
    // The unquoted value reaches the handler in upper case, so abc is reported as ABC. The refused
    // command logs no done message and pushes nothing, yet rpmok still returns 0.
    EXPECT_TRUE(was_logged("CLNUP_INV_DAYS(ABC)")) << zyn::optest::all_logged();
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE"), 0);
    EXPECT_TRUE(zyn::optest::pushed().empty());

    ASSERT_EQ(zyn::optest::run_ok("cleanup", "ZYNBAT", 901), 0);
    // pushed() empties the stack, so each comparison sees just the commands of its own run.
    // Without DAYS the number is taken from KEEPDAYS, here 7.
    EXPECT_EQ(zyn::optest::pushed(), std::vector<std::string>{"cleanup_db 10 7"});  // KEEPDAYS

    SSelem old{}, recent{};
    old.CN = 1;
    std::strcpy(old.DTEND, "2000/01/01 00:00:00");
    recent.CN = 2;
    ASSERT_EQ(rpxdt(DT_NOW, recent.DTEND), 0);
    ASSERT_EQ(insSSelem(&old), 0);
    ASSERT_EQ(insSSelem(&recent), 0);
    // The quotes keep the leading blank in ' 2', and the pushed command must still carry a plain
    // 2. With SS=YES the session row that ended in 2000 is deleted, and the one that ended just
    // now stays.
    ASSERT_EQ(zyn::optest::run_ok("cleanup DAYS=' 2' SS=YES", "ZYNBAT", 902), 0);
    EXPECT_EQ(zyn::optest::pushed(), std::vector<std::string>{"cleanup_db 10 2"});
    EXPECT_EQ(zyn::optest::count_logged("CLNUP_DEL_SS("), 1);
    EXPECT_EQ(zyn::optest::count("SELECT CN FROM SS"), 1);
    // The two are runs 901 and 902; the refused run 900 adds none.
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE(ZYNBAT,cleanup)"), 2);
  });
}

}  // namespace
