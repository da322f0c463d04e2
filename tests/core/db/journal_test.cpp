// Database journal against a small gateway on loopback: the records byte
// for byte, parameters replaced by their values, passwords shown as "***"
// in the records and in the trace, pieces of 229 characters, the statements
// that are journalled and those that are not, the errors of the replacement,
// the switch, and statements journalled through the SQL entry point with
// DBLOG set.  Each check runs in a child process, since the connection, the
// environment and the journal are process-wide.
#include "core/db/journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/db/rpdsql.h"
#include "core/db/sql_fixture.h"
#include "core/db/sqlutil.h"
#include "tests/support/log_gateway.h"

namespace {

using zyn::test::gateway_frames;
using zyn::test::in_child;
using zyn::test::LogGateway;

// One database-log frame, decoded: four big-endian numbers at offsets 0, 4, 8 and 12 of the
// payload, then the text area from offset 16. The length counts the text and its NUL, so a text of
// 229 characters carries 230.
struct Record {
  uint32_t pid, piece, pieces, length;
  std::string text;  // up to the NUL
  std::string tail;  // the bytes after the NUL
};

// Reads four bytes, highest first: 00 00 00 E6 gives 230. The unsigned char view keeps bytes from
// 0x80 up from being sign-extended, and the first byte is widened before the shift so that it
// cannot run into the sign bit of an int. The caller must make sure that at + 4 lies within the
// string.
uint32_t be32(const std::string &s, size_t at) {
  const auto *b = reinterpret_cast<const unsigned char *>(s.data() + at);
  return (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

// The database-log records the gateway received (every frame must be one).
std::vector<Record> records(LogGateway &gw) {
  gw.settle();
  std::vector<Record> out;
  for (const auto &f : gateway_frames(gw.all_bytes())) {
    EXPECT_EQ(f.kind, 'D');
    // The frame's own length field counts 9 bytes more than the payload.
    EXPECT_EQ(f.length, 9u + DBLOG_REC_SIZE);
    EXPECT_EQ(f.one, 1);
    // EXPECT only notes a failure and goes on, so a payload of another size has to be skipped
    // here; the fixed offsets below would otherwise read past its end.
    if (f.payload.size() != DBLOG_REC_SIZE) continue;
    Record r{be32(f.payload, 0), be32(f.payload, 4), be32(f.payload, 8), be32(f.payload, 12), "", ""};
    const std::string body = f.payload.substr(16);
    const size_t nul = body.find('\0');
    EXPECT_NE(nul, std::string::npos);
    r.text = body.substr(0, nul);
    // Without a NUL, nul is npos and nul + 1 wraps to 0: text and tail both become the whole body,
    // and the test fails at the EXPECT above instead of throwing.
    r.tail = body.substr(nul + 1);
    out.push_back(r);
  }
  return out;
}

// The journal text: the pieces joined.
std::string joined(const std::vector<Record> &recs) {
  // Joins in order of arrival and ignores the piece numbers. Several statements run into one
  // string, so one comparison also proves their order and that nothing stands between them.
  std::string s;
  for (const auto &r : recs) s += r.text;
  return s;
}

class Journal : public zyn::sqltest::SqlTest {
 protected:
  // The environment with the gateway's port and further lines.
  void gateway_env(int port, const std::string &extra = "") {
    // Call this before in_child, so that the child finds the settings when it connects. The extra
    // text is appended as it is and must consist of whole lines with their newline.
    environment("DB = '" + dbdir_ + "'\nSERVER = '127.0.0.1'\nPORT = '" + std::to_string(port) + "'\n" + extra);
  }
};

// "Www Mmm dd hh:mm:ss yyyy" with English names.
bool is_stamp(const std::string &t) {
  static const std::string days = "SunMonTueWedThuFriSat", months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The size is tested first; every index and substr below relies on the 24 characters.
  if (t.size() != 24 || t[3] != ' ' || t[10] != ' ' || t[13] != ':' || t[16] != ':' || t[19] != ' ') return false;
  // The names stand three letters apart, so a true name is found at a multiple of 3: "Mon" at 3,
  // while "unM" at 1 is refused. The test for npos is needed as well, because npos itself is
  // divisible by 3.
  if (days.find(t.substr(0, 3)) % 3 != 0 || days.find(t.substr(0, 3)) == std::string::npos) return false;
  if (months.find(t.substr(4, 3)) == std::string::npos || months.find(t.substr(4, 3)) % 3 != 0) return false;
  const std::string digits = t.substr(8, 2) + t.substr(11, 2) + t.substr(14, 2) + t.substr(17, 2) + t.substr(20, 4);
  if (t[7] != ' ' || (t[8] != ' ' && !std::isdigit(static_cast<unsigned char>(t[8])))) return false;
  // Starts at 1 because digit 0 is the tens place of the day, which may be blank and was tested
  // above.
  for (size_t i = 1; i < digits.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(digits[i]))) return false;
  return true;
}

// Only the pointer is stored, so the text must outlive the call that uses the variable. The cast
// is there because the field takes a pointer to non-const.
HOSTVAR text_hv(const char *s) { return HOSTVAR{1, HV_CHAR, const_cast<char *>(s)}; }
HOSTVAR int_hv(int32_t *v) { return HOSTVAR{1, HV_INT, v}; }

TEST_F(Journal, InsertIsSentWithItsValuesByteForByte) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port());
  in_child([&] {
    // The connection belongs to the process, so each child opens its own; without one the send
    // returns RPW_ERR_NOT_CONNECTED, as SwitchAndConnection shows.
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    int32_t n = -42;
    int16_t s = 7;
    float f = 1.5f;
    HOSTVAR a = text_hv("it's"), b = int_hv(&n), c{1, HV_SHORT, &s}, d{1, HV_FLOAT, &f};
    // Variables are matched to the "?" marks from left to right, and the nullptr ends the list.
    HOSTVAR *in[] = {&a, &b, &c, &d, nullptr};
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_INSERT, "INSERT INTO T (A, B, C, D) VALUES(?, ?,?, ? )", "/db", in, 0),
              0);
    // The child's variables are lost to the parent, so its pid travels through a file to be
    // compared with the one in the record.
    zyn::test::write_file(tmp_.file("pid"), std::to_string(::getpid()));
  });
  const auto recs = records(gw);
  ASSERT_EQ(recs.size(), 1u);
  {
    EXPECT_EQ(std::to_string(recs[0].pid), zyn::test::read_file(tmp_.file("pid")));
    EXPECT_EQ(recs[0].piece, 1u);
    EXPECT_EQ(recs[0].pieces, 1u);
    // The statement's own blanks stay and each value brings its own: the int becomes " -42 ", and
    // the float five blanks, 16 characters and one blank. The quote inside the text is doubled.
    const std::string want =
        "000000\nINSERT INTO T (A, B, C, D) VALUES( 'it''s' ,  -42 , 7 ,      1.5000000000E+00  )\n";
    EXPECT_EQ(recs[0].text, want);
    EXPECT_EQ(recs[0].length, want.size() + 1);
    // Text, NUL and tail together fill DBLOG_TEXT_SIZE; the tail must be all zero, so no leftover
    // bytes go out with a short text.
    EXPECT_EQ(recs[0].tail, std::string(DBLOG_TEXT_SIZE - want.size() - 1, '\0'));
  }
}

