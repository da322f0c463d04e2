// Call interface: the end-to-end responses owed for received files (the
// summary of one, the walk over all, release and delete through the EERP
// command with its owner check and the reply's bound) and the transfer
// history (the walk with and without a user, removal with its owner check).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmd/zyncal.h"
#include "send_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::sendtest;

// A response cn for incoming file cnie, with a command row of state status
// (none when status is null).
void add_response(int32_t cn, int32_t cnie, const char *status) {
  // The command row carries the same number as the response, which is how the two belong together.
  // It is left out to make a response whose command is gone.
  if (status != nullptr) add_kt(cn, "QS", status);
  QSelem qs{};
  qs.CN = cn;
  qs.CNIE = cnie;
  std::strcpy(qs.SIDORIG, "LOCAL1");
  std::strcpy(qs.SIDDEST, "PART1");
  std::strcpy(qs.VDSN, "IN.DAT");
  ASSERT_EQ(insQSelem(&qs), 0) << cn;
}

// A delivery cn of incoming file cnie to user uid.
void add_delivery(int32_t cn, int32_t cnie, const std::string &uid) {
  IZelem iz{};
  iz.CN = cn;
  iz.CNIE = cnie;
  // The record starts zeroed and the copy stops one byte short of the field, so a long user name
  // is cut but stays terminated.
  std::strncpy(iz.UID, uid.c_str(), sizeof iz.UID - 1);
  std::strcpy(iz.CID, " ");
  ASSERT_EQ(insIZelem(&iz), 0) << cn;
}

// A history row cn of user uid for send job cnsk.
void add_history(int32_t cn, int32_t cnsk, const std::string &uid, const char *status = "en") {
  // The fixed values differ from field to field, so a look-up that mixes up two fields shows in
  // the tests. The dates are also a day later than the 2024/03/01 of the command rows, which tells
  // the two sources apart.
  SSelem ss{};
  ss.CN = cn;
  ss.CNSK = cnsk;
  std::strncpy(ss.UID, uid.c_str(), sizeof ss.UID - 1);
  std::strcpy(ss.DIRECTION, "R");
  std::strcpy(ss.LABEL, "LBL");
  std::strcpy(ss.VDSN, "HIST.DAT");
  std::strcpy(ss.DSN, "/data/hist.dat");
  std::strcpy(ss.SIDDEST, "LOCAL1");
  std::strcpy(ss.SIDORIG, "PART1");
  std::strcpy(ss.DTCREAT, "2024/03/02 08:00:00");
  std::strcpy(ss.DTEND, "2024/03/02 09:30:00");
  ss.BYTES = 12345;
  ss.ZYNSIZE = 13;
  ss.SENDATT = 2;
  std::strcpy(ss.FORMAT, "V");
  std::strncpy(ss.STATUS, status, sizeof ss.STATUS - 1);
  std::strcpy(ss.DELREASON, "done");
  std::strcpy(ss.ACTION, "RCV");
  ss.ERRORCODE = 7;
  ASSERT_EQ(insSSelem(&ss), 0) << cn;
}

class CalEerp : public SendTest {};

// One arrangement of rows around file number 5000 and what zynGetQsInfo must make of it. The
// expected qsid tells where the answer came from: 8000 is the response, 9000 the history row, 0
// neither.
struct QsCase {
  const char *name;
  const char *qs_status;  // state of the response's command; null: a response without command row
  bool response;          // a QS row for incoming file 5000
  bool history;           // an SS row for send job 5000
  int rc;
  const char *status;
  int32_t qsid;
  const char *created, *schedule, *done;
};

class CalEerpQsInfo : public SendTest, public ::testing::WithParamInterface<QsCase> {};

TEST_P(CalEerpQsInfo, TheResponseOfAReceivedFileOrItsHistoryRow) {
  const QsCase c = GetParam();
  as_user("A", [c] {
    if (c.response) add_response(8000, 5000, c.qs_status);
    add_response(8100, 5100, "qn");  // another file's response is passed over
    // The history row belongs to another user and is found by its send job number, 5000, the same
    // number the response holds as its incoming file.
    if (c.history) add_history(9000, 5000, "someone", "ec");
    ZynCalQsInfo info{};
    // The record is compared even when the return code is not 0, since the look-up may fill part
    // of it and still report that there is no row.
    EXPECT_EQ(zynGetQsInfo(5000, &info), c.rc);
    EXPECT_STREQ(info.s_status, c.status);
    EXPECT_EQ(info.i_qsid, c.qsid);
    EXPECT_STREQ(info.dt_created, c.created);
    EXPECT_STREQ(info.dt_schedule, c.schedule);
    EXPECT_STREQ(info.dt_done, c.done);
  });
}

