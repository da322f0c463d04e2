// Partner parameters of a station: the ODETTE id and the passwords from the
// OP row, empty columns from the system parameters of the same name, the
// per-process cache, and the refused arguments.
#include "core/tables/rpodat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/tables/pt.h"
#include "core/tables/station.h"
#include "tab_fixture.h"

namespace {

using zyn::tabtest::in_child;

void put_param(const char *name, const char *value) { zyn::test::add_parm(name, 1, 26, value); }

void put_station(const char *sid, const char *oid, const char *from, const char *to) {
  OPelem op{};
  std::strcpy(op.SID, sid);
  std::strcpy(op.ODETTEID, oid);
  std::strcpy(op.PSWFROM, from);
  std::strcpy(op.PSWTO, to);
  ASSERT_EQ(insOPelem(&op), 0) << sid;
}

class Rpodat : public zyn::tabtest::TabTest {};

TEST_F(Rpodat, TheStationsRowWithEmptyColumnsFromTheParameters) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    put_param("ODETTEID", "ODEFAULT");
    put_param("PSWFROM", "PFROM");
    put_param("PSWTO", "PTO");
    put_station("FULL", "O0013FULL", "F1", "T1");
    put_station("EMPTY", "O0013EMPTY", "", "");

    RPODATREC r;
    std::memset(&r, 'z', sizeof r);
    ASSERT_EQ(rpodat(RPODAT_GET, "FULL", &r, 0, 0), 0);
    EXPECT_STREQ(r.ODETTEID, "O0013FULL");
    EXPECT_STREQ(r.PSWFROM, "F1");
    EXPECT_STREQ(r.PSWTO, "T1");
    ASSERT_EQ(rpodat(RPODAT_GET, "EMPTY", &r, 0, 0), 0);
    EXPECT_STREQ(r.ODETTEID, "O0013EMPTY");
    EXPECT_STREQ(r.PSWFROM, "PFROM");
    EXPECT_STREQ(r.PSWTO, "PTO");
  });
}

TEST_F(Rpodat, EachStationIsReadOncePerProcess) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    put_station("S1", "OLDID", "A", "B");
    RPODATREC r;
    ASSERT_EQ(rpodat(RPODAT_GET, "S1", &r, 0, 0), 0);
    ASSERT_EQ(delOPelem("S1"), 0);
    put_station("S1", "NEWID", "A", "B");
    ASSERT_EQ(rpodat(RPODAT_GET, "S1", &r, 0, 0), 0);
    EXPECT_STREQ(r.ODETTEID, "OLDID") << "kept from the first read";
  });
}

TEST_F(Rpodat, AnUnknownStationAndBadArgumentsLeaveACleanRecord) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    RPODATREC r;
    std::memset(&r, 'z', sizeof r);
    EXPECT_EQ(rpodat(RPODAT_GET, "NOSUCH", &r, 0, 0), RPDSQL_NO_ROW);
    EXPECT_STREQ(r.ODETTEID, "");
    EXPECT_STREQ(r.PSWFROM, "");
    std::memset(&r, 'z', sizeof r);
    EXPECT_EQ(rpodat(2, "NOSUCH", &r, 0, 0), RPODAT_ERR_ARGS);
    EXPECT_STREQ(r.ODETTEID, "");
    EXPECT_EQ(rpodat(RPODAT_GET, nullptr, &r, 0, 0), RPODAT_ERR_ARGS);
    EXPECT_EQ(rpodat(RPODAT_GET, std::string(17, 's').c_str(), &r, 0, 0), RPODAT_ERR_ARGS);
    EXPECT_EQ(rpodat(RPODAT_GET, "S1", nullptr, 0, 0), RPODAT_ERR_ARGS);
  });
}

TEST_F(Rpodat, SingleParametersAsTextAtEveryCall) {
  in_child([] {
    ASSERT_EQ(createPTtable(), 0);
    ASSERT_EQ(createOPtable(), 0);
    put_param("SECURITY", "OPT");
    put_param("USEULS", "OPTIONAL");
    put_param("EERP_OUT", "IMMEDIATE");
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
    ASSERT_EQ(rpodat_text(RPODAT_SECURITY, "STRICT", out, sizeof out), 0);
    EXPECT_STREQ(out, "FORCED");
    ASSERT_EQ(rpodat_text(RPODAT_SECURITY, "PLAIN", out, sizeof out), 0);
    EXPECT_STREQ(out, "OPT");  // empty column: the system parameter
    ASSERT_EQ(rpodat_text(RPODAT_USEULS, "STRICT", out, sizeof out), 0);
    EXPECT_STREQ(out, "STRICT");
    ASSERT_EQ(rpodat_text(RPODAT_USEULS, "PLAIN", out, sizeof out), 0);
    EXPECT_STREQ(out, "OPTIONAL");
    ASSERT_EQ(rpodat_text(RPODAT_EERP_OUT, "STRICT", out, sizeof out), 0);
    EXPECT_STREQ(out, "HOLD");
    EXPECT_NE(rpodat_text(RPODAT_SECURITY, "NOSUCH", out, sizeof out), 0);

    // A changed row counts at once.
    std::strcpy(op.SECURITY, "NO");
    ASSERT_EQ(updOPelem(&op), 0);
    ASSERT_EQ(rpodat_text(RPODAT_SECURITY, "STRICT", out, sizeof out), 0);
    EXPECT_STREQ(out, "NO");

    char small[4];
    EXPECT_EQ(rpodat_text(RPODAT_USEULS, "PLAIN", small, sizeof small), RPODAT_ERR_ARGS);  // does not fit
    EXPECT_STREQ(small, "");
    EXPECT_EQ(rpodat_text(99, "PLAIN", out, sizeof out), RPODAT_ERR_ARGS);
    EXPECT_EQ(rpodat_text(RPODAT_SECURITY, nullptr, out, sizeof out), RPODAT_ERR_ARGS);
    EXPECT_EQ(rpodat_text(RPODAT_SECURITY, "A2345678901234567", out, sizeof out), RPODAT_ERR_ARGS);
    EXPECT_EQ(rpodat_text(RPODAT_FLUSH, nullptr, nullptr, 0), 0);
  });
}

}  // namespace
