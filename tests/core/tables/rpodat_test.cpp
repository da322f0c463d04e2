// Partner OFTP parameters: every rpodat code, the OP columns with their
// system-parameter fallbacks, the per-process cache, the environment
// overrides, the limits of the exchange buffer size, and refused arguments.
#include "core/tables/rpodat.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

#include "core/base/dbcodes.h"
#include "core/tables/pt.h"
#include "core/tables/station.h"
#include "tab_fixture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::tabtest::in_child;

// Checks what rpodat answers for a station and a code, and how rpodat_text and rpodat_odette_id
// put such answers into a buffer of given size. A test creates the tables, stores system
// parameters and OP rows with the helpers here, and then asks by code. A value comes from the
// station's column or, for most columns, from the parameter of the same name when the column is
// empty or 0. Answers are cached in the process, so the order of writes, reads and cache drops
// matters. Trace lines are checked once in_child has returned.
void put_text_param(const char *name, const char *value) { zyn::test::add_parm(name, 1, 26, value); }
// Numbers are passed as text too: SENDBLOCKS is stored as "21" and expected back as the int32_t
// 21.
void put_long_param(const char *name, const char *value) { zyn::test::add_parm(name, 4, 12, value); }

// Columns not named here stay empty or 0 because the record starts zeroed. The strings are copied
// without a length check, so they must fit their fields. A failed ASSERT_EQ leaves only this
// helper; the calling test goes on.
void put_station(const char *sid, const char *oid, const char *from, const char *to) {
  OPelem op{};
  std::strcpy(op.SID, sid);
  std::strcpy(op.ODETTEID, oid);
  std::strcpy(op.PSWFROM, from);
  std::strcpy(op.PSWTO, to);
  ASSERT_EQ(insOPelem(&op), 0) << sid;
}

// A station whose every column is set.
void put_full_station() {
  // Each value differs from the parameter of the same name in put_defaults, so an answer shows its
  // source: SENDBLOCKS 11 is the column, 21 the parameter. A new column needs two distinct values
  // as well.
  OPelem op{};
  std::strcpy(op.SID, "FULL");
  std::strcpy(op.ODETTEID, "O0013FULL");
  std::strcpy(op.PSWFROM, "F1");
  std::strcpy(op.PSWTO, "T1");
  // OEXBUF must stay between 128 and 99999 here and in put_defaults, or rpodat would answer the
  // limit instead of the stored number.
  op.SENDBLOCKS = 11, op.RECVBLOCKS = 12, op.OEXBUF = 4096, op.OCREVAL = 77;
  std::strcpy(op.CODEIN, "E");
  std::strcpy(op.CODEOUT, "A");
  std::strcpy(op.USERFIELD, "UF");
  std::strcpy(op.EERP_IN, "NEVER");
  std::strcpy(op.EERP_OUT, "HOLD");
  std::strcpy(op.VDSNCHAR, "U");
  op.FLAGCOMP = 2, op.FLAGCRYP = 1;
  std::strcpy(op.ROUTING, "Y");
  std::strcpy(op.SECURITY, "FORCED");
  std::strcpy(op.USEPKI, "YES");
  std::strcpy(op.USEULS, "STRICT");
  std::strcpy(op.OFTPLEV, "1");
  std::strcpy(op.USERSEP, "Y");
  std::strcpy(op.DIRECTION, "S");
  std::strcpy(op.COMPFLAGS, "cf");
  std::strcpy(op.CRYPFLAGS, "kf");
  ASSERT_EQ(insOPelem(&op), 0);
}