TEST_F(Journal, ResultLineAndQuotedTextsAsGiven) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port());
  in_child([&] {
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    HOSTVAR a = text_hv("x");
    HOSTVAR *in[] = {&a, nullptr};
    // A "?" inside quotes is text, not a parameter; a negative result keeps
    // its sign in six places.
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_UPDATE, "UPDATE T SET A = ? WHERE B = 'a?b' AND C = \"?\"", "/db",
                                   in, -DBI_E_NO_DUP),
              0);
  });
  // The result is only written into the text; the send itself returns 0. Six places are a minimum:
  // 0 gives "000000", while -256274 takes seven characters.
  EXPECT_EQ(joined(records(gw)), "-256274\nUPDATE T SET A =  'x' WHERE B = 'a?b' AND C = \"?\"\n");
}

TEST_F(Journal, PasswordsAreShownAsStars) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port());
  in_child([&] {
    lpdiag_set_db_open(1);  // so that the trace points write
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    HOSTVAR uid = text_hv("USER1"), name = text_hv("Name"), pw = text_hv("TopSecret1");
    HOSTVAR *in1[] = {&uid, &name, &pw, nullptr};
    // In an INSERT the password is found by position: PASSWORD is the third column, so the third
    // value is masked.
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_INSERT,
                                   "INSERT INTO BT (UID, NAMEUSR, PASSWORD) VALUES(?, ?, ?)", "/db", in1, 0),
              0);
    HOSTVAR from = text_hv("FromPw22"), sid = text_hv("STATION1");
    HOSTVAR *in2[] = {&from, &sid, nullptr};
    // Here the column stands beside its value, and a literal is masked like a parameter. A masked
    // "?" still uses up its variable, so STATION1 must land in the WHERE clause.
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_UPDATE,
                                   "UPDATE OP SET PSWFROM = ?, PSWTO = 'LitPw33', ODETTEID = 'O1' WHERE SID = ?",
                                   "/db", in2, 0),
              0);
    HOSTVAR old = text_hv("OldPw44");
    HOSTVAR *in3[] = {&old, nullptr};
    // Covers a column name with its table in front, and a comparison with the value on the left of
    // the column.
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_DELETE, "DELETE FROM LU WHERE LU.PASSWORD = ? OR 'x' = NETPSW", "/db",
                                   in3, 0),
              0);
    HOSTVAR v1 = text_hv("S1"), v2 = text_hv("AcPw55");
    HOSTVAR *in4[] = {&v1, &v2, nullptr};
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_INSERT, "insert into AC (SID, NETPSW, NETUID) values(?, ?, 'u')", "/db",
                                   in4, 0),
              0);
  });
  const std::string j = joined(records(gw));
  {
    EXPECT_EQ(j,
              "000000\nINSERT INTO BT (UID, NAMEUSR, PASSWORD) VALUES( 'USER1',  'Name',  '***')\n"
              "000000\nUPDATE OP SET PSWFROM =  '***', PSWTO = '***', ODETTEID = 'O1' WHERE SID =  'STATION1'\n"
              "000000\nDELETE FROM LU WHERE LU.PASSWORD =  '***' OR '***' = NETPSW\n"
              "000000\ninsert into AC (SID, NETPSW, NETUID) values( 'S1',  '***', 'u')\n");
    const std::string t = trace();
    // The traced statement still has its "?" marks, but the literal password in it is already
    // masked.
    EXPECT_NE(t.find("SendDBLogToLogWriter s_cmd=UPDATE OP SET PSWFROM = ?, PSWTO = '***'"), std::string::npos) << t;
    for (const char *secret : {"TopSecret1", "FromPw22", "LitPw33", "OldPw44", "AcPw55"}) {
      EXPECT_EQ(j.find(secret), std::string::npos) << secret;
      EXPECT_EQ(t.find(secret), std::string::npos) << secret;
    }
  }
}

