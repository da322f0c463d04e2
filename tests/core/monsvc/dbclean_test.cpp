// Database cleanup: ended commands removed by age with their rows and the
// keep rules, a refused age that is no number, leftovers of a send entry
// whose own row is gone, operator commands of a previous run, incoming files
// that never completed, and the "setparm" handler.
#include "core/monsvc/dbclean.h"

#include <ctime>
#include <sstream>
#include <string>

#include "core/tables/lmlt.h"
#include "core/tables/okecbb.h"
#include "core/tables/re.h"
#include "core/tables/sl.h"
#include "tests/core/monsvc/monsvc_fixture.h"
#include "tests/support/lock_order.h"
#include "tests/support/table_rows.h"

namespace {

using zyn::monsvctest::in_child;
using zyn::monsvctest::open_db;

constexpr int kDay = 86400;

std::string ago(int seconds) {
  const time_t t = std::time(nullptr) - seconds;
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

// A command row of type and status, ended (DTDONE) the given seconds ago
// (negative: not ended), last used at the same time.
void command(int32_t cn, const char *type, const char *status, int ended_ago) {
  KTelem kt{};
  kt.CN = cn;
  std::strcpy(kt.CMDTYPE, type);
  std::strcpy(kt.STATUS, status);
  kt.PRIORITY = 50;
  const std::string when = ago(ended_ago < 0 ? 0 : ended_ago);
  std::strcpy(kt.DTCREATED, when.c_str());
  std::strcpy(kt.DTSCHEDULE, when.c_str());
  if (ended_ago >= 0) std::strcpy(kt.DTDONE, when.c_str());
  std::strcpy(kt.DTLASTUSED, when.c_str());
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

void error_record(int32_t cn) {
  FKelem fk{};
  fk.CN = cn;
  fk.ERR = 1;
  ASSERT_EQ(insFKelem(&fk), 0);
}

void recipient(int32_t cnse, int32_t cnie, int32_t cnsk = 0, const char *sid = "DEST") {
  ETelem et = zyn::test::et_row(" ", sid, cnse, cnsk, cnie, "en");
  ASSERT_EQ(insETelem(&et), 0);
}

void send_entry(int32_t cn, int32_t cnie) {
  SEelem se = zyn::test::se_row(cn, "u", "LOCAL1", "D", "", cnie);
  ASSERT_EQ(insSEelem(&se), 0);
  VDelem vd{};
  vd.CN = cn;
  std::strcpy(vd.DSNLOCAL, "/tmp/f");
  ASSERT_EQ(insVDelem(&vd), 0);
}

void incoming(int32_t cn) {
  IEelem ie{};
  ie.CN = cn;
  std::strcpy(ie.VDSN, "VFILE");
  std::strcpy(ie.SIDSENDER, "PARTNER");
  ASSERT_EQ(insIEelem(&ie), 0);
}

int rows(const std::string &table, const std::string &where) { return zyn::cmdtest::count_rows(table, where); }
int et_rows(const std::string &where) {
  int32_t v = 0;
  const std::string text = "DECLARE etc CURSOR FOR SELECT CNSE FROM ET WHERE " + where;
  int rc = zyn::sql::exec(text.c_str(), zyn::sql::in(), zyn::sql::out(v));
  int n = 0;
  while (rc == 0) {
    ++n;
    rc = zyn::sql::exec("FETCH etc", zyn::sql::out(v));
  }
  (void)zyn::sql::exec("CLOSE etc");
  return rc == RPDSQL_NO_ROW ? n : -1;
}

class DbClean : public zyn::monsvctest::MonsvcTest {
 protected:
  // Monitor-log messages traced whose text contains text.
  int logged(const std::string &text) const {
    std::istringstream in(trace());
    std::string line;
    int n = 0;
    while (std::getline(in, line))
      if (line.find("rpmlog: ") != std::string::npos && line.find("rpwwrq") == std::string::npos &&
          line.find(text) != std::string::npos)
        ++n;
    return n;
  }
  void SetUp() override {
    zyn::monsvctest::MonsvcTest::SetUp();
    if (HasFatalFailure()) return;
    in_child([] {
      open_db();
      ASSERT_EQ(createSLtable() | createREtable() | createECtable(), 0);
      zyn::cmdtest::add_parm("CNSMSGS", 1, 10, "BEISW");
      zyn::cmdtest::add_parm("KEEPDAYS", 8, 7, "2");
    });
  }
};

TEST_F(DbClean, EndedCommandsOlderThanTheAgeGoWithTheirRows) {
  in_db([] {
    // 10: send entry ended 5 days ago, with its description, recipient and error record.
    command(10, "SE", "en", 5 * kDay);
    send_entry(10, 0);
    recipient(10, 0);
    error_record(10);
    // 11: forwarding send entry ended 5 days ago: its recipients belong to incoming file 12.
    command(11, "SE", "dn", 5 * kDay);
    send_entry(11, 12);
    recipient(11, 12);
    // 13: delivery ended 1 day ago: younger than the age, kept.
    command(13, "IZ", "en", 1 * kDay);
    // 14: a running command, old but not ended, kept.
    command(14, "SK", "an", -1);
    // 15: a user message ended 10 days ago: only FK and KT rows.
    command(15, "BB", "en", 10 * kDay);
    error_record(15);
    // Serialisation links: a closed old one goes, an open one stays.
    SLelem sl{};
    sl.CNFIRST = 10;
    sl.CNAFTERWRD = 20;
    std::strcpy(sl.DTCREATED, ago(9 * kDay).c_str());
    std::strcpy(sl.DTDONE, ago(9 * kDay).c_str());
    std::strcpy(sl.STATUS, "en");
    ASSERT_EQ(insSLelem(&sl), 0);
    sl.CNFIRST = 30;
    sl.DTDONE[0] = '\0';
    std::strcpy(sl.STATUS, "pn");
    ASSERT_EQ(insSLelem(&sl), 0);

    ASSERT_EQ(rpmdbc("3"), 0);
    EXPECT_EQ(rows("KT", "CN = 10"), 0);
    EXPECT_EQ(rows("SE", "CN = 10"), 0);
    EXPECT_EQ(rows("VD", "CN = 10"), 0);
    EXPECT_EQ(rows("FK", "CN = 10"), 0);
    EXPECT_EQ(et_rows("CNSE = 10"), 0);
    EXPECT_EQ(rows("KT", "CN = 11"), 0);
    EXPECT_EQ(rows("SE", "CN = 11"), 0);
    EXPECT_EQ(et_rows("CNSE = 11"), 1) << "recipients of the incoming file stay";
    EXPECT_EQ(rows("KT", "CN = 13"), 1);
    EXPECT_EQ(rows("KT", "CN = 14"), 1);
    EXPECT_EQ(rows("KT", "CN = 15"), 0);
    EXPECT_EQ(rows("FK", "CN = 15"), 0);
    SLelem back{};
    EXPECT_EQ(getSLelemByCnfirst(10, &back), RPDSQL_NO_ROW);
    EXPECT_EQ(getSLelemByCnfirst(30, &back), 0);

    // Age 0: every ended command goes.
    ASSERT_EQ(rpmdbc("0"), 0);
    EXPECT_EQ(rows("KT", "CN = 13"), 0);
    EXPECT_EQ(rows("KT", "CN = 14"), 1);
  });
  EXPECT_GE(logged("<CLNUP_START"), 2);
  // Each deleted command is reported when listed and again when deleted.
  EXPECT_EQ(logged("Database cleanup: command 10 of type SE"), 2);
  EXPECT_EQ(logged("Database cleanup: command 13 of type IZ"), 2);
  EXPECT_EQ(trace_count("ToBeDone ! DELETE from BB"), 1);
}

// A log row's command (its LM row comes after KT in the tables' lock order)
// and commands whose own rows come before KT: each command's rows go in that
// order.
TEST_F(DbClean, EveryCommandsRowsGoInTheGlobalLockOrder) {
  in_db([] {
    LMelem lm{};
    lm.CN = 40;
    std::strcpy(lm.MSGCLASS, "I");
    std::strcpy(lm.MSGTEXTLM, "old");
    ASSERT_EQ(insLMelem(&lm), 0);
    command(40, "LM", "en", 5 * kDay);
    error_record(40);
    command(41, "SK", "en", 5 * kDay);
    error_record(41);
    command(42, "IZ", "en", 5 * kDay);
    const zyn::test::LockOrderSeen seen = zyn::test::lock_order_of([] { ASSERT_EQ(rpmdbc("3"), 0); });
    EXPECT_GT(seen.locks, 0);
    EXPECT_TRUE(seen.against.empty()) << seen.against.front();
    for (const char *t : {"KT", "FK", "LM"}) EXPECT_EQ(rows(t, "CN = 40"), 0) << t;
    EXPECT_EQ(rows("KT", "CN = 41"), 0);
    EXPECT_EQ(rows("KT", "CN = 42"), 0);
  });
}

TEST_F(DbClean, NegativeAgeTakesKeepdaysAndNoNumberIsRefused) {
  in_db([] {
    command(20, "IZ", "en", 3 * kDay);  // older than KEEPDAYS 2
    command(21, "IZ", "en", 1 * kDay);
    for (const char *bad : std::initializer_list<const char *>{"abc", "", "3x", "99999", nullptr}) {
      EXPECT_EQ(rpmdbc(bad), 99) << (bad != nullptr ? bad : "null");
    }
    EXPECT_EQ(rows("KT", "CN = 20"), 1) << "a refused age deletes nothing";
    EXPECT_EQ(rows("KT", "CN = 21"), 1);
    ASSERT_EQ(rpmdbc("-1"), 0);
    EXPECT_EQ(rows("KT", "CN = 20"), 0);
    EXPECT_EQ(rows("KT", "CN = 21"), 1);
    ASSERT_EQ(rpmdbc(" 5 "), 0);  // blanks around a number are fine
    EXPECT_EQ(rows("KT", "CN = 21"), 1);
  });
  EXPECT_GE(logged("rpmdbc: invalid value abc for days"), 1);
}

TEST_F(DbClean, LeftoversOfAMissingParentAreRemoved) {
  in_db([] {
    // Send entry 30 lost its SE row: its own recipient, error record and
    // command row go; a recipient that another incoming file owns stays.
    command(30, "SE", "en", 5 * kDay);
    recipient(30, 0);
    recipient(30, 77, 0, "DEST2");
    error_record(30);
    // Incoming file 31 lost its IE row: a recipient that went on into a send
    // entry stays with it.
    command(31, "IE", "en", 5 * kDay);
    recipient(0, 31, 0, "D1");
    recipient(40, 31, 0, "D2");
    ASSERT_EQ(rpmdbc("3"), 0);
    EXPECT_EQ(rows("KT", "CN = 30"), 0);
    EXPECT_EQ(rows("FK", "CN = 30"), 0);
    EXPECT_EQ(et_rows("CNSE = 30 AND CNIE = 0"), 0);
    EXPECT_EQ(et_rows("CNSE = 30 AND CNIE = 77"), 1);
    EXPECT_EQ(rows("KT", "CN = 31"), 0);
    EXPECT_EQ(et_rows("CNIE = 31 AND CNSE = 0"), 0);
    EXPECT_EQ(et_rows("CNIE = 31 AND CNSE = 40"), 1);
  });
  EXPECT_EQ(logged("<CLNUP_ERR_CMD"), 0);
}

TEST_F(DbClean, BadKeyIsRefused) {
  in_db([] {
    RPMDCM_ITEM item{};
    std::strcpy(item.CMDTYPE, "LM");
    EXPECT_EQ(rpmdcm("12a", &item, sizeof item), 99);
    EXPECT_EQ(rpmdcm(nullptr, &item, sizeof item), 99);
  });
  EXPECT_GE(logged("rpmdcm: rpxcnv(S_TO_CN, &(cn), s_cn) failed"), 1);
}

TEST_F(DbClean, OperatorCommandsOfAPreviousRunAreRemovedAtStart) {
  in_db([] {
    for (int32_t cn : {50, 51}) {
      command(cn, "OK", "qn", -1);
      OKelem ok{};
      ok.CN = cn;
      std::strcpy(ok.CID, "ZYNBAT");
      std::strcpy(ok.TEXTOK, "listcmd");
      ASSERT_EQ(insOKelem(&ok), 0);
    }
    command(52, "OK", "an", -1);  // taken: not a leftover of a queue
    command(53, "SE", "qn", -1);
    ASSERT_EQ(rpmdok(), 0);
    EXPECT_EQ(rows("KT", "CN = 50 OR CN = 51"), 0);
    EXPECT_EQ(rows("OK", "CN = 50 OR CN = 51"), 0);
    EXPECT_EQ(rows("KT", "CN = 52"), 1);
    EXPECT_EQ(rows("KT", "CN = 53"), 1);
    EXPECT_EQ(rpmdok(), 0);  // nothing left is no failure
  });
  EXPECT_EQ(logged("<CLNUP_DEL"), 0) << "no report at start";
}

TEST_F(DbClean, IncomingFilesThatNeverCompletedAreRemoved) {
  in_db([] {
    // 60: announced 15 days ago, never handed on: removed.
    command(60, "IE", "pn", 15 * kDay);
    incoming(60);
    recipient(0, 60);
    // 61: as old, but its recipient went on into a send entry: kept.
    command(61, "IE", "pn", 15 * kDay);
    incoming(61);
    recipient(5, 61);
    // 62: announced an hour ago: kept.
    command(62, "IE", "pn", 3600);
    incoming(62);
    recipient(0, 62, 0, "D3");
    // 63: old but ended: not this service's business.
    command(63, "IE", "en", 15 * kDay);
    incoming(63);
    recipient(0, 63, 0, "D4");
    ASSERT_EQ(checkIE(), 0);
    EXPECT_EQ(rows("KT", "CN = 60"), 0);
    EXPECT_EQ(rows("IE", "CN = 60"), 0);
    EXPECT_EQ(et_rows("CNIE = 60"), 0);
    EXPECT_EQ(rows("KT", "CN = 61"), 1);
    EXPECT_EQ(rows("KT", "CN = 62"), 1);
    EXPECT_EQ(rows("KT", "CN = 63"), 1);
    // A shorter IECLEANTIME takes the recent one as well.
    zyn::cmdtest::add_parm("IECLEANTIME", 1, 40, "00/00/00 00:30:00");
    ASSERT_EQ(checkIE(), 0);
    EXPECT_EQ(rows("KT", "CN = 62"), 0);
  });
  EXPECT_EQ(logged("Incoming file 60 (VFILE from PARTNER"), 1);
  EXPECT_GE(logged("within 00/00/14 00:00:00"), 1) << "14 days without the parameter";
}

TEST_F(DbClean, IncomingFileWithoutLastUseDateIsRemoved) {
  in_db([] {
    // 33: announced with no dates at all: the cleanup time is long over.
    KTelem kt{};
    kt.CN = 33;
    std::strcpy(kt.CMDTYPE, "IE");
    std::strcpy(kt.STATUS, "pn");
    kt.PRIORITY = 50;
    ASSERT_EQ(insKTelem(&kt), 0);
    incoming(33);
    recipient(0, 33);
    // 34: last used a minute ago: kept.
    command(34, "IE", "pn", 60);
    incoming(34);
    recipient(0, 34, 0, "D2");
    ASSERT_EQ(checkIE(), 0);
    EXPECT_EQ(rows("KT", "CN = 33"), 0);
    EXPECT_EQ(rows("IE", "CN = 33"), 0);
    EXPECT_EQ(et_rows("CNIE = 33"), 0);
    EXPECT_EQ(rows("KT", "CN = 34"), 1);
    EXPECT_EQ(rows("IE", "CN = 34"), 1);
    EXPECT_EQ(et_rows("CNIE = 34"), 1);
  });
  EXPECT_EQ(logged("Incoming file 33 (VFILE from PARTNER"), 1);
}

TEST_F(DbClean, SetparmHandlerChangesTheParameter) {
  in_db([] {
    EXPECT_EQ(rpmdsp("OKPRIO=33"), 0);
    PTelem pt{};
    ASSERT_EQ(getPTelemByName("OKPRIO", &pt), 0);
    EXPECT_STREQ(pt.VAL, "33");
    EXPECT_NE(rpmdsp("NOSUCH=1"), 0);
  });
  EXPECT_GE(trace_count("rpmdsp (parameter 'OKPRIO=33'): calling rpdprm (OPSETPRM)."), 1);
}

}  // namespace
