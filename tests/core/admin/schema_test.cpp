// Tests of the schema: the creation statements, the catalogue a new
// database holds after rpdini, the first rows of LC and LD, and rpdini's
// stop at the first failing table.
#include "core/admin/schema.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/db/sqlutil.h"
#include "tests/core/admin/admin_fixture.h"
#include "tests/support/case_name.h"

namespace {

// The tables in creation order: name, key columns, and the columns as
// "NAME TYPE[ NOT NULL][ [t]]" separated by "; " ([t]: a date column).
struct Expected {
  const char *name;
  const char *key;
  const char *cols;
};

const Expected kExpected[] = {
    {"AC", "SID",
     "SID CHAR(17) NOT NULL; PORT CHAR(9) NOT NULL; DATABITS SMALLINT NOT NULL; STOPBITS SMALLINT NOT NULL; PARITY CHAR(2) NOT NULL; BAUDRATE INTEGER NOT NULL; XONXOFF SMALLINT NOT NULL; DIALNUMBER CHAR(33) NOT NULL; DIALMETHOD CHAR(2) NOT NULL; NETUID CHAR(9); NETPSW CHAR(9); PADPARMS CHAR(255); X25ADDRESS CHAR(16)"},
    {"BB", "CN",
     "CN INTEGER NOT NULL; CNORIGIN INTEGER NOT NULL; UID CHAR(21) NOT NULL; SID CHAR(17) NOT NULL; MSGLENBB INTEGER NOT NULL; MSGTEXTBB CHAR(255) NOT NULL"},
    {"BT", "UID",
     "UID CHAR(21) NOT NULL; NAMEUSR CHAR(31) NOT NULL; PRIVUSR CHAR(2) NOT NULL; PROFSESS CHAR(2); LANGUAGE CHAR(2) NOT NULL; PASSWORD CHAR(17); USERSID CHAR(17)"},
    {"DB", "DBVERSION",
     "DBVERSION CHAR(128) NOT NULL; DBDATE INTEGER NOT NULL [t]"},
    {"EC", "CN",
     "CN INTEGER NOT NULL; CNCMD INTEGER NOT NULL; STATUSCN CHAR(2) NOT NULL"},
    {"ET", "UID,CID,SIDDEST,CNSE,CNIE",
     "UID CHAR(21) NOT NULL; CID CHAR(12) NOT NULL; SIDDEST CHAR(17) NOT NULL; CNSE INTEGER NOT NULL; CNIE INTEGER NOT NULL; CNSK INTEGER; CNIZ INTEGER; VDSN CHAR(27) NOT NULL; CODE CHAR(5) NOT NULL; CODETABLE CHAR(255); FLAGTSTAMP SMALLINT NOT NULL; FLAGCOMP SMALLINT NOT NULL; FLAGCRYP SMALLINT NOT NULL; SIDNEIGHB CHAR(17); STATUSET CHAR(3) NOT NULL; DELETEDBY CHAR(2); XIDDELETED CHAR(21)"},
    {"IE", "CN",
     "CN INTEGER NOT NULL; SIDNEIGHB CHAR(17) NOT NULL; CNSK INTEGER NOT NULL; VDSN CHAR(27) NOT NULL; DTAVAIL INTEGER NOT NULL [t]; DTRECEIVED INTEGER NOT NULL [t]; UIDSENDER CHAR(21); CIDSENDER CHAR(12); SIDSENDER CHAR(17) NOT NULL; INFOTYPE CHAR(2) NOT NULL; FLAGZREC SMALLINT NOT NULL; CNTRECORD INTEGER; CNTBYTE CHAR(15); CNTIZANDSE INTEGER NOT NULL; CNTACKN INTEGER NOT NULL; CNTSENDATT INTEGER NOT NULL"},
    {"IZ", "CN",
     "CN INTEGER NOT NULL; CNIE INTEGER NOT NULL; UID CHAR(21) NOT NULL; CID CHAR(12) NOT NULL; CNRE INTEGER; DSNLOCAL CHAR(255); DSNTEMP CHAR(255); BATCHJOBID CHAR(21)"},
    {"JS", "CN",
     "CN INTEGER NOT NULL; VDSN CHAR(27) NOT NULL; UIDSENDER CHAR(21) NOT NULL; SIDSENDER CHAR(17) NOT NULL; SIDRCV CHAR(17) NOT NULL; CNTSENDATT INTEGER NOT NULL; BATCHJOB CHAR(255) NOT NULL; UIDCREATOR CHAR(21) NOT NULL; COMMENTJS CHAR(51); DTLASTUSED INTEGER [t]"},
    {"KT", "CN",
     "CN INTEGER NOT NULL; CMDTYPE CHAR(3) NOT NULL; PRIORITY SMALLINT; DTCREATED INTEGER NOT NULL [t]; DTDONE INTEGER [t]; DTSCHEDULE INTEGER [t]; FLAGSERIAL SMALLINT NOT NULL; STATUS CHAR(3) NOT NULL; HELDBY CHAR(2); XIDHELD CHAR(21); DTHOLD INTEGER [t]; FREEDBY CHAR(2); XIDFREED CHAR(21); DTFREE INTEGER [t]; DELETEDBY CHAR(2); XIDDELETED CHAR(21); ERRORCODE SMALLINT NOT NULL; ZYNID INTEGER NOT NULL; DTLASTUSED INTEGER [t]"},
    {"RI", "ZYNID",
     "ZYNID INTEGER NOT NULL; MNAME CHAR(128) NOT NULL; PTYPE CHAR(2) NOT NULL; PID INTEGER NOT NULL; DTLASTUSED INTEGER NOT NULL [t]; FLGFLUSH INTEGER NOT NULL; STOPMODE CHAR(2) NOT NULL"},
    {"AV", "ZYNID",
     "SID CHAR(17) NOT NULL; DTLASTCONN INTEGER [t]; DTLASTERR INTEGER [t]; CNTERRCONN INTEGER; CNTIN INTEGER; CNTOUT INTEGER; CNTCONN INTEGER; ZYNID INTEGER NOT NULL"},
    {"LC", "",
     "CN INTEGER NOT NULL"},
    {"LD", "",
     "ZYNDATE INTEGER NOT NULL [t]"},
    {"LM", "CN",
     "CN INTEGER NOT NULL; MSGCLASS CHAR(2) NOT NULL; MSGTEXTLM CHAR(245) NOT NULL"},
    {"LT", "MSGID",
     "MSGID INTEGER NOT NULL; DTCREATED INTEGER [t]; MSGCLASS CHAR(2); MSGNAME CHAR(31); MSGTEXT CHAR(2001); NODENAME CHAR(128); PROCESSTYP CHAR(2); PROCESSID INTEGER; KONTEXTTYP CHAR(2); KONTEXTID INTEGER; KONTEXTSID CHAR(17)"},
    {"LU", "SID",
     "SID CHAR(17) NOT NULL; NETID CHAR(9); LUNAME CHAR(9) NOT NULL; TPNAME CHAR(65) NOT NULL; USERID CHAR(11) NOT NULL; PASSWORD CHAR(11) NOT NULL; PROFILE CHAR(65); MODE CHAR(9); SECURITY SMALLINT NOT NULL; FLGSYNC SMALLINT NOT NULL; FLGCONV SMALLINT NOT NULL"},
    {"LX", "SID,NAME",
     "SID CHAR(17) NOT NULL; NAME CHAR(12) NOT NULL; TYPE SMALLINT NOT NULL; LEN INTEGER NOT NULL; VAL CHAR(30) NOT NULL"},
    {"NK", "SID,FTP,PROTOCOL",
     "SID CHAR(17) NOT NULL; FTP CHAR(2) NOT NULL; PROTOCOL CHAR(2) NOT NULL; PRIORITY SMALLINT NOT NULL; FLAGSUSPND SMALLINT NOT NULL; AUTODIAL CHAR(2) NOT NULL; DELAY INTEGER; PSESSIONS INTEGER"},
    {"OK", "CN",
     "CN INTEGER NOT NULL; CID CHAR(12) NOT NULL; CPID INTEGER NOT NULL; TEXTOK CHAR(255) NOT NULL"},
    {"OP", "SID",
     "SID CHAR(17) NOT NULL; ODETTEID CHAR(26) NOT NULL; PSWFROM CHAR(9) NOT NULL; PSWTO CHAR(9) NOT NULL; SENDBLOCKS INTEGER; RECVBLOCKS INTEGER; OCREVAL INTEGER; OEXBUF INTEGER; CODEIN CHAR(2); CODEOUT CHAR(2); USERFIELD CHAR(10); RETRY INTEGER [t]; EERP_IN CHAR(10); EERP_OUT CHAR(10); VDSNCHAR CHAR(10); FLAGCOMP SMALLINT NOT NULL; FLAGCRYP SMALLINT NOT NULL; ROUTING CHAR(2); SECURITY CHAR(10); USEPKI CHAR(4); USEULS CHAR(9); OFTPLEV CHAR(2); USERSEP CHAR(2); DIRECTION CHAR(2); COMPFLAGS CHAR(16); CRYPFLAGS CHAR(16)"},
    {"PT", "NAME",
     "NAME CHAR(20) NOT NULL; TYPE SMALLINT NOT NULL; LEN INTEGER NOT NULL; VAL CHAR(40) NOT NULL"},
    {"QE", "CN",
     "CN INTEGER NOT NULL; SIDNEIGHB CHAR(17) NOT NULL; CNQS INTEGER; SIDORIG CHAR(17) NOT NULL; SIDDEST CHAR(17) NOT NULL; VDSN CHAR(27) NOT NULL; DTAVAIL INTEGER NOT NULL [t]"},
    {"QS", "CN",
     "CN INTEGER NOT NULL; CNIE INTEGER NOT NULL; CNQE INTEGER NOT NULL; SIDORIG CHAR(17) NOT NULL; SIDDEST CHAR(17) NOT NULL; VDSN CHAR(27) NOT NULL; DTAVAIL INTEGER NOT NULL [t]; DTBEGSEND INTEGER [t]; DTENDSEND INTEGER [t]; SIDNEIGHB CHAR(17) NOT NULL; CNTSENDATT INTEGER NOT NULL; CNTRETRY INTEGER NOT NULL"},
    {"RE", "CN",
     "CN INTEGER NOT NULL; UIDLOCAL CHAR(21) NOT NULL; VDSN CHAR(27) NOT NULL; UIDSENDER CHAR(21) NOT NULL; SIDSENDER CHAR(17) NOT NULL; DSNLOCAL CHAR(255); REPLACE CHAR(2) NOT NULL; DISP CHAR(2) NOT NULL; FLAGTSTAMP SMALLINT NOT NULL; PRINTDEF CHAR(2); BATCHJOB CHAR(255); UIDCREATOR CHAR(21) NOT NULL; ACCTRECVR CHAR(21) NOT NULL; COMMENTRE CHAR(51); DTLASTUSED INTEGER [t]; VFTYP CHAR(2); CODETRANS CHAR(2); CODETABLE CHAR(255); FLAGCOMP SMALLINT NOT NULL; FLAGCRYP SMALLINT NOT NULL"},
    {"RT", "SIDDEST,SIDNEIGHB",
     "SIDDEST CHAR(17) NOT NULL; SIDNEIGHB CHAR(17) NOT NULL; PRIORITY SMALLINT NOT NULL"},
    {"TR", "DIRECTION,SIDORG,SIDDEST,SIDNEIGHB,VDSN",
     "DIRECTION CHAR(2) NOT NULL; SIDORG CHAR(17) NOT NULL; SIDDEST CHAR(17) NOT NULL; SIDNEIGHB CHAR(17) NOT NULL; VDSN CHAR(27) NOT NULL"},
    {"SE", "CN",
     "CN INTEGER NOT NULL; UIDSENDER CHAR(21); ACCTSENDER CHAR(21); CIDSENDER CHAR(12); SIDSENDER CHAR(17) NOT NULL; DTSCHEDUSR INTEGER [t]; SEUSRLABEL CHAR(21); CNIE INTEGER NOT NULL; INFOTYPE CHAR(2) NOT NULL; CNTSK INTEGER NOT NULL; CNTACKN INTEGER NOT NULL"},
    {"SK", "CN",
     "CN INTEGER NOT NULL; CNSE INTEGER NOT NULL; DTBEGSEND INTEGER [t]; DTENDSEND INTEGER [t]; SIDNEIGHB CHAR(17) NOT NULL; FLAGZREC SMALLINT NOT NULL; SIDDEST CHAR(17) NOT NULL; VDSN CHAR(27) NOT NULL; DTAVAIL INTEGER NOT NULL [t]; DSNTEMP CHAR(255); FLAGCOMPR SMALLINT; FLAGENCR SMALLINT; CODE CHAR(5); CNTRECORD INTEGER NOT NULL; CNTBYTE CHAR(15) NOT NULL; CNTSENDATT INTEGER NOT NULL; CNTRETRY INTEGER NOT NULL; CNQE INTEGER NOT NULL"},
    {"SL", "CNFIRST,CNAFTERWRD",
     "CNFIRST INTEGER NOT NULL; CNAFTERWRD INTEGER NOT NULL; DTCREATED INTEGER NOT NULL [t]; DTDONE INTEGER [t]; STATUS CHAR(3) NOT NULL; USRLABEL CHAR(21)"},
    {"SS", "CN",
     "CN INTEGER NOT NULL; CNSK INTEGER; UID CHAR(21); DIRECTION CHAR(2) NOT NULL; LABEL CHAR(21); VDSN CHAR(27) NOT NULL; DSN CHAR(255) NOT NULL; SIDDEST CHAR(17); SIDORIG CHAR(17); DTCREAT INTEGER NOT NULL [t]; DTEND INTEGER [t]; BYTES CHAR(15); ZYNSIZE INTEGER; SENDATT INTEGER; FORMAT CHAR(2); STATUS CHAR(3); DELREASON CHAR(245); ACTION CHAR(8) NOT NULL; ERRORCODE INTEGER NOT NULL"},
    {"ST", "SID",
     "SID CHAR(17) NOT NULL; NETID CHAR(26) NOT NULL; STATNAME CHAR(31) NOT NULL; PHONE CHAR(30); SIDTYP CHAR(2)"},
    {"TT", "KEY",
     "KEY CHAR(129) NOT NULL; TEXT CHAR(1025)"},
    {"FK", "CN",
     "CN INTEGER NOT NULL; ERR INTEGER; ERRNO INTEGER; ERRTYPE INTEGER; ERRMSG CHAR(1025); DTCREATED INTEGER [t]"},
    {"FS", "SID",
     "SID CHAR(17) NOT NULL; ERR INTEGER; ERRNO INTEGER; ERRTYPE INTEGER; ERRMSG CHAR(1025); DTCREATED INTEGER [t]"},
    {"SV", "KEYID,FLAGPUBLIC",
     "KEYID INTEGER; FLAGPUBLIC SMALLINT; SID CHAR(17) NOT NULL; KEYNAME CHAR(255) NOT NULL; DTBEGIN INTEGER NOT NULL [t]; DTEND INTEGER NOT NULL [t]"},
    {"TC", "SID,PROTOCOL,N",
     "SID CHAR(17) NOT NULL; PROTOCOL CHAR(2) NOT NULL; N INTEGER; INADDR CHAR(64) NOT NULL; PORT SMALLINT NOT NULL; MAX_IN SMALLINT; MAX_OUT SMALLINT; SECURITY CHAR(9); RCV_N INTEGER NOT NULL"},
    {"VD", "CN",
     "CN INTEGER NOT NULL; DSNLOCAL CHAR(255) NOT NULL; RECFM CHAR(2) NOT NULL; MAXRECL INTEGER NOT NULL; APPROXSIZE INTEGER NOT NULL; FILETYPE CHAR(9); DISP CHAR(2) NOT NULL; FLAGCOMPR SMALLINT NOT NULL; FLAGENCR SMALLINT NOT NULL; CODE CHAR(5) NOT NULL; STATUSDSN CHAR(2) NOT NULL; CODETRANS CHAR(2); CODETABLE CHAR(255); CRYPT CHAR(2); CRYPTABLE CHAR(255); RCOMPRESS CHAR(2); COMPTABLE CHAR(255); VFTYP CHAR(2)"},
    {"XP", "SID,N",
     "SID CHAR(17) NOT NULL; ALIAS CHAR(81); RECV_ALIAS CHAR(81); N INTEGER; XADDRESS CHAR(41); SUBADDRESS CHAR(3); TIMEOUT CHAR(16); ISDNNO CHAR(41); LINK CHAR(11); FACILITIES CHAR(219); DBIT SMALLINT NOT NULL; CUG CHAR(3) NOT NULL; REQREVERSE SMALLINT NOT NULL; ACCREVERSE SMALLINT NOT NULL; FASTSELECT SMALLINT NOT NULL; USERDATA CHAR(255); VC CHAR(2) NOT NULL; SESSIONS INTEGER NOT NULL; L3PACKETSZ INTEGER NOT NULL; ISDN_FAC CHAR(219); ISDN_USRDT CHAR(255); ISDN_PROT CHAR(8); ISDN_TEI INTEGER NOT NULL; RCV_N INTEGER NOT NULL; RCVTIMEOUT INTEGER NOT NULL"},
};

struct Col {
  std::string name;
  int type = 0;   // 1 CHAR, 4 INTEGER, 8 SMALLINT
  int width = 0;  // CHAR(n) n, INTEGER 11, SMALLINT 6
  bool not_null = false;
  bool key = false;
  bool date = false;
  bool operator==(const Col &o) const {
    return name == o.name && type == o.type && width == o.width && not_null == o.not_null && key == o.key;
  }
};

std::vector<std::string> split(const std::string &s, const std::string &sep) {
  std::vector<std::string> out;
  size_t p = 0;
  for (;;) {
    size_t q = s.find(sep, p);
    out.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) return out;
    p = q + sep.size();
  }
}

