// Helpers of the call-interface tests of stations, keys, receive and send
// entries: the command fixture's installation with every table of the
// schema, a key directory, a monitor's running-instance row and a few row
// writers.
#ifndef ZYN_TESTS_CORE_CMD_CAL_FIXTURE_H
#define ZYN_TESTS_CORE_CMD_CAL_FIXTURE_H

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/cmd/cmd_fixture.h"
#include "core/db/rpdsql.h"
#include "core/tables/re.h"
#include "core/tables/ri.h"
#include "core/tables/routing.h"
#include "core/tables/ss.h"
#include "core/tables/station.h"

namespace caltest {

using namespace cmdtest;

// The tables without an access module of their own, as the schema has them.
constexpr const char *kOtherTables[] = {
    "CREATE TABLE SV ( KEYID INTEGER,FLAGPUBLIC SMALLINT,SID CHAR(17) NOT NULL,"
    "KEYNAME CHAR(255) NOT NULL,DTBEGIN INTEGER  NOT NULL,DTEND INTEGER  NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_SV ON SV (KEYID,FLAGPUBLIC)",
    "CREATE TABLE TC ( SID CHAR(17) NOT NULL,PROTOCOL CHAR(2) NOT NULL,N INTEGER,"
    "INADDR CHAR(64) NOT NULL,PORT SMALLINT NOT NULL,MAX_IN SMALLINT,MAX_OUT SMALLINT,"
    "SECURITY CHAR(9),RCV_N INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_TC ON TC (SID,PROTOCOL,N)",
    "CREATE TABLE XP ( SID CHAR(17) NOT NULL,ALIAS CHAR(81),RECV_ALIAS CHAR(81),N INTEGER,"
    "XADDRESS CHAR(41),SUBADDRESS CHAR(3),TIMEOUT CHAR(16),ISDNNO CHAR(41),LINK CHAR(11),"
    "FACILITIES CHAR(219),DBIT SMALLINT NOT NULL,CUG CHAR(3) NOT NULL,"
    "REQREVERSE SMALLINT NOT NULL,ACCREVERSE SMALLINT NOT NULL,FASTSELECT SMALLINT NOT NULL,"
    "USERDATA CHAR(255),VC CHAR(2) NOT NULL,SESSIONS INTEGER NOT NULL,"
    "L3PACKETSZ INTEGER NOT NULL,ISDN_FAC CHAR(219),ISDN_USRDT CHAR(255),ISDN_PROT CHAR(8),"
    "ISDN_TEI INTEGER NOT NULL,RCV_N INTEGER NOT NULL,RCVTIMEOUT INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_XP ON XP (SID,N)",
    "CREATE TABLE FK ( CN INTEGER NOT NULL,ERR INTEGER,ERRNO INTEGER,ERRTYPE INTEGER,"
    "ERRMSG CHAR(1025),DTCREATED INTEGER )",
    "CREATE UNIQUE INDEX PRIM_FK ON FK (CN)",
    "CREATE TABLE FS ( SID CHAR(17) NOT NULL,ERR INTEGER,ERRNO INTEGER,ERRTYPE INTEGER,"
    "ERRMSG CHAR(1025),DTCREATED INTEGER )",
    "CREATE UNIQUE INDEX PRIM_FS ON FS (SID)",
};

// Rows of a table counted over one of its text columns (where: an optional
// condition); -1 when the table cannot be read.
inline int count_col(const std::string &table, const std::string &column, const std::string &where = "") {
  char v[1100] = "";
  const std::string text =
      "DECLARE CNTC CURSOR FOR SELECT " + column + " FROM " + table + (where.empty() ? "" : " WHERE " + where);
  int rc = zynsql::exec({text.c_str()}, zynsql::in(), zynsql::out(v));
  int n = 0;
  while (rc == 0) {
    ++n;
    rc = zynsql::exec({"FETCH CNTC"}, zynsql::out(v));
  }
  (void)zynsql::exec({"CLOSE CNTC"});
  return rc == 24200000 ? n : -1;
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
      const int created = createSTtable() | createNKtable() | createLUtable() | createLXtable() | createRTtable() |
                          createREtable() | createSStable();
      ASSERT_EQ(created, 0);
      for (const char *text : kOtherTables) ASSERT_EQ(rpdsql(text, nullptr), 0) << text;
      ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    });
  }

  std::string keydir_;
};

// A station with an ST row (and an OP row when oid is given).
inline void add_station(const char *sid, const char *oid = nullptr, const char *sidtyp = "") {
  STelem st{};
  std::strncpy(st.SID, sid, sizeof st.SID - 1);
  std::strcpy(st.NETID, "NET");
  std::strcpy(st.STATNAME, "Station");
  std::strncpy(st.SIDTYP, sidtyp, sizeof st.SIDTYP - 1);
  ASSERT_EQ(insSTelem(&st), 0) << sid;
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
  RIelem ri{};
  ri.ZYNID = zynid;
  std::strcpy(ri.MNAME, "node");
  std::strcpy(ri.PTYPE, "M");
  ri.PID = 1;
  std::strcpy(ri.DTLASTUSED, "2024/03/01 10:00:00");
  ASSERT_EQ(insRIelem(&ri), 0);
}

inline int32_t flush_bits(int32_t zynid) {
  RIelem ri{};
  return getRIelemByZynid(zynid, &ri) == 0 ? ri.FLGFLUSH : -1;
}

}  // namespace caltest

#endif
