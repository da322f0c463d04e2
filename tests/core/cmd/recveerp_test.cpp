// RECV and EERP: syntax, the owner check, delete requests (with the pending
// case), hold, release and priority of deliveries and end-to-end responses.
#include "core/cmd/recveerp.h"

#include <string>

#include "send_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::sendtest;

// A delivery 6000 of the incoming file 5000 to user uid, and the end-to-end
// response 8000 that confirms the file.
void add_delivery(const std::string &uid) {
  // Delivery 6000 and response 8000 both carry CNIE 5000, which ties them to the file. The QS row
  // gets no user id, so uid in the delivery is what decides the owner check for EERP as well as
  // for RECV.
  add_kt(5000, "IE", "pn");
  add_kt(6000, "IZ", "qn");
  IZelem iz{};
  iz.CN = 6000;
  iz.CNIE = 5000;
  // The row starts zeroed, so copying at most size minus one characters leaves a terminator even
  // for a long uid.
  std::strncpy(iz.UID, uid.c_str(), sizeof iz.UID - 1);
  std::strcpy(iz.CID, " ");
  ASSERT_EQ(insIZelem(&iz), 0);
  add_kt(8000, "QS", "qn");
  QSelem qs{};
  qs.CN = 8000;
  qs.CNIE = 5000;
  std::strcpy(qs.SIDORIG, "LOCAL1");
  std::strcpy(qs.SIDDEST, "PART1");
  std::strcpy(qs.VDSN, "IN.DAT");
  ASSERT_EQ(insQSelem(&qs), 0);
}

class RecvEerp : public SendTest {};

TEST_F(RecvEerp, SyntaxAndTheCommandsType) {
  // Privilege A passes the owner check although the delivery belongs to someone else, so the
  // refusals below come from the syntax or the number.
  as_user("A", [] {
    add_delivery("someone");
    Reply r;
    EXPECT_EQ(run("RECV CMDID=6000", r), 99);
    EXPECT_EQ(r.text(),
              "Invalid command: an option /DELETE, /HOLD, /INCREASE, /LOWER or /RELEASE and CMDID=number are required.");
    EXPECT_EQ(run("RECV /D", r), 99);
    EXPECT_EQ(r.text().rfind("Invalid command:", 0), 0u);
    EXPECT_EQ(run("RECV /X CMDID=6000", r), 99);
    EXPECT_EQ(run("EERP /D", r), 99);
    EXPECT_EQ(run("RECV /D CMDID=0", r), 99);
    EXPECT_EQ(r.text(), "Command RECV: invalid CMDID 0.\nCMDID takes the number of an existing command of the kind this command works on.");
    // 9000 exists but is a send command, and EERP gives it the same reply as RECV gives the number
    // 0.
    add_kt(9000, "SE", "qn");
    EXPECT_EQ(run("EERP /D CMDID=9000", r), 99);  // not an end-to-end response
    EXPECT_EQ(r.text(), "Command EERP: invalid CMDID 9000.\nCMDID takes the number of an existing command of the kind this command works on.");
    EXPECT_EQ(count_rows("EC"), 0);
  });
}

TEST_F(RecvEerp, DeletingADeliveryAsksForItsIncomingFileToo) {
  as_user("U", [] {
    add_delivery(current_user());
    Reply r;
    ASSERT_EQ(run("RECV /DELETE CMDID=6000", r), 0) << r.text();
    EXPECT_EQ(r.text(), "Command executed: RECV /DELETE");
    EXPECT_EQ(zyncmd_last_cn, 6000);
    // A delete request is an EC row found by the number of the command to end. Deleting 6000
    // writes two, for the delivery and for file 5000; the repeated command adds none and returns
    // 12 instead of 99.
    ECelem ec{};
    EXPECT_EQ(getECelemByCncmd(6000, &ec), 0);
    EXPECT_EQ(getECelemByCncmd(5000, &ec), 0);
    EXPECT_EQ(count_rows("EC"), 2);
    EXPECT_EQ(run("RECV /DELETE CMDID=6000", r), 12);
    EXPECT_EQ(r.text(), "An end or delete request for command 6000 is pending already.");
    EXPECT_EQ(count_rows("EC"), 2);
  });
}