// Parses one column "NAME TYPE[ NOT NULL][ [t]]".
Col parse_col(std::string c) {
  Col col;
  const std::string t = " [t]";
  if (c.size() > t.size() && c.compare(c.size() - t.size(), t.size(), t) == 0) {
    col.date = true;
    c.resize(c.size() - t.size());
  }
  const std::string nn = " NOT NULL";
  if (c.size() > nn.size() && c.compare(c.size() - nn.size(), nn.size(), nn) == 0) {
    col.not_null = true;
    c.resize(c.size() - nn.size());
  }
  const size_t blank = c.find(' ');
  EXPECT_NE(blank, std::string::npos) << c;
  col.name = c.substr(0, blank);
  const std::string type = c.substr(blank + 1);
  if (type == "INTEGER") {
    col.type = 4;
    col.width = 11;
  } else if (type == "SMALLINT") {
    col.type = 8;
    col.width = 6;
  } else {
    EXPECT_EQ(type.rfind("CHAR(", 0), 0u) << c;
    col.type = 1;
    col.width = std::stoi(type.substr(5));
  }
  return col;
}

std::vector<Col> expected_cols(const Expected &e) {
  std::set<std::string> keys;
  if (*e.key != '\0')
    for (auto &k : split(e.key, ",")) keys.insert(k);
  std::vector<Col> cols;
  for (const std::string &c : split(e.cols, "; ")) {
    Col col = parse_col(c);
    col.key = keys.count(col.name) > 0;
    cols.push_back(col);
  }
  return cols;
}