TEST_F(Journal, TextsGoOutInPiecesOf229) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port());
  in_child([&] {
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    // A CREATE statement's text is "%06ld\n", the statement and "\n".
    for (size_t total : {size_t{229}, size_t{230}, size_t{459}}) {
      // The fixed parts of the statement are 28 characters, and the result line and last newline
      // take 8. For a total of 229 that leaves 193 blanks: 7 + 221 + 1 = 229.
      const std::string stmt = "CREATE TABLE T ( A CHAR(10)" + std::string(total - 8 - 28, ' ') + ")";
      ASSERT_EQ(7 + stmt.size() + 1, total);
      EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_CREATE_TABLE, stmt.c_str(), "/db", nullptr, 0), 0);
    }
  });
  const auto recs = records(gw);
  ASSERT_EQ(recs.size(), 1u + 2u + 3u);
  {
    // Piece number and text size of each record: 229 fits in one piece, 230 splits into 229 + 1,
    // and 459 into 229 + 229 + 1.
    const std::vector<std::pair<uint32_t, size_t>> want = {{1, 229}, {1, 229}, {2, 1}, {1, 229}, {2, 229}, {3, 1}};
    const std::vector<uint32_t> counts = {1, 2, 2, 3, 3, 3};
    for (size_t i = 0; i < recs.size(); ++i) {
      EXPECT_EQ(recs[i].piece, want[i].first) << i;
      EXPECT_EQ(recs[i].pieces, counts[i]) << i;
      EXPECT_EQ(recs[i].text.size(), want[i].second) << i;
      EXPECT_EQ(recs[i].length, want[i].second + 1) << i;
    }
    // Record 2 ends the text of 230 characters, so only the closing newline is left for it.
    EXPECT_EQ(recs[2].text, "\n");
    EXPECT_EQ(recs[0].text.substr(0, 7), "000000\n");
  }
}

