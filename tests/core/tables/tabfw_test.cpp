// Table access framework: date and byte-counter conversions, the refusal of
// unterminated text fields, and the conformance table run over every module
// of the framework's first tables (KT, RI, PT, OK, EC, BB, LC).
#include "core/tables/tabfw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/okecbb.h"
#include "core/tables/pt.h"
#include "core/tables/ri.h"
#include "util/kox_dattim.h"
#include "tab_conformance.h"
#include "tab_fixture.h"

namespace {

using zyn::tabtest::Case;
using zyn::tabtest::in_child;

void set_tz(const char *tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

TEST(TabDates, EmptyTextIsZeroAndZeroIsEmpty) {
  int32_t v = 5;
  EXPECT_EQ(tab_date_to_long("", &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(tab_date_to_long(nullptr, &v), 0);
  EXPECT_EQ(v, 0);
  char out[TAB_DATE_SIZE] = "junk";
  tab_long_to_date(0, out);
  EXPECT_STREQ(out, "");
  std::strcpy(out, "junk");
  tab_gmtlong_to_date(0, out);
  EXPECT_STREQ(out, "");
}

TEST(TabDates, LocalTextsFollowTheTimeZoneAndUtcTextsDoNot) {
  const char *text = "2024/07/01 12:00:00";
  set_tz("UTC");
  int32_t utc = 0, gmt_a = 0;
  ASSERT_EQ(tab_date_to_long(text, &utc), 0);
  ASSERT_EQ(tab_date_to_gmtlong(text, &gmt_a), 0);
  EXPECT_EQ(utc, 1719835200);
  EXPECT_EQ(gmt_a, 1719835200);
  set_tz("Europe/Berlin");  // summer time: UTC+2
  int32_t berlin = 0, gmt_b = 0;
  ASSERT_EQ(tab_date_to_long(text, &berlin), 0);
  ASSERT_EQ(tab_date_to_gmtlong(text, &gmt_b), 0);
  EXPECT_EQ(berlin, 1719835200 - 7200);
  EXPECT_EQ(gmt_b, gmt_a);
  char out[TAB_DATE_SIZE];
  tab_long_to_date(berlin, out);
  EXPECT_STREQ(out, text);
  tab_gmtlong_to_date(gmt_b, out);
  EXPECT_STREQ(out, text);
  set_tz("UTC");
}

TEST(TabDates, BadTextsGiveTheConversionCode) {
  int32_t v = 1;
  EXPECT_EQ(tab_date_to_long("2024/13/01 10:00:00", &v), KOX_ERR_DT_INVALID);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(tab_date_to_long("yesterday", &v), KOX_ERR_DT_INVALID);
  EXPECT_NE(tab_date_to_long("1969/12/31 23:59:59", &v), 0);
}

TEST(TabDates, AfterJanuary2038) {
  set_tz("UTC");
  int32_t v = 0;
  ASSERT_EQ(tab_date_to_long("2040/01/01 00:00:00", &v), 0);
  char out[TAB_DATE_SIZE];
  tab_long_to_date(v, out);
  EXPECT_STREQ(out, "2040/01/01 00:00:00");
}

TEST(TabCounter, RoundTripsBeyond32Bits) {
  struct Row {
    int64_t value;
    const char *text;
  } rows[] = {{0, "0"}, {4294967296LL, "4294967296"}, {99999999999999LL, "99999999999999"}, {-5, "-5"}};
  for (const auto &r : rows) {
    char out[TAB_CNT_SIZE];
    ASSERT_EQ(tab_cnt_to_text(r.value, out), 0);
    EXPECT_STREQ(out, r.text);
    int64_t back = -1;
    ASSERT_EQ(tab_text_to_cnt(out, &back), 0);
    EXPECT_EQ(back, r.value);
  }
}

TEST(TabCounter, TooLongAndBadTextsAreRefused) {
  char out[TAB_CNT_SIZE] = "x";
  EXPECT_EQ(tab_cnt_to_text(100000000000000LL, out), DBI_E_TOO_LONG);  // 15 digits do not fit CHAR(15)
  EXPECT_STREQ(out, "");
  int64_t v = 3;
  EXPECT_EQ(tab_text_to_cnt("", &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(tab_text_to_cnt("  12 ", &v), 0);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(tab_text_to_cnt("12x", &v), DBI_E_INV_TYPE);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(tab_text_to_cnt("99999999999999999999", &v), DBI_E_INV_TYPE);
}

// --- the conformance table --------------------------------------------------------

std::string num(int k) { return std::to_string(k); }

// The KT row of command k, created at date.
KTelem kt_row(int k, const std::string &date) {
  KTelem r{};
  r.CN = k;
  std::strcpy(r.CMDTYPE, "SE");
  std::strcpy(r.STATUS, "qn");
  std::snprintf(r.DTCREATED, sizeof r.DTCREATED, "%s", date.c_str());
  return r;
}

Case kt_case() {
  return zyn::tabtest::keyed(tabcols::kKT, createKTtable, kt_row, insKTelem, getKTelemByCn,
                             zyn::tabtest::list_of(getKTelemList, freeKTlist), delKTelem, "CN", "DTCREATED")
      .updating([](int k) { KTelem r{}; r.CN = k; std::strcpy(r.STATUS, "an"); return updKTStatus(&r); },
                DBI_W_END_FETCH);
}

// The RI row of process k, last used at date.
RIelem ri_row(int k, const std::string &date) {
  RIelem r{};
  r.ZYNID = k;
  std::strcpy(r.MNAME, "node");
  std::strcpy(r.PTYPE, "W");
  r.PID = 100 + k;
  std::snprintf(r.DTLASTUSED, sizeof r.DTLASTUSED, "%s", date.c_str());
  return r;
}

Case ri_case() {
  return zyn::tabtest::keyed(tabcols::kRI, createRItable, ri_row, insRIelem, getRIelemByZynid,
                             zyn::tabtest::list_of(getRIelemList, freeRIlist), delRIelem, "ZYNID", "DTLASTUSED")
      .updating([](int k) { RIelem r{}; r.ZYNID = k; r.FLGFLUSH = 4; return updRIFlgflush(&r); }, 0);  // SQL form
}

std::string pname(int k) { return "PARM" + num(k); }

// The PT row of parameter k with its value.
PTelem pt_row(int k, const char *val) {
  PTelem r{};
  std::snprintf(r.NAME, sizeof r.NAME, "%s", pname(k).c_str());
  r.TYPE = 4;
  r.LEN = 11;
  std::strcpy(r.VAL, val);
  return r;
}

Case pt_case() {
  return zyn::tabtest::keyed(
             tabcols::kPT, createPTtable, [](int k, const std::string &) { return pt_row(k, "1"); }, insPTelem,
             getPTelemByName, zyn::tabtest::list_of(getPTelemList, freePTlist), delPTelem, "NAME", nullptr, pname)
      .updating([](int k) { PTelem r = pt_row(k, "2"); return updPTStatus(&r); }, DBI_W_END_FETCH);  // executor form
}

// The OK row of command k from cid with its text.
OKelem ok_row(int k, const char *cid, const char *text) {
  OKelem r{};
  r.CN = k;
  std::strcpy(r.CID, cid);
  r.CPID = 12;
  std::strcpy(r.TEXTOK, text);
  return r;
}

// OK has no free function: the list is freed record by record.
Case ok_case() {
  return zyn::tabtest::keyed(
             tabcols::kOK, createOKtable, [](int k, const std::string &) { return ok_row(k, "ZYNCNS", "SHOW STATUS"); },
             insOKelem, getOKelemByCn, zyn::tabtest::list_of(getOKelemList), delOKelem, "CN")
      .updating([](int k) { OKelem r = ok_row(k, "ZYNBAT", "STOP"); return updOKelem(&r); }, 0);
}

// The EC row of number k for command cncmd in state status.
ECelem ec_row(int k, int32_t cncmd, const char *status) {
  ECelem r{};
  r.CN = k;
  r.CNCMD = cncmd;
  std::strcpy(r.STATUSCN, status);
  return r;
}

Case ec_case() {
  return zyn::tabtest::keyed(
             tabcols::kEC, createECtable, [](int k, const std::string &) { return ec_row(k, 1000 + k, "e"); },
             insECelem, getECelemByCn, zyn::tabtest::list_of(getECelemList, freeEClist), delECelem, "CN")
      .updating([](int k) { ECelem r = ec_row(k, 5, "d"); return updECelem(&r); }, 0);
}

// The BB row of message k.
BBelem bb_row(int k, const std::string &) {
  BBelem r{};
  r.CN = k;
  r.CNORIGIN = 3;
  std::strcpy(r.UID, "anna");
  std::strcpy(r.SID, "STATION1");
  std::strcpy(r.MSGTEXTBB, "file arrived");
  r.MSGLENBB = 12;
  return r;
}

Case bb_case() {
  return zyn::tabtest::keyed(tabcols::kBB, createBBtable, bb_row, insBBelem, getBBelemByCn,
                             zyn::tabtest::list_of(getBBelemList, freeBBlist), delBBelem, "CN")
      .updating([](int k) { BBelem r{}; r.CN = k; std::strcpy(r.UID, "bert"); return updBBelem(&r); }, 0);
}

Case lc_case() {
  Case c;
  c.name = "LC";
  // No key index: the engine's PRIMARY index then spans every column, so an
  // identical second row is a duplicate too.
  c.create = createLCtable;
  c.insert = [](int k, const std::string &) {
    int32_t v = k;
    return insLCelem(&v);
  };
  c.key_text = num;
  c.del = delLCelem;
  return c;
}

class Conformance : public zyn::tabtest::TabTest, public ::testing::WithParamInterface<Case (*)()> {};

TEST_P(Conformance, SharedRules) {
  const Case c = GetParam()();
  in_child([&] { zyn::tabtest::check_module(c); });
}

INSTANTIATE_TEST_SUITE_P(Modules, Conformance,
                         ::testing::Values(kt_case, ri_case, pt_case, ok_case, ec_case, bb_case, lc_case),
                         [](const ::testing::TestParamInfo<Case (*)()> &info) { return info.param().name; });

// Rules of the framework's lists and writes, shown on RI and PT.

class Framework : public zyn::tabtest::TabTest {};

TEST_F(Framework, UnterminatedTextFieldIsRefusedAndNothingWritten) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    PTelem r{};
    std::memset(r.NAME, 'A', sizeof r.NAME);  // no NUL
    r.TYPE = 1;
    r.LEN = 5;
    EXPECT_EQ(insPTelem(&r), DBI_E_TOO_LONG);
    PTelem head{};
    EXPECT_EQ(getPTelemList(&head), RPDSQL_NO_ROW);
  });
}

TEST_F(Framework, FreeListOnASingleRecordFreesNothing) {
  in_child([] {
    ASSERT_EQ(createRItable(), 0);
    RIelem r{};
    r.ZYNID = 1;
    std::strcpy(r.PTYPE, "M");
    ASSERT_EQ(insRIelem(&r), 0);
    RIelem head{};
    ASSERT_EQ(getRIelemList(&head), 0);
    EXPECT_EQ(head.ZYNID, 1);
    EXPECT_EQ(head.next, nullptr);
    EXPECT_EQ(freeRIlist(&head), 0);
    EXPECT_EQ(head.ZYNID, 1);  // the head stays the caller's
  });
}

// In a process whose first database action is an executor call (no SQL text
// has opened the database yet), the call opens it and finds the table that
// another process created.
TEST_F(Framework, AnExecutorCallMayBeTheProcesssFirstDatabaseAction) {
  in_child([] {
    ASSERT_EQ(createKTtable(), 0);
    KTelem r{};
    r.CN = 1;
    std::strcpy(r.STATUS, "qn");
    ASSERT_EQ(insKTelem(&r), 0);
  });
  in_child([] { EXPECT_EQ(delKTelem(1), 0); });
  in_child([] {
    KTelem r{};
    EXPECT_EQ(getKTelemByCn(1, &r), RPDSQL_NO_ROW);
  });
}

TEST_F(Framework, FailuresAreTracedWithTheModulesLines) {
  in_child([] {
    ASSERT_EQ(createKTtable(), 0);
    EXPECT_NE(createKTtable(), 0);
    KTelem r{};
    EXPECT_EQ(getKTelemByCn(99, &r), RPDSQL_NO_ROW);
    EXPECT_EQ(delKTelem(99), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("createKTtable create table returns"), 1);
  EXPECT_EQ(trace_count("createKTtable create index returns"), 1);
  EXPECT_EQ(trace_count("getKTelemByCn select returns 24200000"), 1);
  EXPECT_EQ(trace_count("delKTelem exec_delete (99) returns 256180"), 1);
}

}  // namespace