TEST_F(RecvEerp, DeletingAResponseTwiceRepliesExecutedBothTimes) {
  as_user("U", [] {
    add_delivery(current_user());
    Reply r;
    ASSERT_EQ(run("EERP /D CMDID=8000", r), 0) << r.text();
    EXPECT_EQ(r.text(), "Command executed: EERP /DELETE");
    EXPECT_EQ(count_rows("EC"), 1);
    // Unlike RECV, the repeat has the same text as a success, so the return code 12 is what tells
    // a caller that nothing was added.
    EXPECT_EQ(run("EERP /D CMDID=8000", r), 12);
    EXPECT_EQ(r.text(), "Command executed: EERP /DELETE");
    EXPECT_EQ(count_rows("EC"), 1);
  });
}

TEST_F(RecvEerp, HoldReleaseAndPriority) {
  as_user("U", [] {
    add_delivery(current_user());
    Reply r;
    ASSERT_EQ(run("RECV /H CMDID=6000", r), 0) << r.text();
    EXPECT_STREQ(kt_of(6000).STATUS, "hn");
    ASSERT_EQ(run("RECV /R CMDID=6000", r), 0) << r.text();
    EXPECT_STREQ(kt_of(6000).STATUS, "qn");
    // A lower priority is a higher number: /L takes the delivery from 98 to 100.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET PRIORITY = 98 WHERE CN = 6000"), 0);
    ASSERT_EQ(run("RECV /L CMDID=6000", r), 0) << r.text();
    EXPECT_EQ(kt_of(6000).PRIORITY, 100);
    ASSERT_EQ(run("EERP /I CMDID=8000", r), 0) << r.text();
    EXPECT_EQ(kt_of(8000).PRIORITY, 45);
    ASSERT_EQ(run("EERP /H CMDID=8000", r), 0) << r.text();
    EXPECT_STREQ(kt_of(8000).STATUS, "hn");
    // The state is forced by SQL to reach one in which /H is refused.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'en' WHERE CN = 6000"), 0);
    EXPECT_EQ(run("RECV /H CMDID=6000", r), 99);
    EXPECT_EQ(r.text(), "Command RECV: the command cannot be changed in its state (index 4).");
    EXPECT_EQ(run("RECV /L CMDID=6001", r), 99);  // no delivery of this user
  });
}

struct Owner {
  const char *name;
  const char *priv;
  bool own;      // the delivery was made to the current user
  bool allowed;
};

class RecvEerpOwner : public SendTest, public ::testing::WithParamInterface<Owner> {};

TEST_P(RecvEerpOwner, OnlyTheOwnersCommandsUnlessAdministratorOrOperator) {
  const Owner c = GetParam();
  in_db([c] {
    set_user(c.priv);
    add_delivery(c.own ? current_user() : "someone");
    Reply r;
    // The holds run before the deletes, so the deletes meet commands in status "hn"; the delivery
    // then ends as "pn".
    for (const char *cmd : {"RECV /H CMDID=6000", "EERP /H CMDID=8000", "RECV /D CMDID=6000", "EERP /D CMDID=8000"}) {
      const int rc = run(cmd, r);
      if (c.allowed) {
        EXPECT_EQ(rc, 0) << cmd << ": " << r.text();
      } else {
        EXPECT_EQ(rc, 99) << cmd;
        // RECV and EERP both have four letters, so the prefix is the command word of the reply.
        const std::string word = std::string(cmd).substr(0, 4);
        EXPECT_EQ(r.text(), "Command " + word + ": user " + current_user() + " has not the privilege for CMDID.");
      }
    }
    // RECV /D asks for 6000 and 5000 and EERP /D for 8000, which makes three rows; a refused user
    // leaves none.
    EXPECT_EQ(count_rows("EC"), c.allowed ? 3 : 0);
    EXPECT_STREQ(kt_of(6000).STATUS, c.allowed ? "pn" : "qn");
  });
}

// The two U rows differ in ownership alone, while O and A are tried on a delivery made to someone
// else, where the privilege has to carry the command.
INSTANTIATE_TEST_SUITE_P(Cases, RecvEerpOwner,
                         ::testing::Values(Owner{"UserOwnDelivery", "U", true, true},
                                           Owner{"UserOthersDelivery", "U", false, false},
                                           Owner{"OperatorOthersDelivery", "O", false, true},
                                           Owner{"AdministratorOthersDelivery", "A", false, true}),
                         zyn::test::NamedCase());

}  // namespace
