// Tests of the error records: errors of a command and of a station stored
// and read back with their built-in text in English and German, the band and
// error-1 rules, catalogue messages (with the CNSMSGS date and the cut of
// long texts), replacement of the previous record, ended commands, and the
// station error that a send job reports in place of its own.
#include "core/tables/errrec.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "core/base/dbmsg.h"
#include "core/tables/et.h"
#include "core/tables/fkfs.h"
#include "core/tables/kt.h"
#include "tests/core/cmd/cmd_fixture.h"
#include "tests/support/table_rows.h"

namespace {

using namespace zyn::cmdtest;

class ErrRecTest : public zyn::cmdtest::CmdTest {};

struct TextCase {
  int32_t error;
  int32_t detail;
  const char *language;
  int32_t err;
  const char *text;
};

TEST_F(ErrRecTest, CommandAndStationErrorsCarryTheirTextInBothLanguages) {
  const TextCase cases[] = {
      {125006, 0, "E", 125006, "File size is too big."},
      {125006, 0, "D", 125006, "File size is too big."},
      {5, 2000207, "d", 5, "Fehler beim Empfangen von Daten."},
      {5, 2000207, "E", 5, "Data receive error."},
      {2000201, 0, "D", 2000201, "Öffnen von Socket gescheitert."},
      {2000201, 0, "e", 2000201, "Open of socket failed."},
      {1, 4711, "E", 4711, ""},
      {1, 2000208, "E", 1, "Data send error."},
      {777, 0, "E", 777, ""},
      {124099, 0, "D", 124099, "Unspecified Abort code."},
      {81952769, 0, "D", 81952769, "Datei '%s' wurde nicht gefunden."},
  };
  in_child([&] {
    open_db();
    int32_t cn = 500;
    for (const TextCase &c : cases) {
      SCOPED_TRACE(std::to_string(c.error) + "/" + std::to_string(c.detail) + " " + c.language);
      ASSERT_EQ(dbmsg_set_language(c.language), 0);
      add_kt(++cn, "IE", "an");
      ASSERT_EQ(rperrSetCommandError(cn, c.error, c.detail), 0);
      ERRINFO e{};
      ASSERT_EQ(rperrGetCommandError(cn, &e), 0);
      EXPECT_EQ(e.ERR, c.err);
      EXPECT_EQ(e.ERRNO, c.detail);
      EXPECT_EQ(e.ERRTYPE, 0);
      EXPECT_STREQ(e.ERRMSG, c.text);
      EXPECT_EQ(std::strlen(e.DTCREATED), 19u);

      ASSERT_EQ(rperrSetStationError("PARTNER", c.error, c.detail), 0);
      ERRINFO s{};
      ASSERT_EQ(rperrGetStationError("PARTNER", &s), 0);
      EXPECT_EQ(s.ERRNO, c.detail);
      EXPECT_STREQ(s.ERRMSG, c.text);
    }
  });
  EXPECT_GE(trace_count("rperrSetCommandErrorEx: cn: 508, i_error: 2000208."), 1);
  EXPECT_GE(trace_count("rperrSetStationErrorEx: sid: PARTNER, i_error: 2000207."), 1);
}

TEST_F(ErrRecTest, StationRuleForErrStandsBeforeTheBand) {
  in_child([] {
    open_db();
    ASSERT_EQ(rperrSetStationError("PARTNER", 100000001, 2000209), 0);
    ERRINFO s{};
    ASSERT_EQ(rperrGetStationError("PARTNER", &s), 0);
    EXPECT_EQ(s.ERR, 2000209);
    EXPECT_STREQ(s.ERRMSG, "Get host error.");
    // Error 1 keeps ERR 1 for a station: the error-1 rule is the command's.
    ASSERT_EQ(rperrSetStationError("PARTNER", 1, 4711), 0);
    ASSERT_EQ(rperrGetStationError("PARTNER", &s), 0);
    EXPECT_EQ(s.ERR, 1);
    EXPECT_EQ(s.ERRNO, 4711);
    EXPECT_STREQ(s.ERRMSG, "");
    EXPECT_EQ(rperrGetStationError("NOBODY", &s), RPDSQL_NO_ROW);
  });
}

TEST_F(ErrRecTest, CatalogueMessageWhenNoBuiltInText) {
  in_child([] {
    open_db();
    add_kt(600, "IZ", "an");
    ASSERT_EQ(rperrSetCommandErrorEx(600, 777, 3, "UTILS", "INV_ZYN_USER", 1, "bob", 0), 0);
    ERRINFO e{};
    ASSERT_EQ(rperrGetCommandError(600, &e), 0);
    EXPECT_STREQ(e.ERRMSG, "E: User bob is not a user of the system.");
    // A built-in text wins over the catalogue message.
    ASSERT_EQ(rperrSetCommandErrorEx(600, 125013, 0, "UTILS", "INV_ZYN_USER", 1, "bob", 0), 0);
    ASSERT_EQ(rperrGetCommandError(600, &e), 0);
    EXPECT_STREQ(e.ERRMSG, "Duplicate file.");
    // A name without its group gives no text; an unknown message neither.
    ASSERT_EQ(rperrSetCommandErrorEx(600, 777, 0, nullptr, "INV_ZYN_USER", 1, "bob", 0), 0);
    ASSERT_EQ(rperrGetCommandError(600, &e), 0);
    EXPECT_STREQ(e.ERRMSG, "");
    ASSERT_EQ(rperrSetCommandErrorEx(600, 777, 0, "UTILS", "NO_SUCH_MESSAGE", 0, 0), 0);
    ASSERT_EQ(rperrGetCommandError(600, &e), 0);
    EXPECT_STREQ(e.ERRMSG, "");
    EXPECT_EQ(e.ERR, 777);
  });
  EXPECT_GE(trace_count("lpmsg failed with"), 1);
}

TEST_F(ErrRecTest, LongCatalogueTextIsCutWithDots) {
  in_child([] {
    open_db();
    const std::string user(300, 'u');
    char out[400] = "";
    ASSERT_EQ(rperrGetErrorMessage(out, sizeof out, "UTILS", "INV_ZYN_USER", 1, user.c_str(), 0), 0);
    const std::string got = out;
    ASSERT_EQ(got.size(), 3u + 238u + 3u);
    EXPECT_EQ(got.substr(0, 8), "E: User ");
    EXPECT_EQ(got.substr(got.size() - 3), "...");
    // The caller's size bounds the copy.
    char small[10] = "";
    ASSERT_EQ(rperrGetErrorMessage(small, sizeof small, "UTILS", "INV_ZYN_USER", 1, "bob", 0), 0);
    EXPECT_STREQ(small, "E: User b");
  });
}

TEST_F(ErrRecTest, CnsmsgsTPutsTheDateFirst) {
  in_child([] {
    open_db();
    zyn::cmdtest::add_parm("CNSMSGS", 1, 10, "T");
    char out[300] = "";
    ASSERT_EQ(rperrGetErrorMessage(out, sizeof out, "UTILS", "INV_ZYN_USER", 1, "bob", 0), 0);
    const std::string got = out;
    ASSERT_GT(got.size(), 23u);
    EXPECT_EQ(got.substr(0, 3), "E: ");
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(got[3]))) << got;
    EXPECT_NE(got.find(" User bob is not a user of the system."), std::string::npos) << got;
  });
}

