// Call interface: parameters, configuration values and command numbers.
#include <cstring>
#include <string>

#include "cmd_fixture.h"
#include "core/cmd/cal_fixture.h"
#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/tables/ri.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::cmdtest;
using zyn::caltest::add_monitor_row;
using zyn::caltest::flush_bits;

// Checks reading, stepping through and writing parameters, configuration values looked up by
// number, and the drawing of command numbers. The test bodies run through in_child, and those on
// parameters and command numbers call zyncalInit before anything else. A write is judged by its
// return code and then by reading the value back, so a refusal also has to prove that nothing
// changed. The command number tests watch the autocommit depth, because a number can be drawn only
// inside a transaction bracket, and that bracket belongs to the caller.
class CalParm : public CmdTest {};

TEST_F(CalParm, GetReadsTheParameterInAnyCase) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    PTelem p{};
    // The marker shows that zynGetParm fills TYPE, LEN and VAL but leaves NAME alone.
    // zynGetNextParm does fill NAME, and the walk further down depends on it.
    std::strcpy(p.NAME, "untouched");
    ASSERT_EQ(zynGetParm("okprio", &p), 0);
    EXPECT_EQ(p.TYPE, 8);
    EXPECT_EQ(p.LEN, 4);
    EXPECT_STREQ(p.VAL, "10");
    EXPECT_STREQ(p.NAME, "untouched");
    PTelem q{};
    ASSERT_EQ(zynGetParm("OKPRIO", &q), 0);
    EXPECT_STREQ(q.VAL, "10");
    // An unknown name gives 12, a null name -5 and a missing record 99, so a caller can tell them
    // apart.
    EXPECT_EQ(zynGetParm("NOSUCH", &q), 12);
    EXPECT_EQ(zynGetParm(nullptr, &q), -5);
    EXPECT_EQ(zynGetParm("OKPRIO", nullptr), 99);
  });
}

TEST_F(CalParm, NamesOfNineteenCharactersAreTheLongest) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    // A to S makes 19 characters. With T added the name has 20 and all three calls answer -5, not
    // the 12 of a name that is merely unknown.
    add_parm("ABCDEFGHIJKLMNOPQRS", 1, 10, "v19");
    PTelem p{};
    ASSERT_EQ(zynGetParm("abcdefghijklmnopqrs", &p), 0);
    EXPECT_STREQ(p.VAL, "v19");
    EXPECT_EQ(zynGetParm("ABCDEFGHIJKLMNOPQRST", &p), -5);
    EXPECT_EQ(zynGetNextParm("ABCDEFGHIJKLMNOPQRST", &p), -5);
    EXPECT_EQ(zynWriteParm("ABCDEFGHIJKLMNOPQRST", &p), -5);
  });
}

TEST_F(CalParm, GetNextWalksTheParametersInNameOrder) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    std::string names;
    PTelem p{};
    // The empty name sorts before every parameter, so it starts the walk.
    int rc = zynGetNextParm("", &p);
    while (rc == 0) {
      names += std::string(p.NAME) + " ";
      // The key is copied because the next call writes its result into p, the record that holds
      // the name.
      const std::string last = p.NAME;
      rc = zynGetNextParm(last.c_str(), &p);
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(names, "ACCEPTUNKNOWNUSER LID OKPRIO ");
    // The key may be in lower case here too, and the answer is the parameter after it, not LID
    // itself.
    ASSERT_EQ(zynGetNextParm("lid", &p), 0);
    EXPECT_STREQ(p.NAME, "OKPRIO");
    EXPECT_EQ(p.TYPE, 8);
  });
}

TEST_F(CalParm, WriteChangesTheValueAndFlagsEveryMonitor) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    for (int32_t id : {501, 502}) {
      RIelem ri{};
      ri.ZYNID = id;
      // Only the row with PTYPE M may get the flush bit; the W row is the counter-check and must
      // stay at 0.
      std::strcpy(ri.PTYPE, id == 501 ? "M" : "W");
      ri.PID = 1;
      ASSERT_EQ(insRIelem(&ri), 0);
    }
    // Started before the write, so that the one wakeup expected below can reach it.
    Monitor m;
    ASSERT_TRUE(m.start());
    PTelem p{};
    std::strcpy(p.VAL, "20");
    ASSERT_EQ(zynWriteParm("okprio", &p), 0);
    PTelem q{};
    ASSERT_EQ(zynGetParm("OKPRIO", &q), 0);
    EXPECT_STREQ(q.VAL, "20");
    RIelem ri{};
    ASSERT_EQ(getRIelemByZynid(501, &ri), 0);
    EXPECT_EQ(ri.FLGFLUSH & RI_FLUSH_PARAMS, RI_FLUSH_PARAMS);
    ASSERT_EQ(getRIelemByZynid(502, &ri), 0);
    EXPECT_EQ(ri.FLGFLUSH, 0);
    EXPECT_EQ(m.wakeups(), 1);
    EXPECT_EQ(zynWriteParm("NOSUCH", &p), 12);
    // The depth is read after a successful and a refused write, so neither may leave a bracket
    // open.
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
  });
}

