// Helpers of the call-interface tests of stations, keys, receive and send
// entries: the command fixture's installation with every table of the
// schema, a key directory, a monitor's running-instance row and a few row
// writers.
#ifndef ZYN_TESTS_CORE_CMD_CAL_FIXTURE_H
#define ZYN_TESTS_CORE_CMD_CAL_FIXTURE_H

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/admin/schema.h"
#include "core/cmd/cmd_fixture.h"
#include "core/db/rpdsql.h"
#include "core/tables/re.h"
#include "core/tables/ri.h"
#include "core/tables/routing.h"
#include "core/tables/ss.h"
#include "core/tables/rows_util.h"
#include "core/tables/station.h"

namespace zyn::caltest {

using namespace zyn::cmdtest;

// The tables the command fixture makes.
inline bool made_by_cmd_fixture(const std::string &name) {
  for (const char *t : {"KT", "OK", "BT", "PT", "LC", "RI", "SE", "SK", "IE", "IZ", "QS", "QE", "VD", "ET", "TT", "OP",
                        "FK", "FS"})
    if (name == t) return true;
  return false;
}

// Rows of a table counted over one of its text columns (where: an optional
// condition); -1 when the table cannot be read.
inline int count_col(const std::string &table, const std::string &column, const std::string &where = "") {
  char v[1100] = "";
  const std::string text =
      "DECLARE CNTC CURSOR FOR SELECT " + column + " FROM " + table + (where.empty() ? "" : " WHERE " + where);
  int rc = zyn::sql::exec({text.c_str()}, zyn::sql::in(), zyn::sql::out(v));
  int n = 0;
  while (rc == 0) {
    ++n;
    rc = zyn::sql::exec({"FETCH CNTC"}, zyn::sql::out(v));
  }
  (void)zyn::sql::exec({"CLOSE CNTC"});
  return rc == RPDSQL_NO_ROW ? n : -1;
}

class CalTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    keydir_ = tmp_.file("keydir");
    ASSERT_EQ(::mkdir(keydir_.c_str(), 0770), 0);
    environment("KEYDIR = '" + keydir_ + "'\nLOGINDB = '2'\n");  // no log gateway in the tests
    in_child([] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      for (const zyn::adm::SchemaTable &t : zyn::adm::schema_tables()) {
        if (made_by_cmd_fixture(t.name)) continue;
        if (t.create_op != nullptr) {
          ASSERT_EQ(t.create_op(), 0) << t.name;
        } else {
          ASSERT_EQ(rpdsql(t.create(), nullptr), 0) << t.name;
          if (t.key() != nullptr) {
            ASSERT_EQ(rpdsql(t.key(), nullptr), 0) << t.name;
          }
        }
      }
      ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    });
  }

  std::string keydir_;
};

// A station with an ST row (and an OP row when oid is given).
inline void add_station(const char *sid, const char *oid = nullptr, const char *sidtyp = "") {
  zyn::cmdtest::add_st(sid, sidtyp);
  if (oid != nullptr) {
    OPelem op{};
    std::strncpy(op.SID, sid, sizeof op.SID - 1);
    std::strncpy(op.ODETTEID, oid, sizeof op.ODETTEID - 1);
    std::strcpy(op.PSWFROM, "SECRETF");
    std::strcpy(op.PSWTO, "SECRETT");
    ASSERT_EQ(insOPelem(&op), 0) << sid;
  }
}

inline void add_route(const char *dest, const char *neighb, int16_t prio = 1) {
  const std::string text = std::string("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES('") + dest + "', '" +
                           neighb + "', " + std::to_string(prio) + ")";
  ASSERT_EQ(rpdsql(text.c_str(), nullptr), 0);
}

// A monitor's running-instance row (type "M") with FLGFLUSH 0.
inline void add_monitor_row(int32_t zynid) {
  ASSERT_EQ(zyn::rowtest::add_ri(zynid, "M", 0, "node", 1, "2024/03/01 10:00:00"), 0);
}

inline int32_t flush_bits(int32_t zynid) {
  RIelem ri{};
  return getRIelemByZynid(zynid, &ri) == 0 ? ri.FLGFLUSH : -1;
}

}  // namespace zyn::caltest

#endif