// The columns as the catalogue describes them: the SQL front end gives the
// engine a text column's width without its NUL and does not pass NOT NULL.
std::vector<Col> catalogued_cols(const Expected &e) {
  std::vector<Col> cols = expected_cols(e);
  for (Col &c : cols) {
    if (c.type == 1 && c.width > 1) --c.width;
    c.not_null = false;
  }
  return cols;
}

// The statements as they follow from the column lists.
std::string expected_create(const Expected &e) {
  std::string s = std::string("CREATE TABLE ") + e.name + " ( ";
  bool first = true;
  for (const Col &c : expected_cols(e)) {
    if (!first) s += ",";
    first = false;
    s += c.name + " " + (c.type == 1 ? "CHAR(" + std::to_string(c.width) + ")" : c.type == 4 ? "INTEGER" : "SMALLINT");
    if (c.date) s += " ";
    if (c.not_null) s += " NOT NULL";
  }
  return s + ")";
}

TEST(SchemaTexts, ThirtyNineTablesInCreationOrderWithTheirStatements) {
  auto tables = zynadm::schema_tables();
  ASSERT_EQ(tables.size(), std::size(kExpected));
  ASSERT_EQ(tables.size(), 39u);
  for (size_t i = 0; i < tables.size(); ++i) {
    const Expected &e = kExpected[i];
    EXPECT_STREQ(tables[i].name, e.name);
    EXPECT_EQ(tables[i].create, expected_create(e)) << e.name;
    if (*e.key == '\0') {
      EXPECT_EQ(tables[i].key, nullptr) << e.name;
    } else {
      EXPECT_EQ(std::string(tables[i].key), std::string("CREATE UNIQUE INDEX PRIM_") + e.name + " ON " + e.name +
                                                " (" + e.key + ")");
    }
    const bool own = std::string("AC SV TC XP").find(e.name) != std::string::npos;
    EXPECT_EQ(tables[i].create_op == nullptr, own) << e.name;
  }
  EXPECT_STREQ(tables[12].create, "CREATE TABLE LC ( CN INTEGER NOT NULL)");
  EXPECT_STREQ(tables[25].create,
               "CREATE TABLE RT ( SIDDEST CHAR(17) NOT NULL,SIDNEIGHB CHAR(17) NOT NULL,PRIORITY SMALLINT NOT NULL)");
  EXPECT_STREQ(tables[25].key, "CREATE UNIQUE INDEX PRIM_RT ON RT (SIDDEST,SIDNEIGHB)");
  EXPECT_STREQ(tables[3].create, "CREATE TABLE DB ( DBVERSION CHAR(128) NOT NULL,DBDATE INTEGER  NOT NULL)");
}