// The system parameters of the defaulted columns.
void put_defaults() {
  put_long_param("SENDBLOCKS", "21");
  put_long_param("RECVBLOCKS", "22");
  put_long_param("OEXBUF", "2048");
  put_long_param("OCREVAL", "99");
  put_text_param("CODEIN", "P");
  put_text_param("CODEOUT", "Q");
  put_text_param("USERFIELD", "PUF");
  put_text_param("RETRY", "5");
  put_text_param("EERP_IN", "NORMAL");
  put_text_param("EERP_OUT", "IMMEDIATE");
  put_text_param("VDSNCHAR", "X");
  put_text_param("ROUTING", "N");
  put_text_param("SECURITY", "NO");
  put_text_param("USEPKI", "NO");
  put_text_param("USEULS", "OPTIONAL");
  put_text_param("COMPFLAGS", "pc");
  put_text_param("CRYPFLAGS", "pk");
  // Columns that are never defaulted, with parameters that must not be used.
  put_text_param("ODETTEID", "OPARAM");
  put_text_param("PSWFROM", "PARAMPW");
  put_text_param("OFTPLEV", "2");
  put_text_param("USERSEP", "N");
  put_text_param("DIRECTION", "B");
}

// One column code: its value for the station FULL (every column set) and
// for a station without an OP row (the system parameters, empty for the
// columns that are never defaulted).
struct ColumnCase {
  const char *name;
  int code;
  // The alternative held also tells expect_value how to read the buffer: four bytes, two bytes or
  // a terminated string. It must therefore match the type rpodat writes for the code, not just the
  // number.
  std::variant<int32_t, int16_t, const char *> full, none;
};

// FLAGCOMP and FLAGCRYP fall back to 0, as put_defaults stores no parameter for them. OFTPLEV,
// USERSEP and DIRECTION expect an empty text although parameters exist, which shows that those are
// ignored.
const ColumnCase kColumns[] = {
    {"SENDBLOCKS", RPODAT_SENDBLOCKS, int32_t{11}, int32_t{21}},
    {"RECVBLOCKS", RPODAT_RECVBLOCKS, int32_t{12}, int32_t{22}},
    {"OCREVAL", RPODAT_OCREVAL, int32_t{77}, int32_t{99}},
    {"OEXBUF", RPODAT_OEXBUF, int32_t{4096}, int32_t{2048}},
    {"CODEIN", RPODAT_CODEIN, "E", "P"},
    {"CODEOUT", RPODAT_CODEOUT, "A", "Q"},
    {"USERFIELD", RPODAT_USERFIELD, "UF", "PUF"},
    {"RETRY", RPODAT_RETRY, "5", "5"},  // FULL's time column is empty too
    {"EERP_IN", RPODAT_EERP_IN, "NEVER", "NORMAL"},
    {"EERP_OUT", RPODAT_EERP_OUT, "HOLD", "IMMEDIATE"},
    {"VDSNCHAR", RPODAT_VDSNCHAR, "U", "X"},
    {"FLAGCOMP", RPODAT_FLAGCOMP, int16_t{2}, int16_t{0}},
    {"FLAGCRYP", RPODAT_FLAGCRYP, int16_t{1}, int16_t{0}},
    {"ROUTING", RPODAT_ROUTING, "Y", "N"},
    {"SECURITY", RPODAT_SECURITY, "FORCED", "NO"},
    {"USEPKI", RPODAT_USEPKI, "YES", "NO"},
    {"USEULS", RPODAT_USEULS, "STRICT", "OPTIONAL"},
    {"OFTPLEV", RPODAT_OFTPLEV, "1", ""},
    {"USERSEP", RPODAT_USERSEP, "Y", ""},
    {"DIRECTION", RPODAT_DIRECTION, "S", ""},
    {"COMPFLAGS", RPODAT_COMPFLAGS, "cf", "pc"},
    {"CRYPFLAGS", RPODAT_CRYPFLAGS, "kf", "pk"},
};

void expect_value(int code, const char *sid, const std::variant<int32_t, int16_t, const char *> &want) {
  char buf[64];
  // The fill makes an output that was not written visible: an expected empty text passes only if
  // rpodat stored the terminator itself.
  std::memset(buf, 'z', sizeof buf);
  ASSERT_EQ(rpodat(code, sid, buf, nullptr, nullptr), 0) << sid;
  if (const auto *i = std::get_if<int32_t>(&want)) {
    int32_t got;
    // Copied rather than read through a cast pointer, because a char array need not be aligned for
    // an int32_t.
    std::memcpy(&got, buf, sizeof got);
    EXPECT_EQ(got, *i) << sid;
  } else if (const auto *s = std::get_if<int16_t>(&want)) {
    int16_t got;
    std::memcpy(&got, buf, sizeof got);
    EXPECT_EQ(got, *s) << sid;
  } else {
    EXPECT_STREQ(buf, std::get<const char *>(want)) << sid;
  }
}