TEST_F(Journal, OpenAndCloseCarryTheTime) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port());
  in_child([&] {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_OPEN_DB, "OPEN_DB /d u ***", "/the/db", nullptr, 0), 0);
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_OPEN_DB, "OPEN_DB /d u ***", nullptr, nullptr, LPDBI_E_DB_OPEN), 0);
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_CLOSE_DB, "CLOSE_DB /d", "/the/db", nullptr, 0), 0);
  });
  const std::string j = joined(records(gw));
  {
    // Each line: the fixed text, a 24-character time stamp, the result.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"* OPEN_DB /the/db at ", " (rc=0)"}, {"* OPEN_DB ??? at ", " (rc=24201021)"}, {"* CLOSE_DB at ", " (rc=0)"}};
    size_t at = 0;
    for (const auto &[head, tail] : lines) {
      // ASSERT rather than EXPECT, since every later offset depends on this part having matched.
      ASSERT_EQ(j.compare(at, head.size(), head), 0) << j;
      at += head.size();
      EXPECT_TRUE(is_stamp(j.substr(at, 24))) << j.substr(at, 24);
      at += 24;
      ASSERT_EQ(j.compare(at, tail.size() + 1, tail + "\n"), 0) << j;
      at += tail.size() + 1;
    }
    // Ending exactly at the end of the text shows that nothing follows the third line.
    EXPECT_EQ(at, j.size());
    // The day of the month stands right-aligned in three places behind the month.
    const time_t now = ::time(nullptr);
    struct tm tm {};
    gmtime_r(&now, &tm);
    char day[8];
    // Day 5 gives "  5 " and day 15 gives " 15 ". UTC is used here because the child set TZ to UTC
    // for its stamps.
    std::snprintf(day, sizeof day, "%3d ", tm.tm_mday);
    EXPECT_NE(j.find(day), std::string::npos) << j;
  }
}

TEST_F(Journal, OtherStatementsOnlyWithSendAll) {
  for (const char *flag : {"", "N", "no", "0"}) {
    LogGateway gw;
    ASSERT_TRUE(gw.ok());
    // The empty flag writes no SEND_ALL_DBLOGS line at all, so the first round tests the missing
    // setting.
    gateway_env(gw.port(), *flag != '\0' ? std::string("SEND_ALL_DBLOGS = '") + flag + "'\n" : "");
    in_child([&] {
      ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
      EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_SELECT, "DECLARE C CURSOR FOR SELECT A FROM T", "/db", nullptr, 0), 0);
      EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_OTHER, "DROP TABLE T", "/db", nullptr, 0), 0);
      EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_OTHER, "COMMIT WORK", "/db", nullptr, 0), 0);
    });
    // The sends above return 0 although nothing goes out: a statement left out is not an error to
    // the caller.
    EXPECT_EQ(records(gw).size(), 0u) << "SEND_ALL_DBLOGS '" << flag << "'";
  }
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port(), "SEND_ALL_DBLOGS = 'Y'\n");
  in_child([&] {
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    int32_t k = 3;
    HOSTVAR a = int_hv(&k);
    HOSTVAR *in[] = {&a, nullptr};
    EXPECT_EQ(
        SendDBLogToLogWriter(LPDBI_KIND_SELECT, "DECLARE C CURSOR FOR SELECT A FROM T WHERE K = ?", "/db", in, DBI_W_END_FETCH),
        0);
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_OTHER, "DROP TABLE T", "/db", nullptr, 0), 0);
  });
  EXPECT_EQ(joined(records(gw)), "256180\nDECLARE C CURSOR FOR SELECT A FROM T WHERE K =  3 \n000000\nDROP TABLE T\n");
}

TEST_F(Journal, ReplacementErrorsSendNothing) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port());
  in_child([&] {
    lpdiag_set_db_open(1);
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    int32_t v = 1;
    HOSTVAR a = int_hv(&v);
    HOSTVAR *one[] = {&a, nullptr};
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_INSERT, "INSERT INTO T (A, B) VALUES(?, ?)", "/db", one, 0),
              LPDBI_E_MISSING_HOSTVAR);
    // A null list counts as an empty one, so the first "?" already lacks its variable.
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_DELETE, "DELETE FROM T WHERE A = ?", "/db", nullptr, 0),
              LPDBI_E_MISSING_HOSTVAR);
    HOSTVAR bad{1, 3, &v};
    HOSTVAR *typed[] = {&bad, nullptr};
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_UPDATE, "UPDATE T SET A = ?", "/db", typed, 0), LPDBI_E_HOSTVAR_TYPE);
    // No "?" is involved here; the quote that is never closed is enough for the syntax error.
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_DELETE, "DELETE FROM T WHERE A = 'open", "/db", nullptr, 0),
              LPDBI_E_SYNTAX);
    const std::string t = trace();
    EXPECT_NE(t.find("SendDBLogToLogWriter: missing hostvar (cmd=?)."), std::string::npos) << t;
    EXPECT_NE(t.find("SendDBLogToLogWriter: invalid datatype for replace ?."), std::string::npos) << t;
    EXPECT_NE(t.find("SendDBLogToLogWriter error iRet = 24201001."), std::string::npos) << t;
    EXPECT_EQ(t.find("'open"), std::string::npos) << "an unmatched quote's text is not traced";
  });
  // The replacement fails before anything is sent, so not even a first piece arrives.
  EXPECT_EQ(records(gw).size(), 0u);
}