TEST_F(CalParm, WriteNeedsAdministratorOrOperatorAndAValueThatFits) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("U");
    PTelem p{};
    // The value itself would fit, so the 18 can only come from the user type.
    std::strcpy(p.VAL, "20");
    EXPECT_EQ(zynWriteParm("OKPRIO", &p), 18);
    PTelem q{};
    ASSERT_EQ(zynGetParm("OKPRIO", &q), 0);
    EXPECT_STREQ(q.VAL, "10");
    // This user type passes the privilege check, so the -5 below comes from the value.
    set_user("O");
    std::memset(p.VAL, 'x', sizeof p.VAL);  // no NUL in the field
    EXPECT_EQ(zynWriteParm("OKPRIO", &p), -5);
    EXPECT_EQ(zynWriteParm("OKPRIO", nullptr), 99);
  });
}

// LEN counts the value's terminating NUL: a value takes at most LEN - 1
// characters, and a longer one is refused without any change.  ORETRY, whose
// built-in mask is 20 characters with LEN 20, takes masks of that length.
struct LenCase {
  const char *name;
  const char *parm;  // KEEPDAYS (LEN 7), CNSMSGS (LEN 40) or ORETRY (LEN 20)
  std::string value;
  int rc;
};

class CalParmLen : public CalParm, public ::testing::WithParamInterface<LenCase> {};

TEST_P(CalParmLen, AValueLongerThanTheParameterTakesIsRefused) {
  const LenCase &c = GetParam();
  in_child([&c] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    add_parm("KEEPDAYS", 8, 7, "7");
    add_parm("CNSMSGS", 1, 40, "ABEIRWSOL+");
    add_parm("ORETRY", 1, 20, "1");
    add_monitor_row(501);
    PTelem before{};
    ASSERT_EQ(zynGetParm(c.parm, &before), 0);
    PTelem p{};
    // The copy takes size() + 1 bytes to carry the NUL and has no bound of its own, so a case's
    // value must be shorter than VAL.
    std::memcpy(p.VAL, c.value.c_str(), c.value.size() + 1);
    EXPECT_EQ(zynWriteParm(c.parm, &p), c.rc);
    PTelem after{};
    ASSERT_EQ(zynGetParm(c.parm, &after), 0);
    EXPECT_STREQ(after.VAL, c.rc == 0 ? c.value.c_str() : before.VAL);
    EXPECT_EQ(flush_bits(501) & RI_FLUSH_PARAMS, c.rc == 0 ? RI_FLUSH_PARAMS : 0) << "a refusal tells no monitor";
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
  });
}

// For KEEPDAYS, 123456 needs 6 + 1 = 7 bytes and fits, while 1234567 needs 8 and is refused.
// ORETRY departs from this count: 20 characters pass although the NUL makes 21, and 21 characters
// fail.
INSTANTIATE_TEST_SUITE_P(Cases, CalParmLen,
                         ::testing::Values(LenCase{"SixDigitsFitLenSeven", "KEEPDAYS", "123456", 0},
                                           LenCase{"SevenDigitsExceedLenSeven", "keepdays", "1234567", -5},
                                           LenCase{"ThirtyNineLettersExceedLenSeven", "KEEPDAYS",
                                                   std::string(39, 'k'), -5},
                                           LenCase{"ThirtyNineLettersFitLenForty", "CNSMSGS", std::string(39, 'c'), 0},
                                           LenCase{"EmptyValueFits", "KEEPDAYS", "", 0},
                                           LenCase{"TwentyPositionMaskFitsOretry", "ORETRY",
                                                   "11111111111111111110", 0},
                                           LenCase{"TwentyOnePositionsExceedOretry", "ORETRY",
                                                   std::string(21, '1'), -5}),
                         zyn::test::NamedCase());