// The user tables of the catalogue with their columns in column order.
std::map<std::string, std::vector<Col>> catalogue() {
  std::map<std::string, std::vector<Col>> out;
  std::map<std::string, std::map<int, Col>> by_no;
  char creator[11], tname[11], cname[11];
  int16_t type, length, nulls, colno, key;
  auto outs = zynsql::out(creator, tname, cname, type, length, nulls, colno, key);
  int rc = zynsql::exec(
      "DECLARE SC CURSOR FOR SELECT CREATOR, TNAME, CNAME, COLTYPE, LENGTH, NULLS, COLNO, PRIMKEY FROM SYSTEM.SYSCOLS",
      zynsql::in(), outs);
  while (rc == 0) {
    if (std::string(creator) != "SYSTEM") {
      Col c;
      c.name = cname;
      c.type = type;
      c.width = length;
      c.not_null = nulls != 0;
      c.key = key != 0;
      by_no[tname][colno] = c;
    }
    rc = zynsql::exec("FETCH SC", outs);
  }
  EXPECT_EQ(rc, RPDSQL_NO_ROW);
  (void)zynsql::exec("CLOSE SC");
  for (auto &[t, m] : by_no)
    for (auto &[n, c] : m) out[t].push_back(c);
  return out;
}

std::vector<std::string> catalogue_tables() {
  std::vector<std::string> out;
  char creator[11], tname[11];
  auto outs = zynsql::out(creator, tname);
  int rc = zynsql::exec("DECLARE ST1 CURSOR FOR SELECT CREATOR, TNAME FROM SYSTEM.SYSCATLG", zynsql::in(), outs);
  while (rc == 0) {
    if (std::string(creator) != "SYSTEM") out.push_back(tname);
    rc = zynsql::exec("FETCH ST1", outs);
  }
  (void)zynsql::exec("CLOSE ST1");
  std::sort(out.begin(), out.end());
  return out;
}