TEST_F(Journal, SwitchAndConnection) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port());
  in_child([&] {
    // No connection yet: the client's "not connected".
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_DELETE, "DELETE FROM T", "/db", nullptr, 0), RPW_ERR_NOT_CONNECTED);
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    // While switched off, a send returns 0 and its statement is dropped, not held back: after
    // SendDBLogOn only the one with A = 2 arrives.
    SendDBLogOff();
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_DELETE, "DELETE FROM T WHERE A = 1", "/db", nullptr, 0), 0);
    SendDBLogOn();
    EXPECT_EQ(SendDBLogToLogWriter(LPDBI_KIND_DELETE, "DELETE FROM T WHERE A = 2", "/db", nullptr, 0), 0);
  });
  EXPECT_EQ(joined(records(gw)), "000000\nDELETE FROM T WHERE A = 2\n");
}

// Statements run through the SQL entry point with DBLOG set reach the
// gateway with their values, the password masked.
TEST_F(Journal, StatementsOfTheEntryPointWithDblog) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port(), "DBLOG = 'Y'\n");
  in_child([&] {
    // Installed and connected before the first rpdsql, because that statement also opens the
    // database and its OPEN_DB line is expected below.
    SendDBLogInstall();
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    ASSERT_EQ(rpdsql("CREATE TABLE U (UID CHAR(21) NOT NULL, PASSWORD CHAR(17))", nullptr), 0);
    char uid[21] = "ANNA";
    char pw[17] = "Hidden99";
    ASSERT_EQ(rpdsql("INSERT INTO U (UID, PASSWORD) VALUES(?, ?)", nullptr, lpdbi_char(uid), lpdbi_char(pw), nullptr),
              0);
    char got[21] = "";
    // The nullptr before the variable closes an empty input list, which makes got an output.
    ASSERT_EQ(rpdsql("DECLARE C CURSOR FOR SELECT UID FROM U", nullptr, nullptr, lpdbi_char(got), nullptr), 0);
    ASSERT_EQ(rpdsql("CLOSE C", nullptr), 0);
    ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
  });
  const std::string j = joined(records(gw));
  // Searched for piece by piece, since the time stamps in the text differ from run to run.
  EXPECT_NE(j.find("* OPEN_DB " + dbdir_ + " at "), std::string::npos) << j;
  EXPECT_NE(j.find("000000\nCREATE TABLE U (UID CHAR(21) NOT NULL, PASSWORD CHAR(17))\n"), std::string::npos) << j;
  EXPECT_NE(j.find("000000\nINSERT INTO U (UID, PASSWORD) VALUES( 'ANNA',  '***')\n"), std::string::npos) << j;
  EXPECT_NE(j.find("* CLOSE_DB at "), std::string::npos) << j;
  // SEND_ALL_DBLOGS is not set, so the cursor's SELECT must stay out.
  EXPECT_EQ(j.find("SELECT"), std::string::npos) << j;
  EXPECT_EQ(j.find("Hidden99"), std::string::npos) << j;
  // The database password of the fixture must not show either, least of all in the OPEN_DB line.
  EXPECT_EQ(j.find(zyn::sqltest::kPassword), std::string::npos) << j;
}

TEST_F(Journal, NothingWithoutDblog) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port(), "DBLOG = 'N'\n");
  in_child([&] {
    // The hook is installed here too, so it is the DBLOG setting alone that keeps the CREATE and
    // DELETE out of the journal.
    SendDBLogInstall();
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    ASSERT_EQ(rpdsql("CREATE TABLE U (UID CHAR(21) NOT NULL)", nullptr), 0);
    ASSERT_EQ(rpdsql("DELETE FROM U", nullptr), 0);
  });
  EXPECT_EQ(records(gw).size(), 0u);
}

}  // namespace