class RpodatColumn : public zyn::tabtest::TabTest, public ::testing::WithParamInterface<ColumnCase> {};

// Runs once per entry of kColumns with its own tables. EMPTY and NOROW must give the same answers,
// so a missing row counts like a row with nothing set.
TEST_P(RpodatColumn, TheRowsColumnElseTheSystemParameter) {
  const ColumnCase c = GetParam();
  in_child([c] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    put_defaults();
    put_full_station();
    put_station("EMPTY", "O0013EMPTY", "", "");  // every column empty or 0
    expect_value(c.code, "FULL", c.full);
    expect_value(c.code, "EMPTY", c.none);
    expect_value(c.code, "NOROW", c.none);  // no OP row: defaulted, result 0
  });
}

// The column name becomes part of the test name, so it must be unique in kColumns and hold only
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Codes, RpodatColumn, ::testing::ValuesIn(kColumns),
                         [](const ::testing::TestParamInfo<ColumnCase> &i) { return std::string(i.param.name); });

class Rpodat : public zyn::tabtest::TabTest {};

TEST_F(Rpodat, IdAndPasswordsAreNeverDefaultedAndTracedMasked) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    put_defaults();
    put_station("FULL", "O0013FULL", "Fpw1", "Tpw22");
    put_station("EMPTY", "O0013EMPTY", "", "");

    RPODATREC r;
    // Filled with a non-zero byte again before the second station, so that the empty passwords
    // expected there cannot be left over from a zeroed record.
    std::memset(&r, 'z', sizeof r);
    ASSERT_EQ(rpodat(RPODAT_GET, "FULL", r.ODETTEID, r.PSWFROM, r.PSWTO), 0);
    EXPECT_STREQ(r.ODETTEID, "O0013FULL");
    EXPECT_STREQ(r.PSWFROM, "Fpw1");
    EXPECT_STREQ(r.PSWTO, "Tpw22");
    std::memset(&r, 'z', sizeof r);
    ASSERT_EQ(rpodat(RPODAT_GET, "EMPTY", r.ODETTEID, r.PSWFROM, r.PSWTO), 0);
    EXPECT_STREQ(r.ODETTEID, "O0013EMPTY");
    EXPECT_STREQ(r.PSWFROM, "") << "never from the parameter PSWFROM";
    EXPECT_STREQ(r.PSWTO, "");
    // Each output is optional.
    char to[9];
    ASSERT_EQ(rpodat(RPODAT_GET, "FULL", nullptr, nullptr, to), 0);
    EXPECT_STREQ(to, "Tpw22");
  });
  // The mask has one star per character: four for Fpw1, and five for Tpw22 in the next check.
  EXPECT_TRUE(traced("PSW_FROM='****'"));
  EXPECT_TRUE(traced("PSW_TO='*****'"));
  // Comes from EMPTY, whose password is empty: that is traced as not set rather than as an empty
  // mask.
  EXPECT_TRUE(traced("PSW_FROM not SET !"));
  EXPECT_TRUE(traced("ODETTEID='O0013FULL'"));
  // The masked lines alone would not rule out a second line with the clear text, so both passwords
  // are searched for in the whole trace.
  EXPECT_FALSE(traced("Fpw1"));
  EXPECT_FALSE(traced("Tpw22"));
}