class Schema : public admtest::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    make_catalogue();
  }
};

TEST_F(Schema, ANewDatabaseListsEveryTableWithItsColumnsAndTheFirstRows) {
  const int32_t before = static_cast<int32_t>(std::time(nullptr));
  admtest::in_child([] {
    ASSERT_EQ(0, sqlSetAutocommOff());
    ASSERT_EQ(0, rpdini());
    ASSERT_EQ(0, sqlSetAutocommOn());
  });
  const int32_t after = static_cast<int32_t>(std::time(nullptr));
  admtest::in_child([before, after] {
    auto cat = catalogue();
    std::vector<std::string> names;
    for (const Expected &e : kExpected) {
      names.push_back(e.name);
      EXPECT_EQ(cat[e.name], catalogued_cols(e)) << e.name;
    }
    EXPECT_EQ(cat.size(), 39u);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(catalogue_tables(), names);
    EXPECT_EQ(admtest::count_rows("LC", "CN"), 1);
    int32_t cn = 0, zyndate = 0;
    ASSERT_EQ(0, zynsql::exec("DECLARE L1 CURSOR FOR SELECT CN FROM LC", zynsql::in(), zynsql::out(cn)));
    (void)zynsql::exec("CLOSE L1");
    EXPECT_EQ(cn, 1);
    EXPECT_EQ(admtest::count_rows("LD", "ZYNDATE"), 1);
    ASSERT_EQ(0, zynsql::exec("DECLARE L2 CURSOR FOR SELECT ZYNDATE FROM LD", zynsql::in(), zynsql::out(zyndate)));
    (void)zynsql::exec("CLOSE L2");
    EXPECT_GE(zyndate, before);
    EXPECT_LE(zyndate, after);
    // Every other table starts empty.
    EXPECT_EQ(admtest::count_rows("PT", "NAME", true), 0);
    EXPECT_EQ(admtest::count_rows("XP", "SID", true), 0);
  });
}