// The cases fix an order of preference: a response with its command wins over history, and history
// wins over a response without one. If only the bare response is left, its number comes back with
// state "dd" and empty times, yet the return code is RPDSQL_NO_ROW. A history row supplies
// creation and end but no schedule time.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalEerpQsInfo,
    ::testing::Values(
        QsCase{"ResponseWithItsCommand", "hn", true, true, 0, "hn", 8000, "2024/03/01 10:00:00", "2024/03/01 10:00:00", ""},
        QsCase{"HistoryRowWhenTheResponseIsGone", nullptr, false, true, 0, "ec", 9000, "2024/03/02 08:00:00", "",
               "2024/03/02 09:30:00"},
        QsCase{"HistoryRowWhenTheResponseHasNoCommand", nullptr, true, true, 0, "ec", 9000, "2024/03/02 08:00:00", "",
               "2024/03/02 09:30:00"},
        QsCase{"ResponseWithoutCommandAndNoHistory", nullptr, true, false, RPDSQL_NO_ROW, "dd", 8000, "", "", ""},
        QsCase{"Neither", nullptr, false, false, RPDSQL_NO_ROW, "", 0, "", "", ""}),
    zyn::test::NamedCase());

TEST_F(CalEerp, TheNextResponseWithOrWithoutItsCommand) {
  as_user("A", [] {
    add_response(8000, 5000, "hn");
    add_response(8100, 5100, nullptr);
    ZynCalQsInfo info{};
    std::strcpy(info.dt_created, "kept");
    // The walk starts at 0 and goes on with the number last received, giving the next higher one:
    // 0 leads to 8000, 8000 to 8100, and 8100 to the end code 90.
    ASSERT_EQ(zynGetNextQsInfo(0, &info), 0);
    EXPECT_EQ(info.i_qsid, 8000);
    EXPECT_STREQ(info.s_status, "hn");
    EXPECT_STREQ(info.dt_created, "kept");  // the times stay as the caller left them
    ASSERT_EQ(zynGetNextQsInfo(info.i_qsid, &info), 0);
    EXPECT_EQ(info.i_qsid, 8100);
    // A response without a command row is not skipped in the walk; it is reported with state "dd".
    EXPECT_STREQ(info.s_status, "dd");
    EXPECT_EQ(zynGetNextQsInfo(info.i_qsid, &info), 90);
    EXPECT_EQ(zynGetNextQsInfo(0, nullptr), ZYNCAL_PARAMETER_CHECK);
  });
}

TEST_F(CalEerp, ReleaseAndDeleteRunTheResponseCommand) {
  as_user("U", [] {
    add_kt(5000, "IE", "pn");
    // This delivery of file 5000 to the current user makes response 8000, which answers the same
    // file, the user's own. Without it the owner check would refuse both commands.
    add_delivery(6000, 5000, current_user());
    add_response(8000, 5000, "hn");
    char reply[1024];
    std::memset(reply, 'z', sizeof reply);
    ASSERT_EQ(zynQsRelease(8000, reply), 0) << reply;
    EXPECT_STREQ(reply, "Command executed: eerp/r cmdid=8000");
    // The release moves the command from "hn" to "qn"; the delete that follows therefore works on
    // a released response.
    EXPECT_STREQ(kt_of(8000).STATUS, "qn");
    ASSERT_EQ(zynQsDelete(8000, reply), 0) << reply;
    EXPECT_STREQ(reply, "Command executed: EERP /DELETE");
    ECelem ec{};
    EXPECT_EQ(getECelemByCncmd(8000, &ec), 0);  // the deletion is requested
    // The response number is a known one, so the refusal is due to the missing reply buffer alone.
    EXPECT_EQ(zynQsRelease(8000, nullptr), ZYNCAL_PARAMETER_CHECK);
  });
}