TEST_F(Rpodat, AStationWithoutRowAnswers99OnceThenStaysCached) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    RPODATREC r;
    std::memset(&r, 'z', sizeof r);
    // The first call finds no row and reports it, but still empties the outputs. It also leaves a
    // cache entry, which is why the same call below returns 0: a caller can't rely on the code to
    // detect a missing row.
    EXPECT_EQ(rpodat(RPODAT_GET, "NOSUCH", r.ODETTEID, r.PSWFROM, r.PSWTO), RPODAT_ERR_ARGS);
    EXPECT_STREQ(r.ODETTEID, "");
    EXPECT_STREQ(r.PSWFROM, "");
    std::memset(&r, 'z', sizeof r);
    EXPECT_EQ(rpodat(RPODAT_GET, "NOSUCH", r.ODETTEID, r.PSWFROM, r.PSWTO), 0) << "cached with defaults";
    EXPECT_STREQ(r.ODETTEID, "");

    // Without a row, the ODETTE id may come from LOCAL_ODID_<sid>.
    ASSERT_EQ(setenv("LOCAL_ODID_LOCALONLY", "O0013LOCALONLY", 1), 0);
    // LOCALONLY has not been asked for before, so this 0 comes from the variable and not from a
    // cache entry as it did for NOSUCH.
    EXPECT_EQ(rpodat(RPODAT_GET, "LOCALONLY", r.ODETTEID, r.PSWFROM, r.PSWTO), 0);
    EXPECT_STREQ(r.ODETTEID, "O0013LOCALONLY");
    EXPECT_STREQ(r.PSWTO, "");
  });
}

TEST_F(Rpodat, TheCacheHoldsUntilItIsDropped) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    put_station("S1", "OLDID", "A", "B");
    char oid[26];
    ASSERT_EQ(rpodat(RPODAT_GET, "S1", oid, nullptr, nullptr), 0);
    // The row is replaced under the same SID, so the old id can now come only from the cache.
    ASSERT_EQ(delOPelem("S1"), 0);
    put_station("S1", "NEWID", "A", "B");
    ASSERT_EQ(rpodat(RPODAT_GET, "S1", oid, nullptr, nullptr), 0);
    EXPECT_STREQ(oid, "OLDID") << "kept from the first read";
    // The flush names no station and needs no output, so null is accepted in every place.
    ASSERT_EQ(rpodat(RPODAT_FLUSH, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(rpodat(RPODAT_GET, "S1", oid, nullptr, nullptr), 0);
    EXPECT_STREQ(oid, "NEWID");
    ASSERT_EQ(delOPelem("S1"), 0);
    put_station("S1", "THIRD", "A", "B");
    // The direct function must have the same effect as RPODAT_FLUSH: without the drop the next
    // read would still give NEWID.
    EXPECT_EQ(rpodatFreeCache(), 0);
    ASSERT_EQ(rpodat(RPODAT_GET, "S1", oid, nullptr, nullptr), 0);
    EXPECT_STREQ(oid, "THIRD");
  });
}

TEST_F(Rpodat, TheStationOfAnOdetteId) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    put_station("S1", "O0013S1", "", "");
    char sid[17];
    // The three blanks are cut before the lookup; the trace line checked at the end shows the id
    // without them.
    ASSERT_EQ(rpodat(RPODAT_SID_OF_OID, "O0013S1   ", sid, nullptr, nullptr), 0) << "trailing blanks removed";
    EXPECT_STREQ(sid, "S1");
    // Now cached: found without the row.
    ASSERT_EQ(delOPelem("S1"), 0);
    // With the row gone, only the entry made by the first lookup can link the id to S1.
    ASSERT_EQ(rpodat(RPODAT_SID_OF_OID, "O0013S1", sid, nullptr, nullptr), 0);
    EXPECT_STREQ(sid, "S1");

    std::memset(sid, 'z', sizeof sid);
    // A failed lookup must also overwrite the caller's buffer, so that no earlier station name is
    // taken for the answer.
    EXPECT_NE(rpodat(RPODAT_SID_OF_OID, "O0013NONE", sid, nullptr, nullptr), 0);
    EXPECT_STREQ(sid, "");
    // Nothing is left once the blanks are cut, so this is refused as a bad argument and not looked
    // up.
    EXPECT_EQ(rpodat(RPODAT_SID_OF_OID, "   ", sid, nullptr, nullptr), RPODAT_ERR_ARGS) << "an empty id";

    // LOCAL_SID_<oid> answers an unknown id and leaves no cache entry.
    ASSERT_EQ(setenv("LOCAL_SID_O0013VIRT", "VIRT", 1), 0);
    ASSERT_EQ(rpodat(RPODAT_SID_OF_OID, "O0013VIRT", sid, nullptr, nullptr), 0);
    EXPECT_STREQ(sid, "VIRT");
    // Asking again without the variable is the actual proof: a cached VIRT would still be found
    // here.
    ASSERT_EQ(unsetenv("LOCAL_SID_O0013VIRT"), 0);
    EXPECT_NE(rpodat(RPODAT_SID_OF_OID, "O0013VIRT", sid, nullptr, nullptr), 0);
  });
  EXPECT_TRUE(traced("getOPelemByOid O0013S1 returns 0"));
}

