// SEND /CREATE end to end: the rows of a new send entry in one transaction,
// their order, the held entry without a wake-up, the serialisation chain of
// one label, and a failure half-way that leaves none of the command's rows.
#include "core/base/dbcodes.h"
#include "core/cmd/sendcmd.h"

#include <sstream>
#include <string>
#include <vector>

#include "send_fixture.h"
#include "tests/support/table_rows.h"

namespace {

using namespace zyn::sendtest;

// Runs SEND commands through run() and reads the database back, to pin down which rows a command
// leaves in ET, SE, VD, KT and SL, what it logs and whether it wakes the monitor. SendRows covers
// successful commands and one failing chain link; SendFault repeats one failing command with a
// colliding row planted in a different table each time. Trace checks stand after as_user has
// returned. The literal numbers rest on the first command of a test getting 101, so a step that
// uses up a number beforehand would shift them.
class SendRows : public SendTest {};

// Rows of SL (-1 when the read fails).
int count_sl() {
  // DECLARE already delivers the first row, so the loop counts before it fetches: two rows take
  // DECLARE, FETCH and FETCH and give n = 2. An empty table ends with RPDSQL_NO_ROW at once and
  // gives 0.
  int32_t first = 0;
  int rc = zyn::sql::exec("DECLARE CNTSL CURSOR FOR SELECT CNFIRST FROM SL", zyn::sql::in(), zyn::sql::out(first));
  int n = 0;
  while (rc == 0) {
    ++n;
    rc = zyn::sql::exec("FETCH CNTSL", zyn::sql::out(first));
  }
  (void)zyn::sql::exec("CLOSE CNTSL");
  // rc still holds what ended the loop, as the result of CLOSE is not stored. Only RPDSQL_NO_ROW
  // shows that the table was read to its end.
  return rc == RPDSQL_NO_ROW ? n : -1;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

TEST_F(SendRows, TwoRecipientGroupsGiveTwoEtRowsOneEntryAndOneWakeUp) {
  const std::string file = file_, db = dbdir_;
  as_user("U", [file, db] {
    ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = '8' WHERE NAME = 'STATISTICS'"), 0);
    Monitor m;
    ASSERT_TRUE(m.start());
    Reply r;
    ASSERT_EQ(run("SEND DSN='" + file + "' LABEL=L20CHARACTERSXXXXXX (SID=PART1 DSNNEW=FIRST) (SID=PART2 DSNNEW=SECOND)", r), 0)
        << r.text();
    const int32_t cn = zyncmd_last_cn;
    EXPECT_EQ(cn, 101);
    // The second line tells the number by which the entry is found again.
    EXPECT_EQ(r.text(), "Command executed: SEND /CREATE\nSend entry 101: list, hold, release or delete it with CMDID=101.");
    // Two recipients, yet one wake-up: the signal goes with the entry and not with the recipient
    // row.
    EXPECT_EQ(m.wakeups(), 1);

    const std::vector<ETelem> et = et_rows(cn);
    ASSERT_EQ(et.size(), 2u);
    for (const ETelem &e : et) {
      EXPECT_STREQ(e.UID, " ");
      EXPECT_STREQ(e.CID, " ");
      EXPECT_STREQ(e.CODE, "X");
      EXPECT_STREQ(e.STATUSET, "qn");
      EXPECT_STREQ(e.SIDNEIGHB, "");
      EXPECT_EQ(e.CNIE, 0);
    }
    EXPECT_EQ(count_rows("SE"), 1);
    EXPECT_EQ(count_rows("VD"), 1);
    EXPECT_EQ(count_rows("KT"), 1);
    SEelem se{};
    ASSERT_EQ(getSEelemByCn(cn, &se), 0);
    EXPECT_EQ(std::string(se.UIDSENDER), current_user());
    EXPECT_STREQ(se.SIDSENDER, "LOCAL1");
    EXPECT_STREQ(se.SEUSRLABEL, "L20CHARACTERSXXXXXX");
    EXPECT_STREQ(se.INFOTYPE, "D");
    EXPECT_EQ(se.CNTSK, 0);
    VDelem vd{};
    ASSERT_EQ(getVDelemByCn(cn, &vd), 0);
    EXPECT_EQ(std::string(vd.DSNLOCAL), file);
    // 5000 / 1000 is 5, but 5000 / 1024 = 4.88 is 5 only when rounded up; cutting off the fraction
    // of 1024-byte units would give 4 and fail here.
    EXPECT_EQ(vd.APPROXSIZE, 5);  // 5000 bytes
    EXPECT_STREQ(vd.STATUSDSN, "o");
    EXPECT_STREQ(vd.DISP, "K");
    EXPECT_STREQ(vd.CODE, "A");
    EXPECT_STREQ(vd.VFTYP, "U");
    const KTelem kt = kt_of(cn);
    EXPECT_STREQ(kt.CMDTYPE, "SE");
    EXPECT_STREQ(kt.STATUS, "qn");
    EXPECT_EQ(kt.PRIORITY, 50);
    EXPECT_EQ(kt.FLAGSERIAL, 0);
    EXPECT_STREQ(kt.HELDBY, " ");
    EXPECT_STREQ(kt.DTCREATED, kt.DTSCHEDULE);

    // The statistics records follow the recipient list: the second group
    // first.
    const std::vector<std::string> stat = lines_of(read_file(db + "/rlstat.log"));
    ASSERT_EQ(stat.size(), 3u);  // the header of an empty file and two records
    EXPECT_EQ(stat[0], "'OLOCAL1'");
    EXPECT_NE(stat[1].find(";SECOND;LOCAL1-PART2;"), std::string::npos) << stat[1];
    EXPECT_NE(stat[2].find(";FIRST;LOCAL1-PART1;"), std::string::npos) << stat[2];
    // rfind with start 0 can match only at the beginning of the line, so this tests a prefix. The
    // command number 101 is padded with zeros to ten digits.
    EXPECT_EQ(stat[1].rfind("SNT;0000000101", 0), 0u) << stat[1];
  });
}

// PART2 is logged first although the command names PART1 first, so a change to the order of the
// recipient list shows here as well as in the statistics log.
TEST_F(SendRows, TheRedoLinesFollowTheRecipientList) {
  const std::string file = file_, dir = tmp_.path();
  environment("BACKUP = 'ON'\nREDOLOGFILE = '" + dir + "/redo.log'\n");
  as_user("U", [file, dir] {
    Reply r;
    ASSERT_EQ(run("SEND DSN='" + file + "' (SID=PART1 DSNNEW=FIRST) (SID=PART2 DSNNEW=SECOND)", r), 0) << r.text();
    const std::vector<std::string> redo = lines_of(read_file(dir + "/redo.log"));
    ASSERT_EQ(redo.size(), 2u);
    EXPECT_NE(redo[0].find("PART2"), std::string::npos);
    EXPECT_NE(redo[0].find("SECOND"), std::string::npos);
    EXPECT_NE(redo[1].find("FIRST"), std::string::npos);
    EXPECT_NE(redo[0].find("zynsce"), std::string::npos);
  });
}

// INITTIME=HOLD gives status hn instead of qn, with HELDBY U and the sending user in XIDHELD. The
// hold time equals the creation time, as no later command set the hold.
TEST_F(SendRows, AHeldEntryIsStoredHeldAndDoesNotWakeTheMonitor) {
  as_user("U", [](const std::string &file) {
    Monitor m;
    // Started although no wake-up is expected: the count of 0 below means something only with a
    // monitor that could have been woken.
    ASSERT_TRUE(m.start());
    Reply r;
    ASSERT_EQ(run("SEND DSN='" + file + "' INITTIME=HOLD (SID=PART1)", r), 0) << r.text();
    const KTelem kt = kt_of(zyncmd_last_cn);
    EXPECT_STREQ(kt.STATUS, "hn");
    EXPECT_STREQ(kt.HELDBY, "U");
    EXPECT_EQ(std::string(kt.XIDHELD), current_user());
    EXPECT_STREQ(kt.DTHOLD, kt.DTCREATED);
    EXPECT_EQ(m.wakeups(), 0);
  });
}

// Each SL row links an entry to its direct predecessor in the label, not to the head of the chain:
// 101 has no row, 102 has CNFIRST 101 and 103 has CNFIRST 102, which makes two rows for three
// entries.
TEST_F(SendRows, ASerialChainOfThreeLinksEachBehindTheLast) {
  as_user("U", [](const std::string &file) {
    Reply r;
    const std::string cmd = "SEND DSN='" + file + "' SERIAL=YES LABEL=CHAIN (SID=PART1)";
    ASSERT_EQ(run(cmd, r), 0) << r.text();
    // zyncmd_last_cn changes with the next command, so each number is copied before the next run.
    const int32_t first = zyncmd_last_cn;
    ASSERT_EQ(run(cmd, r), 0) << r.text();
    const int32_t second = zyncmd_last_cn;
    ASSERT_EQ(run(cmd, r), 0) << r.text();
    const int32_t third = zyncmd_last_cn;

    EXPECT_EQ(kt_of(first).FLAGSERIAL, 0);  // no active entry of the label before it
    EXPECT_STREQ(kt_of(first).STATUS, "qn");
    SLelem sl{};
    ASSERT_EQ(getSLelemByCnafterwrd(second, &sl), 0);
    EXPECT_EQ(sl.CNFIRST, first);
    EXPECT_STREQ(sl.STATUS, "pn");
    EXPECT_STREQ(sl.USRLABEL, "CHAIN");
    ASSERT_EQ(getSLelemByCnafterwrd(third, &sl), 0);
    EXPECT_EQ(sl.CNFIRST, second);
    for (const int32_t cn : {second, third}) {
      const KTelem kt = kt_of(cn);
      EXPECT_STREQ(kt.STATUS, "qn");
      EXPECT_STREQ(kt.HELDBY, "S");
      EXPECT_EQ(kt.FLAGSERIAL, 1);
    }
    EXPECT_EQ(count_sl(), 2);
    int32_t neg = 0;
    EXPECT_EQ(zyn::sql::exec("DECLARE NEG CURSOR FOR SELECT CNFIRST FROM SL WHERE CNFIRST < 0", zyn::sql::in(),
                           zyn::sql::out(neg)),
              RPDSQL_NO_ROW);  // no placeholder is left
    (void)zyn::sql::exec("CLOSE NEG");
  });
  // The first entry is traced as well, with 0 for the predecessor it does not have. The > before
  // and the quote after the sentence belong to the searched text, so extra words at either end
  // would break the match.
  EXPECT_EQ(trace_count(">Serial send entry 101 created behind 0 in label CHAIN.'"), 1);
  EXPECT_EQ(trace_count(">Serial send entry 102 created behind 101 in label CHAIN.'"), 1);
  EXPECT_EQ(trace_count(">Serial send entry 103 created behind 102 in label CHAIN.'"), 1);
}

TEST_F(SendRows, ASerialEntryBehindAnEndedOneIsNotChained) {
  as_user("U", [](const std::string &file) {
    Reply r;
    const std::string cmd = "SEND DSN='" + file + "' SERIAL=YES LABEL=DONE (SID=PART1)";
    ASSERT_EQ(run(cmd, r), 0) << r.text();
    const int32_t first = zyncmd_last_cn;
    // The entry is ended by hand, as no monitor is started here. Its row and label stay, so the
    // result shows that the chain goes by the status and not by the label alone.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'en' WHERE CN = ?", zyn::sql::in(first)), 0);
    ASSERT_EQ(run(cmd, r), 0) << r.text();
    const KTelem kt = kt_of(zyncmd_last_cn);
    EXPECT_EQ(kt.FLAGSERIAL, 0);
    EXPECT_STREQ(kt.HELDBY, " ");
    EXPECT_STREQ(kt.STATUS, "qn");
    EXPECT_EQ(count_sl(), 0);
  });
}

// A user hold outranks the chain: FLAGSERIAL is 1 as for other followers, but STATUS is hn and
// HELDBY is U, where a follower without a hold has qn and S.
TEST_F(SendRows, AHeldSerialEntryKeepsItsHoldInTheChain) {
  as_user("U", [](const std::string &file) {
    Reply r;
    ASSERT_EQ(run("SEND DSN='" + file + "' SERIAL=YES LABEL=H (SID=PART1)", r), 0) << r.text();
    ASSERT_EQ(run("SEND DSN='" + file + "' SERIAL=YES LABEL=H INITTIME=HOLD (SID=PART1)", r), 0) << r.text();
    const KTelem kt = kt_of(zyncmd_last_cn);
    EXPECT_STREQ(kt.STATUS, "hn");
    EXPECT_STREQ(kt.HELDBY, "U");
    EXPECT_EQ(kt.FLAGSERIAL, 1);
  });
}

TEST_F(SendRows, ForcedEncryptionIsStoredInTheRecipientRow) {
  as_user("U", [](const std::string &file) {
    // The command itself asks for no encryption, so FLAGCRYP 1 can come only from the FORCED
    // setting of the station.
    add_station("SECURE", "P", "OSECURE", "FORCED");
    Reply r;
    ASSERT_EQ(run("SEND DSN='" + file + "' (SID=SECURE)", r), 0) << r.text();
    const std::vector<ETelem> et = et_rows(zyncmd_last_cn);
    ASSERT_EQ(et.size(), 1u);
    EXPECT_EQ(et[0].FLAGCRYP, 1);
  });
  EXPECT_EQ(trace_count(">Send entry 101: the partner forces encryption; the file is sent encrypted.'"), 1);
}

TEST_F(SendRows, AnEntryInTheNameOfAnotherStationIsLogged) {
  as_user("U", [](const std::string &file) {
    add_station("RSTAT", "R", "ORSTAT");
    ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = '1' WHERE NAME = 'MASKSND'"), 0);
    Reply r;
    ASSERT_EQ(run("SEND DSN='" + file + "' SIDORIG=RSTAT (SID=PART1)", r), 0) << r.text();
    ASSERT_EQ(run("SEND DSN='" + file + "' SIDORIG=LOCAL1 (SID=PART1)", r), 0) << r.text();
  });
  EXPECT_EQ(trace_count(">Send entry 101 is sent in the name of station RSTAT.'"), 1);
  // This search leaves out the delimiters and the station name, so it would find such a line for
  // entry 102 whatever station it named.
  EXPECT_EQ(trace_count("Send entry 102 is sent in the name"), 0) << "the local station is no mask";
}

TEST_F(SendRows, TheSenderUserSettingNamesTheSender) {
  as_user("U", [](const std::string &file) {
    // The setting outlasts the call that made it, and nullptr clears it, after which the next
    // entry carries the current user again.
    ASSERT_EQ(rpusnd_set_sender_user("agent7"), 0);
    Reply r;
    ASSERT_EQ(run("SEND DSN='" + file + "' (SID=PART1)", r), 0) << r.text();
    SEelem se{};
    ASSERT_EQ(getSEelemByCn(zyncmd_last_cn, &se), 0);
    EXPECT_STREQ(se.UIDSENDER, "agent7");
    ASSERT_EQ(rpusnd_set_sender_user(nullptr), 0);
    ASSERT_EQ(run("SEND DSN='" + file + "' (SID=PART1)", r), 0) << r.text();
    ASSERT_EQ(getSEelemByCn(zyncmd_last_cn, &se), 0);
    EXPECT_EQ(std::string(se.UIDSENDER), current_user());
  });
}

// The planted SL row already names the next number as CNAFTERWRD, so with first = 101 the second
// command, number 102, fails on linking itself behind 101. The label OTHER tells the planted row
// from one the command would write.
TEST_F(SendRows, AFailingChainLinkLeavesNoRowsOfTheCommand) {
  as_user("U", [](const std::string &file) {
    Reply r;
    const std::string cmd = "SEND DSN='" + file + "' SERIAL=YES LABEL=F (SID=PART1)";
    ASSERT_EQ(run(cmd, r), 0) << r.text();
    const int32_t first = zyncmd_last_cn;
    SLelem in_the_way{};
    in_the_way.CNFIRST = first;
    in_the_way.CNAFTERWRD = first + 1;
    std::strcpy(in_the_way.STATUS, "dn");
    std::strcpy(in_the_way.USRLABEL, "OTHER");
    ASSERT_EQ(insSLelem(&in_the_way), 0);
    EXPECT_EQ(run(cmd, r), 99);
    EXPECT_EQ(r.text(), "Database error, return code 256274.");
    for (const char *t : {"SE", "VD", "KT"}) EXPECT_EQ(count_rows(t, "CN = " + std::to_string(first + 1)), 0) << t;
    EXPECT_EQ(et_rows(first + 1).size(), 0u);
    SLelem sl{};
    ASSERT_EQ(getSLelemByCnafterwrd(first + 1, &sl), 0);
    EXPECT_STREQ(sl.USRLABEL, "OTHER");  // the row in the way stays
    EXPECT_EQ(count_sl(), 1);
    EXPECT_STREQ(kt_of(first).STATUS, "qn");
  });
}

// A row that is in the way of the next command number makes one insert fail
// half-way: the command leaves none of its own rows, and the row in the way
// stays as it was.
class SendFault : public SendTest, public ::testing::WithParamInterface<const char *> {};

// The parameter picks the table that gets the planted row. Each planted row uses 101, the number
// the command is about to receive. For SE, KT and ET the test also reads back a value the command
// would not write (other, IE, OTHER), so an overwritten row fails as well as a lost one.
TEST_P(SendFault, AFailureHalfWayLeavesNoRowsOfTheCommand) {
  const std::string table = GetParam();
  as_user("U", [table](const std::string &file) {
    Monitor m;
    ASSERT_TRUE(m.start());
    const std::string &t = table;
    if (t == "SE") {
      SEelem se{};
      se.CN = 101;
      std::strcpy(se.UIDSENDER, "other");
      ASSERT_EQ(insSEelem(&se), 0);
    } else if (t == "VD") {
      VDelem vd{};
      vd.CN = 101;
      std::strcpy(vd.DSNLOCAL, "/other/file");
      ASSERT_EQ(insVDelem(&vd), 0);
    } else if (t == "KT") {
      add_kt(101, "IE", "qn");
    } else {  // ET: the same recipient row exists
      ETelem et = zyn::test::et_row(" ", "PART1", 101, 0, 0, "qn");
      std::strcpy(et.VDSN, "OTHER");
      ASSERT_EQ(insETelem(&et), 0);
    }
    Reply r;
    EXPECT_EQ(run("SEND DSN='" + file + "' SERIAL=YES LABEL=F (SID=PART1) (SID=PART2)", r), 99);
    EXPECT_EQ(r.text().rfind("Database error, return code 256274", 0), 0u) << r.text();
    EXPECT_EQ(m.wakeups(), 0);
    EXPECT_EQ(count_rows("SE", "CN = 101"), t == "SE" ? 1 : 0);
    EXPECT_EQ(count_rows("VD", "CN = 101"), t == "VD" ? 1 : 0);
    EXPECT_EQ(count_rows("KT", "CN = 101"), t == "KT" ? 1 : 0);
    int n = 0;
    ETelem h{};
    // A non-zero return leaves n at 0, the expected count in the other three cases. The head h
    // lies on the stack and further rows hang on its next pointer, so the walk starts at h itself.
    if (getETelemListByCnse(101, &h) == 0) {
      for (const ETelem *e = &h; e != nullptr; e = e->next) {
        ++n;
        EXPECT_STREQ(e->VDSN, "OTHER");
      }
      (void)freeETlist(&h);
    }
    EXPECT_EQ(n, t == "ET" ? 1 : 0);
    EXPECT_EQ(count_sl(), 0);
    if (t == "SE") {
      SEelem se{};
      ASSERT_EQ(getSEelemByCn(101, &se), 0);
      EXPECT_STREQ(se.UIDSENDER, "other");
    }
    if (t == "KT") {
      EXPECT_STREQ(kt_of(101).CMDTYPE, "IE");
    }
  });
}

// The table name doubles as the suffix of the test name, so it must consist of characters
// googletest allows there. A new table also needs its own branch above, as the last else treats
// any other value as ET.
INSTANTIATE_TEST_SUITE_P(RowInTheWay, SendFault,
                         ::testing::Values("ET", "SE", "VD", "KT"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