TEST_F(CalEerp, AUserCannotReleaseOrDeleteAnotherUsersResponse) {
  as_user("U", [] {
    add_kt(5000, "IE", "pn");
    // The sole difference from the rows of the test before is the receiver of the delivery, so the
    // refusal must come from the owner check.
    add_delivery(6000, 5000, "someone");
    add_response(8000, 5000, "hn");
    char reply[1024] = "";
    EXPECT_EQ(zynQsRelease(8000, reply), 99);
    EXPECT_EQ(std::string(reply), "Command EERP: user " + current_user() + " has not the privilege for CMDID.");
    EXPECT_EQ(zynQsDelete(8000, reply), 99);
    // The reply alone would not prove that nothing happened: the state must still be "hn" and no
    // deletion request may have been stored in EC.
    EXPECT_STREQ(kt_of(8000).STATUS, "hn");
    EXPECT_EQ(count_rows("EC"), 0);
  });
}

// A catalogue of group UTILS whose reply of an executed command is longer
// than the reply buffer.
class CalEerpLongReply : public SendTest {
 protected:
  // Works on a copy of the shipped catalogues, so the source tree stays untouched. The base SetUp
  // has to run first, because it provides the temporary directory and the environment lines that
  // are changed here.
  void SetUp() override {
    SendTest::SetUp();
    const std::string dir = tmp_.file("msg");
    std::filesystem::create_directory(dir);
    const std::filesystem::path shipped = std::string(ZYN_SOURCE_DIR) + "/data/msg";
    for (const auto &f : std::filesystem::directory_iterator(shipped))
      std::filesystem::copy_file(f.path(), dir + "/" + f.path().filename().string());
    std::ifstream in(shipped / "rmEUTILS.msg");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    const std::string old = "Command executed: \\VAR(CMD)";
    const size_t at = s.find(old);
    // If the shipped wording changes, the test stops here instead of running on with a reply of
    // normal length.
    ASSERT_NE(at, std::string::npos);
    std::string words;  // pieces of text shorter than the catalogue's longest token
    // One run is 40 times 11, or 440 characters. Three runs make 1320, which exceeds the 1023 a
    // reply can hold even before the command texts are put in.
    for (int i = 0; i < 40; ++i) words += "Long reply ";
    s.replace(at, old.size(), words + "\\VAR(CMD) " + words + "\\VAR(CMD) " + words + "\\VAR(CMD)");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before a command can read it.
    std::ofstream(dir + "/rmEUTILS.msg", std::ios::trunc) << s;
    std::string lines = env_lines();  // the shipped catalogues replaced by these
    const std::string key = "SYSTEM = '" + shipped.string() + "'";
    const size_t k = lines.find(key);
    // The replacement relies on the exact spelling of the SYSTEM line in env_lines. Were it not
    // found, the shipped catalogue would stay in use and the cut would not be tested.
    ASSERT_NE(k, std::string::npos);
    lines.replace(k, key.size(), "SYSTEM = '" + dir + "'");
    write_env(lines);
  }
};

TEST_F(CalEerpLongReply, AReplyIsCutTo1023CharactersAndTerminated) {
  as_user("A", [] {
    add_kt(5000, "IE", "pn");
    // No delivery row is written: user "A" may release and delete the response without being its
    // receiver.
    add_response(8000, 5000, "hn");
    // One byte more than the 1024 the interface may fill. The 'z' in it shows whether a call wrote
    // too far.
    char reply[1025];
    std::memset(reply, 'z', sizeof reply);
    ASSERT_EQ(zynQsRelease(8000, reply), 0);
    EXPECT_EQ(std::strlen(reply), 1023u);
    EXPECT_EQ(reply[1023], '\0');
    EXPECT_EQ(reply[1024], 'z');  // nothing beyond the caller's 1024 bytes
    EXPECT_EQ(std::string(reply, 11), "Long reply ");
    EXPECT_STREQ(kt_of(8000).STATUS, "qn");
    // Filled afresh, so that the text and NUL of the release cannot pass for those of the delete.
    std::memset(reply, 'z', sizeof reply);
    ASSERT_EQ(zynQsDelete(8000, reply), 0);
    EXPECT_EQ(std::strlen(reply), 1023u);
    EXPECT_EQ(reply[1024], 'z');
  });
}