TEST_F(Rpodat, LocalIdentityParameterAndExtensionParameter) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    ASSERT_EQ(createLXtable(), 0);
    put_text_param("LID", "LOCAL1");
    LXelem lx{};
    std::strcpy(lx.SID, "S1");
    std::strcpy(lx.NAME, "SPECIALLGC");
    std::strcpy(lx.VAL, "YES");
    ASSERT_EQ(insLXelem(&lx), 0);

    char out[41];
    ASSERT_EQ(rpodat(RPODAT_PARAM, "LID", out, nullptr, nullptr), 0);
    EXPECT_STREQ(out, "LOCAL1");
    EXPECT_NE(rpodat(RPODAT_PARAM, "NOPARAM", out, nullptr, nullptr), 0);

    // Code 16 reads only the environment.
    EXPECT_EQ(rpodat(RPODAT_LOCAL_ODID, "S1", out, nullptr, nullptr), RPODAT_ERR_ARGS);
    EXPECT_STREQ(out, "");
    ASSERT_EQ(setenv("LOCAL_ODID_S1", "O0013ME-FOR-S1-AND-MORE-THAN-25", 1), 0);
    // The variable holds 31 characters; the answer is cut to 25 and still returns 0, so a caller
    // gets no sign of the cut.
    ASSERT_EQ(rpodat(RPODAT_LOCAL_ODID, "S1", out, nullptr, nullptr), 0);
    EXPECT_STREQ(out, "O0013ME-FOR-S1-AND-MORE-T") << "25 characters at most";

    char val[30];
    // For this code the third argument is an input, the name of the parameter, and the value goes
    // to the fourth. The cast is needed only because the argument type is a plain char pointer.
    ASSERT_EQ(rpodat(RPODAT_EXTPARM, "S1", const_cast<char *>("SPECIALLGC"), val, nullptr), 0);
    EXPECT_STREQ(val, "YES");
    EXPECT_NE(rpodat(RPODAT_EXTPARM, "S1", const_cast<char *>("NOSUCH"), val, nullptr), 0);
    EXPECT_STREQ(val, "");
  });
}

TEST_F(Rpodat, TheExchangeBufferSizeIsKeptWithinItsLimits) {
  environment(std::string("SYSTEM = '") + ZYN_SOURCE_DIR + "/data/msg'\n");
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    // The three sizes sit around the limits: 50 is below 128, 100000 is one above 99999, and 128
    // is the lower limit itself, which must pass unchanged.
    put_long_param("OEXBUF", "50");
    put_station("SMALL", "O0013SMALL", "", "");  // OEXBUF 0: the parameter
    OPelem big{};
    std::strcpy(big.SID, "BIG");
    std::strcpy(big.ODETTEID, "O0013BIG");
    big.OEXBUF = 100000;
    ASSERT_EQ(insOPelem(&big), 0);
    OPelem edge{};
    std::strcpy(edge.SID, "EDGE");
    std::strcpy(edge.ODETTEID, "O0013EDGE");
    edge.OEXBUF = 128;
    ASSERT_EQ(insOPelem(&edge), 0);

    int32_t v = 0;
    ASSERT_EQ(rpodat(RPODAT_OEXBUF, "SMALL", &v, nullptr, nullptr), 0);
    EXPECT_EQ(v, 128);
    ASSERT_EQ(rpodat(RPODAT_OEXBUF, "SMALL", &v, nullptr, nullptr), 0);
    EXPECT_EQ(v, 128) << "kept in the cache";
    ASSERT_EQ(rpodat(RPODAT_OEXBUF, "BIG", &v, nullptr, nullptr), 0);
    EXPECT_EQ(v, 99999);
    ASSERT_EQ(rpodat(RPODAT_OEXBUF, "EDGE", &v, nullptr, nullptr), 0);
    EXPECT_EQ(v, 128);
  });
  // SMALL is read twice, but its second read finds 128 in the cache, and EDGE needs no change; a
  // count of 2 would mean one of them was reported as well.
  EXPECT_EQ(trace_count("msg '<INVALID_OEXBUF  >The exchange buffer size of the partner is out of range: 128 is used."), 1) << "once, by the call that changed it";
  EXPECT_EQ(trace_count("msg '<INVALID_OEXBUF  >The exchange buffer size of the partner is out of range: 99999 is used."), 1);
}