TEST_F(ErrRecTest, NewErrorReplacesTheOldAndEndedCommandsHaveNone) {
  in_child([] {
    open_db();
    add_kt(700, "IZ", "an");
    ASSERT_EQ(rperrSetCommandError(700, 125001, 0), 0);
    ASSERT_EQ(rperrSetCommandError(700, 125002, 0), 0);
    ERRINFO e{};
    ASSERT_EQ(rperrGetCommandError(700, &e), 0);
    EXPECT_EQ(e.ERR, 125002);
    EXPECT_STREQ(e.ERRMSG, "Invalid destination.");
    FKelem h{};
    ASSERT_EQ(getFKelemList(&h), 0);
    EXPECT_EQ(h.next, nullptr) << "one row per command";
    freeFKlist(&h);

    // No KT row, or a KT row with DTDONE: no error record, FK row or not.
    EXPECT_EQ(rperrGetCommandError(701, &e), RPDSQL_NO_ROW);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(700, &kt), 0);
    std::strcpy(kt.DTDONE, "2024/03/02 10:00:00");
    ASSERT_EQ(updKTelem(&kt), 0);
    EXPECT_EQ(rperrGetCommandError(700, &e), RPDSQL_NO_ROW);
    // A running command without an FK row has none either.
    add_kt(702, "IE", "an");
    EXPECT_EQ(rperrGetCommandError(702, &e), RPDSQL_NO_ROW);
  });
}

TEST_F(ErrRecTest, SendJobReportsTheNewerStationError) {
  in_child([] {
    open_db();
    add_kt(800, "SK", "an");  // created 2024/03/01 10:00:00
    ETelem et = zyn::test::et_row(" ", "DEST1", 799, 800, 0, "qn");
    std::strcpy(et.SIDNEIGHB, "NEIGHB1");
    ASSERT_EQ(insETelem(&et), 0);

    ERRINFO e{};
    EXPECT_EQ(rperrGetCommandError(800, &e), RPDSQL_NO_ROW);
    // The partner's refusal shows on the send job without an FK row of its own.
    ASSERT_EQ(rperrSetStationError("NEIGHB1", 123004, 0), 0);
    ASSERT_EQ(rperrGetCommandError(800, &e), 0);
    EXPECT_EQ(e.ERR, 123004);
    EXPECT_STREQ(e.ERRMSG, "Invalid password.");
    // A station error older than the command does not belong to it.
    FSelem fs{};
    ASSERT_EQ(getFSelemBySid("NEIGHB1", &fs), 0);
    std::strcpy(fs.DTCREATED, "2024/02/01 10:00:00");
    ASSERT_EQ(delFSelem("NEIGHB1"), 0);
    ASSERT_EQ(insFSelem(&fs), 0);
    EXPECT_EQ(rperrGetCommandError(800, &e), RPDSQL_NO_ROW);
  });
}

TEST_F(ErrRecTest, ConnectedFlag) {
  in_child([] {
    open_db();
    EXPECT_EQ(rperr_is_connected(), 0);
    rperr_set_connected();
    EXPECT_EQ(rperr_is_connected(), 1);
    EXPECT_EQ(rperrSetStationError("PARTNER", 124009, 0), 0);
  });
}

}  // namespace