TEST_F(CalParm, ConfigurationValuesByNumber) {
  // Copied into locals so that the lambda can capture them by value.
  const std::string usrdat = usrdat_, db = dbdir_, path = tmp_.path();
  environment("SERVER = 'loghost'\nDBLOG = 'Yes'\n");
  in_child([usrdat, db, path] {
    char v[256];
    ASSERT_EQ(zynGetConf(1, v), 0);
    EXPECT_EQ(std::string(v), path);
    ASSERT_EQ(zynGetConf(2, v), 0);
    EXPECT_EQ(std::string(v), db);
    ASSERT_EQ(zynGetConf(7, v), 0);
    // Number 7 ends in a slash, while 1 and 2 come without one.
    EXPECT_EQ(std::string(v), usrdat + "/");
    ASSERT_EQ(zynGetConf(9, v), 0);
    EXPECT_STREQ(v, "loghost");
    ASSERT_EQ(zynGetConf(12, v), 0);
    EXPECT_STREQ(v, "E");
    ASSERT_EQ(zynGetConf(13, v), 0);
    EXPECT_STREQ(v, "Yes");
    // The marker shows that a refused number leaves the caller's buffer as it was.
    std::strcpy(v, "unchanged");
    EXPECT_EQ(zynGetConf(0, v), 12);
    EXPECT_EQ(zynGetConf(14, v), 12);
    EXPECT_EQ(zynGetConf(11, v), 12);  // no value in this environment
    EXPECT_STREQ(v, "unchanged");
    EXPECT_EQ(zynGetConf(1, nullptr), 99);
  });
}

TEST_F(CalParm, NextCommandNumbersInOneTransactionAreConsecutive) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    // Opens the bracket cal_next_cn insists on. The counter stands at 100, so the two draws give
    // 101 and 102, and the counter row keeps the last number given out.
    ASSERT_EQ(sqlSetAutocommOff(), 0);
    int32_t a = 0, b = 0;
    ASSERT_EQ(cal_next_cn(&a), 0);
    ASSERT_EQ(cal_next_cn(&b), 0);
    ASSERT_EQ(sqlSetAutocommOn(), 0);
    EXPECT_EQ(a, 101);
    EXPECT_EQ(b, 102);
    int32_t lc = 0;
    ASSERT_EQ(getLCelem(&lc), 0);
    EXPECT_EQ(lc, 102);
  });
}

TEST_F(CalParm, NextCommandNumberWithoutCounterLeavesTheBracketToTheCaller) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    // Without its row in LC the counter cannot be advanced, which makes the draw fail inside a
    // valid bracket.
    ASSERT_EQ(rpdsql("DELETE FROM LC", nullptr), 0);
    {
      zyn::sql::TxGuard tx;
      // An unrelated change made before the failing draw. If the draw rolled back, OKPRIO would
      // read 10 again instead of 11.
      ASSERT_EQ(rpdsql("UPDATE PT SET VAL = '11' WHERE NAME = 'OKPRIO'", nullptr), 0);
      // Starts at 7 to show that a failed draw sets the number to 0 and does not leave the old
      // value.
      int32_t a = 7;
      EXPECT_EQ(cal_next_cn(&a), 99);
      EXPECT_EQ(a, 0);
      // Neither rolled back nor closed: the caller's bracket decides.
      EXPECT_EQ(sqlGetAutocommDepth(), 1);
      PTelem p{};
      ASSERT_EQ(zynGetParm("OKPRIO", &p), 0);
      EXPECT_STREQ(p.VAL, "11");
      EXPECT_EQ(tx.commit(), 0);
    }
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    PTelem p{};
    ASSERT_EQ(zynGetParm("OKPRIO", &p), 0);
    EXPECT_STREQ(p.VAL, "11");
  });
}

TEST_F(CalParm, NextCommandNumberOutsideABracketIsRefusedAndLeavesTheCounter) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    int32_t a = 7;
    EXPECT_EQ(cal_next_cn(&a), 99);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    int32_t lc = 0;
    ASSERT_EQ(getLCelem(&lc), 0);
    // Still the starting value, so the refused draw used up no number.
    EXPECT_EQ(lc, 100);
  });
}

}  // namespace