TEST_F(Rpodat, AFailingParameterReadIsTracedAndLeavesTheColumn) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    put_station("S1", "O0013S1", "", "");
    int32_t v = -1;
    // No parameter OEXBUF is stored, so the fallback for the zero column fails. The call still
    // returns 0, and only the trace tells of the failed read.
    ASSERT_EQ(rpodat(RPODAT_OEXBUF, "S1", &v, nullptr, nullptr), 0);
    EXPECT_EQ(v, 128) << "0 left, then raised to the lower limit";
    char text[10];
    ASSERT_EQ(rpodat(RPODAT_SECURITY, "S1", text, nullptr, nullptr), 0);
    EXPECT_STREQ(text, "");
  });
  EXPECT_TRUE(traced("rpodat OEXBUF returns 12"));
  EXPECT_TRUE(traced("rpodat SECURITY returns 12"));
}

TEST_F(Rpodat, UnknownCodesAndBadArgumentsAnswer99) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    char out[64];
    // These codes lie outside the known ones and are refused whatever the station.
    for (int code : {0, 29, -1}) EXPECT_EQ(rpodat(code, "S1", out, nullptr, nullptr), RPODAT_ERR_ARGS) << code;
    std::memset(out, 'z', sizeof out);
    // A SID has at most 16 characters, so 17 are refused, and the text output is emptied even
    // then.
    EXPECT_EQ(rpodat(RPODAT_SECURITY, std::string(17, 's').c_str(), out, nullptr, nullptr), RPODAT_ERR_ARGS);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(rpodat(RPODAT_SECURITY, nullptr, out, nullptr, nullptr), RPODAT_ERR_ARGS);
    // A column code has a single output and can't do without it, unlike RPODAT_GET, where each of
    // the three may be null.
    EXPECT_EQ(rpodat(RPODAT_SECURITY, "S1", nullptr, nullptr, nullptr), RPODAT_ERR_ARGS);
    EXPECT_EQ(rpodat(RPODAT_GET, nullptr, out, nullptr, nullptr), RPODAT_ERR_ARGS);
    // Here the null stands in the place of the parameter name, not of an output.
    EXPECT_EQ(rpodat(RPODAT_EXTPARM, "S1", nullptr, out, nullptr), RPODAT_ERR_ARGS);
  });
}

