// RECEIVER /D: withdrawing one recipient of a send request, with the
// option, keyword and access rules and the first-recipient rule.
#include "core/cmd/receiver.h"

#include <string>

#include "tests/core/cmd/cmd_fixture.h"
#include "tests/core/cmd/cmd_reply.h"
#include "tests/support/table_rows.h"

namespace {

using namespace zyn::cmdtest;

// A send request cn of the current user in status with recipients (SID, UID
// pairs, in insertion order), and cntsk send jobs.
void request(int32_t cn, const char *status, std::initializer_list<std::pair<const char *, const char *>> rcpts,
             int32_t cntsk = 0) {
  // The status goes to the command row of the request alone; each recipient row below starts as
  // "qn" whatever status is passed. A request made with "hn" is therefore held while its
  // recipients still read "qn".
  add_kt(cn, "SE", status);
  SEelem se = zyn::test::se_row(cn, current_user(), "LOCAL1", "D", "", 0);
  // Sets the counter of send jobs without inserting one, so a caller that passes 1 adds the SK row
  // itself, as the setup of request 510 does.
  se.CNTSK = cntsk;
  ASSERT_EQ(insSEelem(&se), 0);
  for (const auto &[sid, uid] : rcpts) {
    ETelem et = zyn::test::et_row(uid, sid, cn, 0, 0, "qn");
    ASSERT_EQ(insETelem(&et), 0);
  }
}

// The DECLARE also delivers the first row, so its return code tells whether the recipient exists:
// 0 gives the status, anything else, an SQL error included, gives "none".
std::string status_of(int32_t cnse, const char *sid) {
  ETelem et{};
  char st[3] = "";
  const int rc = zyn::sql::exec("DECLARE ets CURSOR FOR SELECT STATUSET FROM ET WHERE CNSE = ? AND SIDDEST = ?",
                              zyn::sql::in(cnse, std::string(sid)), zyn::sql::out(st));
  (void)zyn::sql::exec("CLOSE ets");
  (void)et;
  return rc == 0 ? st : "none";
}

class Receiver : public CmdTest {};

TEST_F(Receiver, TableOfRefusals) {
  struct Case {
    const char *name;
    const char *text;
    const char *reply;
  };
  // Request 500 has the recipients AAA and BBB in this order. SID=BBB therefore names an existing
  // row and is still refused, because it is not the first one, and UID=bob fails against the blank
  // UID stored for AAA.
  const Case cases[] = {
      {"no option", "RECEIVER DELETE CMDID=500 SID=AAA", "an option such as /DELETE is required"},
      {"other option", "RECEIVER /HOLD CMDID=500 SID=AAA", "invalid option /HOLD"},
      {"no CMDID", "RECEIVER /D SID=AAA", "parameter CMDID is missing"},
      {"CMDID 0", "RECEIVER /D CMDID=0 SID=AAA", "invalid CMDID 0"},
      {"CMDID no number", "RECEIVER /D CMDID=X12 SID=AAA", "invalid CMDID X12"},
      {"no SID", "RECEIVER /D CMDID=500", "parameter SID is missing"},
      {"no request", "RECEIVER /D CMDID=999 SID=AAA", "no such recipient"},
      {"later row matches", "RECEIVER /D CMDID=500 SID=BBB", "no such recipient"},
      {"other user", "RECEIVER /D CMDID=500 SID=AAA UID=bob", "no such recipient"},
      {"send job made", "RECEIVER /D CMDID=510 SID=AAA", "send job of this request has been made"},
  };
  as_user("U", [] {
    request(500, "qn", {{"AAA", " "}, {"BBB", " "}});
    request(510, "pn", {{"AAA", " "}}, 1);
    // 510 differs from 500 by its send job: command 511 is an SK row that refers to 510, with a
    // command row of its own.
    SKelem sk = zyn::test::sk_row(511, 510, "", "AAA", "", "");
    std::strcpy(sk.CODE, "A");
    ASSERT_EQ(insSKelem(&sk), 0);
    add_kt(511, "SK", "qn");
  });
  // The cases share the rows written above, so a refusal that changed a status would also show in
  // the cases after it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    in_child([&] {
      open_db();
      const Ran r = run(c.text);
      EXPECT_EQ(r.rc, 99) << r.text;
      EXPECT_NE(r.text.find(c.reply), std::string::npos) << r.text;
      EXPECT_EQ(status_of(500, "AAA"), "qn");
      EXPECT_EQ(status_of(500, "BBB"), "qn");
    });
  }
}

TEST_F(Receiver, FirstRecipientIsMarkedDeleted) {
  as_user("U", [] {
    // A request in status "hn" accepts the withdrawal as well; AAA turns to "dn" and BBB keeps
    // "qn".
    request(600, "hn", {{"AAA", " "}, {"BBB", " "}});
    const Ran r = run("RECEIVER /DELETE CMDID=600 SID=AAA");
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(r.text, "Command executed: RECEIVER /DELETE CMDID=600 SID=AAA");
    EXPECT_EQ(zyncmd_last_cn, 600);
    EXPECT_EQ(status_of(600, "AAA"), "dn");
    EXPECT_EQ(status_of(600, "BBB"), "qn");
    char by[2] = "";
    char who[21] = "";
    ASSERT_EQ(zyn::sql::exec("DECLARE etd CURSOR FOR SELECT DELETEDBY, XIDDELETED FROM ET WHERE SIDDEST = 'AAA'",
                           zyn::sql::in(), zyn::sql::out(by, who)),
              0);
    (void)zyn::sql::exec("CLOSE etd");
    EXPECT_STREQ(by, "U");
    EXPECT_EQ(std::string(who), current_user());
  });
}

TEST_F(Receiver, AnotherUsersRequestNeedsA) {
  as_user("O", [] {
    request(700, "qn", {{"AAA", " "}});
    // request() enters the current user as the sender, so the row is changed afterwards to belong
    // to somebody else.
    ASSERT_EQ(rpdsql("UPDATE SE SET UIDSENDER = 'someone' WHERE CN = 700", nullptr), 0);
    Ran r = run("RECEIVER /D CMDID=700 SID=AAA");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("has not the privilege for CMDID"), std::string::npos) << r.text;
    // The same command is repeated with privilege A, so the privilege is the one difference
    // between refusal and success.
    set_user("A");
    r = run("RECEIVER /D CMDID=700 SID=AAA");
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(status_of(700, "AAA"), "dn");
  });
}

}  // namespace