TEST_F(Schema, OnlyTheStationIdIsTheKeyOfOp) {
  admtest::in_child([] {
    ASSERT_EQ(0, rpdini());
    for (const char *sid : {"AAA", "BBB"}) {
      EXPECT_EQ(0, zynsql::exec("INSERT INTO OP (SID, ODETTEID, PSWFROM, PSWTO, FLAGCOMP, FLAGCRYP) "
                                "VALUES(?, 'O0013SAMEID', 'P', 'P', 0, 0)",
                                zynsql::in(sid)));
    }
    EXPECT_EQ(admtest::count_rows("OP", "SID", true), 2);
  });
}

TEST_F(Schema, ADateColumnGivenAsNullStaysNull) {
  admtest::in_child([] {
    ASSERT_EQ(0, rpdini());
    EXPECT_EQ(0, zynsql::exec("INSERT INTO KT (CN, CMDTYPE, DTCREATED, FLAGSERIAL, STATUS, ERRORCODE, ZYNID) "
                              "VALUES(2, 'SE', 1000, 0, 'qn', 0, 1)"));
    EXPECT_EQ(admtest::count_rows("KT", "CN"), 1);
    // DTDONE stayed NULL: no row matches a value.
    int32_t cn = 0;
    EXPECT_EQ(RPDSQL_NO_ROW,
              zynsql::exec("DECLARE K1 CURSOR FOR SELECT CN FROM KT WHERE DTDONE = 0", zynsql::in(), zynsql::out(cn)));
    (void)zynsql::exec("CLOSE K1");
  });
}

// A table that exists already ends rpdini at its place in the order: the
// tables before it are there, none after it.
class SchemaStop : public Schema, public ::testing::WithParamInterface<const char *> {};

TEST_P(SchemaStop, AnExistingTableStopsTheCreationThere) {
  const std::string table = GetParam();
  admtest::in_child([table] {
    const zynadm::SchemaTable *t = nullptr;
    for (const auto &s : zynadm::schema_tables())
      if (table == s.name) t = &s;
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(0, zynsql::exec(t->create));
    ASSERT_EQ(0, zynsql::exec(t->key));
    EXPECT_NE(0, rpdini());
  });
  admtest::in_child([table] {
    std::vector<std::string> want;
    for (const Expected &e : kExpected) {
      want.push_back(e.name);
      if (table == e.name) break;
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(catalogue_tables(), want);
  });
}

INSTANTIATE_TEST_SUITE_P(Positions, SchemaStop, ::testing::Values("BB", "KT", "LT", "TC", "XP"),
                         zyntest::TextCase());

}  // namespace