TEST_F(CalEerp, TheHistoryOfOneUserOrOfAll) {
  as_user("U", [] {
    ZynCalStatisticEntry e{};
    EXPECT_EQ(zynGetNextSS(0, nullptr, &e), ZYNCAL_END_FETCH);  // an empty history
    // The rows go in out of order, so the ascending walk below cannot be just the order of
    // insertion.
    add_history(9100, 5100, "bob");
    add_history(9000, 5000, "alice");
    add_history(9200, 5200, "alice");
    // A start number of 0 begins a new walk and fixes its user. The calls that continue from e.cn
    // keep that choice: with a null user the walk still passes over bob's 9100 and goes from 9000
    // to 9200.
    ASSERT_EQ(zynGetNextSS(0, "alice", &e), 0);
    EXPECT_EQ(e.cn, 9000);
    EXPECT_EQ(e.cnsk, 5000);
    EXPECT_STREQ(e.uid, "alice");
    EXPECT_STREQ(e.direction, "R");
    EXPECT_STREQ(e.label, "LBL");
    EXPECT_STREQ(e.vdsn, "HIST.DAT");
    EXPECT_STREQ(e.dsn, "/data/hist.dat");
    EXPECT_STREQ(e.siddest, "LOCAL1");
    EXPECT_STREQ(e.sidorig, "PART1");
    EXPECT_STREQ(e.dtcreat, "2024/03/02 08:00:00");
    EXPECT_STREQ(e.dtend, "2024/03/02 09:30:00");
    EXPECT_EQ(e.bytes, 12345);
    EXPECT_EQ(e.zynsize, 13);
    EXPECT_EQ(e.sendatt, 2);
    EXPECT_STREQ(e.format, "V");
    EXPECT_STREQ(e.status, "en");
    EXPECT_STREQ(e.delreason, "done");
    EXPECT_STREQ(e.action, "RCV");
    EXPECT_EQ(e.errorcode, 7);
    ASSERT_EQ(zynGetNextSS(e.cn, nullptr, &e), 0);  // the user takes effect at a build only
    EXPECT_EQ(e.cn, 9200);
    EXPECT_EQ(zynGetNextSS(e.cn, nullptr, &e), ZYNCAL_END_FETCH);

    std::vector<int32_t> all;
    // Starting again at 0 with a null user drops the earlier choice of "alice", and bob's entry
    // appears in its place by number.
    for (int rc = zynGetNextSS(0, nullptr, &e); rc == 0; rc = zynGetNextSS(e.cn, nullptr, &e)) all.push_back(e.cn);
    EXPECT_EQ(all, (std::vector<int32_t>{9000, 9100, 9200}));
    EXPECT_EQ(zynGetNextSS(0, "nobody", &e), ZYNCAL_END_FETCH);
    // A user name of 21 characters is refused as a bad parameter, not cut and searched for.
    EXPECT_EQ(zynGetNextSS(0, std::string(21, 'u').c_str(), &e), ZYNCAL_PARAMETER_CHECK);
  });
}

// One caller and one entry: priv is the privilege letter the call runs under, own tells whether
// entry 9000 is the caller's, and rc is the expected result.
struct RemoveCase {
  const char *name;
  const char *priv;
  bool own;
  int rc;
};

class CalEerpRemove : public SendTest, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(CalEerpRemove, OnlyOwnHistoryEntriesUnlessAdministratorOrOperator) {
  const RemoveCase c = GetParam();
  as_user(c.priv, [c] {
    add_history(9000, 5000, c.own ? current_user() : "someone");
    // A second entry that must survive in each case; it would show a removal that takes more than
    // the number asked for.
    add_history(9100, 5100, "someone");
    EXPECT_EQ(zynRemoveSsEntry(9000), c.rc);
    SSelem ss{};
    // A refused removal must leave the entry readable. The count then gives 2, against 1 after a
    // successful one, when 9100 is left alone.
    EXPECT_EQ(getSSelemByCn(9000, &ss), c.rc == 0 ? RPDSQL_NO_ROW : 0);
    EXPECT_EQ(count_rows("SS"), c.rc == 0 ? 1 : 2);
  });
}

// The owner matters for "U" only: that user removes an own entry but not another's, while "O" and
// "A" remove entries of other users.
INSTANTIATE_TEST_SUITE_P(Cases, CalEerpRemove,
                         ::testing::Values(RemoveCase{"UserOwnEntry", "U", true, 0},
                                           RemoveCase{"UserOthersEntry", "U", false, ZYNCAL_NOT_PRIVILEGED},
                                           RemoveCase{"OperatorOthersEntry", "O", false, 0},
                                           RemoveCase{"AdministratorOthersEntry", "A", false, 0}),
                         zyn::test::NamedCase());

}  // namespace
