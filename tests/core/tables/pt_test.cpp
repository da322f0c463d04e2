// Parameter table PT and the parameter service over it: the module's edge
// cases, answers through the per-process cache, the typed values, set and
// opset with their codes, FORCEDEND, lists, and a parameter set in one
// process seen by another after the reload its monitor row asks for.
#include "core/tables/pt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/base/rpdprm.h"
#include "core/db/rpdsql.h"
#include "core/tables/identity.h"
#include "core/tables/lc.h"
#include "core/tables/ri.h"
#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"

namespace {

using zyn::tabtest::in_child;
using zyn::tabtest::Pipe;


struct Param {
  const char *name;
  int16_t type;
  int32_t len;
  const char *val;
};

// The parameters of the tests' database.
const Param kParams[] = {
    {"MAXRECL", 4, 11, "2048"},          {"VFTYP", 1, 2, "F"},
    {"LID", 1, 17, "LOCAL1"},            {"SEPRIO", 8, 6, "5"},
    {"KEEPDAYS", 4, 11, "NOLIMIT"},      {"CNTIE", 4, 11, "NONE"},
    {"CHECKMAXPSESSIONS", 1, 2, "y"},    {"FORCEDEND", 8, 6, "0"},
    {"SHORTTEXT", 1, 5, "abcdefgh"},     {"ODDTYPE", 3, 5, "x"},
    {"ABCDEFGHIJKLMNOPQRS", 4, 11, "19"}, {"DTCONNFIRST", 1, 20, "2024/01/01 00:00:00"},
};

PTelem pt(const char *name, int16_t type, int32_t len, const char *val) {
  PTelem r{};
  std::snprintf(r.NAME, sizeof r.NAME, "%s", name);
  r.TYPE = type;
  r.LEN = len;
  std::snprintf(r.VAL, sizeof r.VAL, "%s", val);
  return r;
}

std::string stored(const char *name) {
  PTelem r{};
  EXPECT_EQ(getPTelemByName(name, &r), 0) << name;
  return r.VAL;
}

int32_t get32(const char *name, int *rc = nullptr) {
  int32_t v = -1;
  const int r = rpdprm("get", name, &v);
  if (rc != nullptr) *rc = r;
  return v;
}

std::string g_listed;  // what the test printer of rpdprm_list received

class Pt : public zyn::tabtest::TabTest {
 protected:
  void SetUp() override {
    zyn::tabtest::TabTest::SetUp();
    in_child([] {
      ASSERT_EQ(createPTtable(), 0);
      for (const auto &p : kParams) {
        PTelem r = pt(p.name, p.type, p.len, p.val);
        ASSERT_EQ(insPTelem(&r), 0) << p.name;
      }
    });
  }
};

TEST_F(Pt, MissingNameLeavesTheNameAndAClearedRecord) {
  in_child([] {
    PTelem r = pt("JUNK", 4, 9, "9");
    PTelem other{};
    r.next = &other;
    PTelem cleared{};
    std::strcpy(cleared.NAME, "NOSUCHPARAM");
    zyn::rowtest::expect_miss(tabcols::kPT, r, cleared, [](PTelem *x) { return getPTelemByName("NOSUCHPARAM", x); });
    // A name longer than the column finds nothing and is kept cut.
    EXPECT_EQ(getPTelemByName("ABCDEFGHIJKLMNOPQRSTUVWXY", &r), RPDSQL_NO_ROW);
    EXPECT_STREQ(r.NAME, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(getPTelemByName("MAXRECL", &r), 0);
    EXPECT_EQ(r.TYPE, 4);
    EXPECT_EQ(r.LEN, 11);
    EXPECT_STREQ(r.VAL, "2048");
  });
}

TEST_F(Pt, ListRefusesBeforeTheDatabaseIsOpen) {
  in_child([] {
    PTelem head = pt("JUNK", 4, 9, "9");
    EXPECT_EQ(getPTelemList(&head), PT_DB_NOT_OPEN);
    EXPECT_STREQ(head.NAME, "");
    EXPECT_EQ(head.TYPE, 0);
    EXPECT_EQ(head.next, nullptr);
    PTelem one{};
    ASSERT_EQ(getPTelemByName("VFTYP", &one), 0);  // the first statement opens the database
    ASSERT_EQ(getPTelemList(&head), 0);
    int n = 0;
    for (PTelem *r = &head; r != nullptr; r = r->next) ++n;
    EXPECT_EQ(n, static_cast<int>(sizeof kParams / sizeof kParams[0]));
    EXPECT_EQ(freePTlist(&head), 0);
  });
}

TEST_F(Pt, ValueUpdateFollowsTheRecordItIsGiven) {
  in_child([] {
    PTelem a = pt("MAXRECL", 4, 11, "111");
    PTelem b = pt("LID", 1, 17, "OTHER");
    EXPECT_EQ(updPTStatus(&a), 0);
    EXPECT_EQ(updPTStatus(&b), 0);
    EXPECT_EQ(stored("MAXRECL"), "111");
    EXPECT_EQ(stored("LID"), "OTHER");
    PTelem c = pt("NOSUCH", 1, 5, "x");
    EXPECT_EQ(updPTStatus(&c), DBI_W_END_FETCH);
    EXPECT_EQ(delPTelem("NOSUCH"), DBI_W_END_FETCH);
    EXPECT_EQ(insPTelem(&a), DBI_E_NO_DUP);
  });
  EXPECT_EQ(trace_count("updPTStatus exec_update returns 256180"), 1);
  EXPECT_EQ(trace_count("delPTelem exec_delete returns 256180"), 1);
  EXPECT_EQ(trace_count("insPTelem exec_insert returns 256274"), 1);
}

TEST_F(Pt, GetAnswersThroughTheCacheByType) {
  in_child([] {
    int rc = -1;
    EXPECT_EQ(get32("MAXRECL", &rc), 2048);
    EXPECT_EQ(rc, 0);
    // The first access loaded the typed values.
    EXPECT_EQ(rpdprm_values.MAXRECL, 2048);
    EXPECT_EQ(rpdprm_values.SEPRIO, 5);
    EXPECT_EQ(rpdprm_values.VFTYP, 'F');
    EXPECT_STREQ(rpdprm_values.LID, "LOCAL1");
    EXPECT_EQ(rpdprm_values.CHECKMAXPSESSIONS, 1);
    int32_t v = 0;
    EXPECT_EQ(*rpdprm_get_rlcomaxsize(&v), 0);  // not in the table: left as it was

    // Changed in the table behind the cache's back: the cache answers.
    PTelem r = pt("MAXRECL", 4, 11, "4096");
    ASSERT_EQ(updPTStatus(&r), 0);
    EXPECT_EQ(get32("maxrecl"), 2048);
    ASSERT_EQ(rpdprm_load(), 0);  // drops the cache
    EXPECT_EQ(get32("MAXRECL"), 4096);
    EXPECT_EQ(rpdprm_values.MAXRECL, 4096);

    char text[64];
    EXPECT_EQ(rpdprm("get", "VFTYP", text), 0);
    EXPECT_STREQ(text, "F");
    std::memset(text, 'Z', sizeof text);
    EXPECT_EQ(rpdprm("get", "SHORTTEXT", text), 0);
    EXPECT_STREQ(text, "abcd");  // cut to the length minus 1
    EXPECT_EQ(text[5], 'Z');     // nothing written beyond it
    int16_t s = -1;
    EXPECT_EQ(rpdprm("get", "SEPRIO", &s), 0);
    EXPECT_EQ(s, 5);
    EXPECT_EQ(get32("KEEPDAYS"), 0);  // NOLIMIT
    EXPECT_EQ(get32("CNTIE"), 0);     // NONE
    EXPECT_EQ(get32("abcdefghijklmnopqrstuvwxy"), 19);  // cut to 19, upper-cased
    EXPECT_EQ(rpdprm("get", "ODDTYPE", text), 99);
    EXPECT_EQ(rpdprm("get", "NOSUCH", text), 12);
    EXPECT_EQ(rpdprm("get", "DTCONNFIRST", text), 0);
    EXPECT_EQ(rpdprm("get", "DTCONNLATER", text), 12);  // missing: 12 once,
    EXPECT_EQ(rpdprm("get", "DTCONNLATER", text), 20);  // then 20 without the table
    EXPECT_EQ(rpdprm("get", "", text), 12);
  });
}

// The load caches every row it reads: a parameter the process has not read
// yet is answered as the load found it, also when another writer changed it
// since; a row the load did not see is read from the table on its first get.
TEST_F(Pt, TheLoadCachesEveryRowItReads) {
  in_child([] {
    EXPECT_EQ(get32("MAXRECL"), 2048);  // the first access loads
    PTelem changed = pt("VFTYP", 1, 2, "V");
    ASSERT_EQ(updPTStatus(&changed), 0);
    PTelem added = pt("LATEPARAM", 4, 11, "77");
    ASSERT_EQ(insPTelem(&added), 0);
    char text[64] = "";
    EXPECT_EQ(rpdprm("get", "VFTYP", text), 0);
    EXPECT_STREQ(text, "F") << "the row as the load read it";
    EXPECT_EQ(get32("LATEPARAM"), 77) << "a row the load did not see is read";
    ASSERT_EQ(rpdprm_load(), 0);
    EXPECT_EQ(rpdprm("get", "VFTYP", text), 0);
    EXPECT_STREQ(text, "V");
    EXPECT_EQ(rpdprm_values.VFTYP, 'V');
  });
}

TEST_F(Pt, TypedValuesWaitForAnOpenDatabase) {
  in_child([] {
    EXPECT_EQ(rpdprm_load(), PT_DB_NOT_OPEN);  // nothing is opened for it
    EXPECT_EQ(rpdprm_values.MAXRECL, 0);
    PTelem one{};
    ASSERT_EQ(getPTelemByName("VFTYP", &one), 0);
    ASSERT_EQ(rpdprm_load(), 0);
    EXPECT_EQ(rpdprm_values.MAXRECL, 2048);
    EXPECT_EQ(rpdprm_values.KEEPDAYS, 0);
  });
}

TEST_F(Pt, SetAndOpsetFollowTheirRules) {
  in_child([] {
    int32_t big = 4096;
    EXPECT_EQ(rpdprm("set", "MAXRECL", &big), 0);
    EXPECT_EQ(stored("MAXRECL"), "4096");
    EXPECT_EQ(get32("MAXRECL"), 4096);
    int16_t prio = -7;
    EXPECT_EQ(rpdprm("set", "SEPRIO", &prio), 0);
    EXPECT_EQ(stored("SEPRIO"), "-7");
    char lid[] = "A_VERY_LONG_STATION_NAME";
    EXPECT_EQ(rpdprm("set", "LID", lid), 0);
    EXPECT_EQ(stored("LID"), "A_VERY_LONG_STAT");  // cut to the length minus 1
    EXPECT_EQ(rpdprm("set", "NOSUCH", &big), 12);

    EXPECT_EQ(rpdprm("opset", "", const_cast<char *>("MAXRECL=")), 16);
    EXPECT_EQ(rpdprm("opset", "", const_cast<char *>("MAXRECL")), 16);
    EXPECT_EQ(rpdprm("opset", "", const_cast<char *>("maxrecl=8192")), 0);
    EXPECT_EQ(stored("MAXRECL"), "8192");
    EXPECT_EQ(get32("MAXRECL"), 8192);
    EXPECT_EQ(rpdprm("opset", "", const_cast<char *>("NOSUCH=1")), 12);
    const std::string long_value = "SHORTTEXT=" + std::string(60, 'q');
    EXPECT_EQ(rpdprm("opset", "", const_cast<char *>(long_value.c_str())), 0);
    EXPECT_EQ(stored("SHORTTEXT"), "qqqq");

    // A row gone behind the cache: the write fails and says so.
    char buf[8];
    ASSERT_EQ(rpdprm("get", "VFTYP", buf), 0);  // now cached
    ASSERT_EQ(delPTelem("VFTYP"), 0);
    EXPECT_EQ(rpdprm("get", "VFTYP", buf), 0);  // answered from the cache
    char f[] = "V";
    EXPECT_EQ(rpdprm("set", "VFTYP", f), 99);
    EXPECT_EQ(rpdprm("dump", "VFTYP", buf), 8);
  });
}

TEST_F(Pt, ForcedEndIsReadFromTheTableAndSwitchesTheModeToStop) {
  in_child([] {
    int16_t v = -1;
    char mode[2];
    EXPECT_EQ(rpdprm("get", "FORCEDEND", &v), 0);
    EXPECT_EQ(v, 0);
    PTelem r = pt("FORCEDEND", 8, 6, "3");  // changed in the table: seen at once
    ASSERT_EQ(updPTStatus(&r), 0);
    EXPECT_EQ(rpdprm("get", "forcedend", &v), 0);
    EXPECT_EQ(v, 3);
    int16_t off = 0;
    EXPECT_EQ(rpdprm("set", "FORCEDEND", &off), 0);
    EXPECT_EQ(stored("FORCEDEND"), "0");
    ASSERT_EQ(rpdprm("get", "ZYNMODE", mode), 0);
    EXPECT_EQ(mode[0], 'n');
    int16_t on = 9;
    EXPECT_EQ(rpdprm("set", "FORCEDEND", &on), 0);
    EXPECT_EQ(stored("FORCEDEND"), "1");
    ASSERT_EQ(rpdprm("get", "ZYNMODE", mode), 0);
    EXPECT_EQ(mode[0], 's');
    EXPECT_EQ(rpdprm("opset", "", const_cast<char *>("FORCEDEND=0")), 0);
    EXPECT_EQ(stored("FORCEDEND"), "0");
    ASSERT_EQ(delPTelem("FORCEDEND"), 0);
    EXPECT_EQ(rpdprm("get", "FORCEDEND", &v), 99);
    EXPECT_EQ(rpdprm("set", "FORCEDEND", &on), 99);
  });
}

TEST_F(Pt, ListPrintsTableRowsOnlyWithAnOpenDatabase) {
  in_child([] {
    {
      zyn::test::CaptureFd out(1);
      EXPECT_EQ(rpdprm("list", "MAXRECL", nullptr), 12);  // the database is not open yet
      EXPECT_EQ(out.text(), "");
    }
    PTelem one{};
    ASSERT_EQ(getPTelemByName("VFTYP", &one), 0);
    {
      zyn::test::CaptureFd out(1);
      EXPECT_EQ(rpdprm("list", "maxrecl", nullptr), 0);
      EXPECT_EQ(rpdprm("list", "NOSUCH", nullptr), 12);
      EXPECT_EQ(out.text(), "ZYN Parameter MAXRECL = 2048\n");
    }
    g_listed.clear();
    EXPECT_EQ(rpdprm_list("LID", [](const char *name, const char *value) {
                g_listed += std::string(name) + "=" + value + ";";
                return 0;
              }),
              0);
    EXPECT_EQ(g_listed, "LID=LOCAL1;");  // the caller's printer
    zyn::test::CaptureFd out(1);
    EXPECT_EQ(rpdprm("list", "ALL", nullptr), 0);
    const std::string text = out.text();
    const size_t mode = text.find("ZYN Parameter ZYNMODE = n\n");
    const size_t test = text.find("ZYN Parameter TESTMODE = 0\n");
    const size_t env = text.find("ZYN Parameter ZYNENV = ");
    const size_t row = text.find("ZYN Parameter LID = LOCAL1\n");
    EXPECT_EQ(mode, 0u);
    EXPECT_LT(mode, test);
    EXPECT_LT(test, env);
    EXPECT_LT(env, row);
    EXPECT_NE(text.find("ZYN Parameter FORCEDEND = 0\n"), std::string::npos);
  });
}

// A parameter changed by one process reaches a monitor that has it cached
// once the monitor's row carries the parameter bit and it reloads.
TEST_F(Pt, ASetInOneProcessIsSeenByAnotherAfterTheFlush) {
  in_child([] {
    ASSERT_EQ(createRItable(), 0);
    ASSERT_EQ(createLCtable(), 0);
    int32_t one = 1;
    ASSERT_EQ(insLCelem(&one), 0);
  });
  Pipe to_monitor, to_writer;
  pid_t monitor = zyn::tabtest::fork_child([&] {
    int32_t me = 0;
    ASSERT_EQ(rpddcn(&me), 0);
    zynid_set(me);
    RIelem row{};
    row.ZYNID = me;
    std::strcpy(row.PTYPE, "M");
    ASSERT_EQ(insRIelem(&row), 0);
    EXPECT_EQ(get32("MAXRECL"), 2048);  // cached
    to_writer.signal('1');
    ASSERT_EQ(to_monitor.wait(), '2');
    EXPECT_EQ(get32("MAXRECL"), 2048) << "the cache answers until the reload";
    ASSERT_EQ(getRIelemByZynid(me, &row), 0);
    ASSERT_NE(row.FLGFLUSH & RI_FLUSH_PARAMS, 0) << "the writer asked for a reload";
    ASSERT_EQ(rpdprm_load(), 0);
    row.FLGFLUSH &= ~RI_FLUSH_PARAMS;
    ASSERT_EQ(updRIFlgflush(&row), 0);
    EXPECT_EQ(get32("MAXRECL"), 16384);
    EXPECT_EQ(rpdprm_values.MAXRECL, 16384);
  });
  pid_t writer = zyn::tabtest::fork_child([&] {
    ASSERT_EQ(to_writer.wait(), '1');
    int32_t v = 16384;
    ASSERT_EQ(rpdprm("set", "MAXRECL", &v), 0);
    ASSERT_EQ(ri_set_flush_bit(RI_FLUSH_PARAMS, nullptr), 0);
    to_monitor.signal('2');
  });
  EXPECT_EQ(zyn::tabtest::wait_for(writer), 0);
  EXPECT_EQ(zyn::tabtest::wait_for(monitor), 0);
}

}  // namespace