TEST_F(Rpodat, TextCodesIntoABoundedBuffer) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    put_text_param("SECURITY", "OPT");
    put_text_param("USEULS", "OPTIONAL");
    put_station("PLAIN", "OPLAIN", "", "");
    OPelem op{};
    std::strcpy(op.SID, "STRICT");
    std::strcpy(op.ODETTEID, "OSTRICT");
    std::strcpy(op.SECURITY, "FORCED");
    std::strcpy(op.USEULS, "STRICT");
    std::strcpy(op.EERP_OUT, "HOLD");
    ASSERT_EQ(insOPelem(&op), 0);

    char out[17];
    ASSERT_EQ(rpodat_text(RPODAT_SID_OF_OID, "OSTRICT", out, sizeof out), 0);
    EXPECT_STREQ(out, "STRICT");
    EXPECT_NE(rpodat_text(RPODAT_SID_OF_OID, "ONONE", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // Of the three values of RPODAT_GET, this form gives only the ODETTE id.
    ASSERT_EQ(rpodat_text(RPODAT_GET, "STRICT", out, sizeof out), 0);
    EXPECT_STREQ(out, "OSTRICT");
    ASSERT_EQ(rpodat_text(RPODAT_SECURITY, "STRICT", out, sizeof out), 0);
    EXPECT_STREQ(out, "FORCED");
    ASSERT_EQ(rpodat_text(RPODAT_SECURITY, "PLAIN", out, sizeof out), 0);
    EXPECT_STREQ(out, "OPT");  // empty column: the system parameter
    ASSERT_EQ(rpodat_text(RPODAT_USEULS, "PLAIN", out, sizeof out), 0);
    EXPECT_STREQ(out, "OPTIONAL");
    ASSERT_EQ(rpodat_text(RPODAT_EERP_OUT, "STRICT", out, sizeof out), 0);
    EXPECT_STREQ(out, "HOLD");
    // A station without an OP row has no column to read here (rpodat itself
    // answers its defaulted values).
    EXPECT_EQ(rpodat_text(RPODAT_SECURITY, "NOROW", out, sizeof out), RPDSQL_NO_ROW);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(rpodat_text(RPODAT_SECURITY, "NOROW", out, sizeof out), RPDSQL_NO_ROW) << "also once cached";
    // rpodat takes no buffer size, so the array passed must be large enough for the column that is
    // asked for.
    ASSERT_EQ(rpodat(RPODAT_SECURITY, "NOROW", out, nullptr, nullptr), 0);
    EXPECT_STREQ(out, "OPT");

    // A changed row counts once the cache is dropped.
    std::strcpy(op.SECURITY, "NO");
    // Updating the row does not touch the cache: FORCED is answered until the flush, and NO after
    // it.
    ASSERT_EQ(updOPelem(&op), 0);
    ASSERT_EQ(rpodat_text(RPODAT_SECURITY, "STRICT", out, sizeof out), 0);
    EXPECT_STREQ(out, "FORCED");
    ASSERT_EQ(rpodat_text(RPODAT_FLUSH, nullptr, out, sizeof out), 0);
    ASSERT_EQ(rpodat_text(RPODAT_SECURITY, "STRICT", out, sizeof out), 0);
    EXPECT_STREQ(out, "NO");

    char small[4];
    // OPTIONAL needs 9 bytes with its terminator. A value that does not fit is refused and the
    // buffer emptied, not cut as RPODAT_LOCAL_ODID does.
    EXPECT_EQ(rpodat_text(RPODAT_USEULS, "PLAIN", small, sizeof small), RPODAT_ERR_ARGS);  // does not fit
    EXPECT_STREQ(small, "");
    EXPECT_EQ(rpodat_text(RPODAT_OEXBUF, "PLAIN", out, sizeof out), RPODAT_ERR_ARGS) << "not a text code";
    EXPECT_EQ(rpodat_text(99, "PLAIN", out, sizeof out), RPODAT_ERR_ARGS);
    EXPECT_EQ(rpodat_text(RPODAT_SECURITY, nullptr, out, sizeof out), RPODAT_ERR_ARGS);
    EXPECT_EQ(rpodat_text(RPODAT_SECURITY, "A2345678901234567", out, sizeof out), RPODAT_ERR_ARGS);

    char oid[8];
    // OSTRICT has 7 characters, so 8 bytes just hold it with its terminator, and a size of 7 is
    // one too small.
    EXPECT_EQ(rpodat_odette_id("STRICT", oid, sizeof oid), 0);
    EXPECT_STREQ(oid, "OSTRICT");
    EXPECT_EQ(rpodat_odette_id("STRICT", oid, 7), RPODAT_ERR_ARGS) << "does not fit";
    EXPECT_STREQ(oid, "");
  });
}

}  // namespace
