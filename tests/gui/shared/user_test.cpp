// The user record: defaults and setter limits, the user rules the call
// interface answers through the build's version adapter on a real database
// (a duplicate, deleting or demoting oneself), a name with umlauts, the walk
// over all users, and IsUserAuthorized by the effective account whatever
// the login variables say.
#include "gui/shared/user.h"

#include <cstdlib>
#include <vector>

#include "tests/gui/shared/db_fixture.h"
#include "tests/support/case_name.h"

namespace zyn::gui {
namespace {

using zyn::cmdtest::current_user;
using zyn::gui::test::GuiDbTest;

constexpr const char* kUmlauts = "J\xC3\xBCrgen M\xC3\xB6\xC3\x9Fner";

TEST(CUser, NewRecordIsAnEnglishUser) {
  CUser user;
  EXPECT_EQ(user.GetPrivUsr(), "U");
  EXPECT_EQ(user.GetLanguage(), "E");
  EXPECT_EQ(user.GetUID(), "");
  EXPECT_EQ(user.GetNameUsr(), "");
  EXPECT_EQ(user.GetPassword(), "");
}

struct LimitCase {
  const char* name;
  int (CUser::*set)(const std::string&);
  std::string (CUser::*get)() const;
  size_t max;
};

class CUserLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CUserLimit, LongestValueFitsAndOneMoreIsRefused) {
  const LimitCase& c = GetParam();
  CUser user;
  const std::string longest(c.max, 'a');
  EXPECT_EQ((user.*c.set)(longest), 0);
  EXPECT_EQ((user.*c.set)(longest + "b"), 110);
  EXPECT_EQ((user.*c.get)(), longest);  // the old value stays
}

INSTANTIATE_TEST_SUITE_P(Fields, CUserLimit,
                         ::testing::Values(LimitCase{"UID", &CUser::SetUID, &CUser::GetUID, 20},
                                           LimitCase{"NAMEUSR", &CUser::SetNameUsr, &CUser::GetNameUsr, 30},
                                           LimitCase{"PASSWORD", &CUser::SetPassword, &CUser::GetPassword, 16},
                                           LimitCase{"USERSID", &CUser::SetUserSID, &CUser::GetUserSID, 20},
                                           LimitCase{"PRIVUSR", &CUser::SetPrivUsr, &CUser::GetPrivUsr, 1}),
                         zyn::test::NamedCase());

TEST(CUser, EffectiveUserNameIgnoresTheLoginVariables) {
  ::setenv("USER", "somebody-else", 1);
  ::setenv("LOGNAME", "somebody-else", 1);
  EXPECT_EQ(EffectiveUserName(), current_user());
  EXPECT_NE(EffectiveUserName(), "somebody-else");
}

class CUserDb : public GuiDbTest {
 protected:
  void SetUp() override {
    GuiDbTest::SetUp();
    if (HasFatalFailure()) return;
    as_user("A", [] {});
  }
};

struct RuleCase {
  const char* name;
  int mode;        // 1 change, 2 delete, 3 create
  bool self;       // the record names the caller
  const char* priv;
  int expected;
};

class CUserRules : public CUserDb, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(CUserRules, CallInterfaceAnswersTheRule) {
  const RuleCase c = GetParam();
  with_adapter([&] {
    CUser existing;
    ASSERT_EQ(existing.SetUID("ops1"), 0);
    ASSERT_EQ(existing.SetPrivUsr("O"), 0);
    ASSERT_EQ(existing.CreateUserDB(), 0);

    CUser user;
    ASSERT_EQ(user.SetUID(c.self ? current_user() : "ops1"), 0);
    ASSERT_EQ(user.SetPrivUsr(c.priv), 0);
    const int rc = c.mode == 3 ? user.CreateUserDB() : c.mode == 1 ? user.UpdateUserDB() : user.DeleteUserDB();
    EXPECT_EQ(rc, c.expected);
    if (c.expected != 0) {
      const int last = ErrorList().GetCount() - 1;
      EXPECT_EQ(ErrorList().GetExplanation(last), "m_pzynUser");
      EXPECT_EQ(ErrorList().GetCode(last), c.expected);
    }
  });
  in_db([&] {
    BTelem bt{};
    ASSERT_EQ(getBTelemByUid(current_user().c_str(), &bt), 0);
    EXPECT_STREQ(bt.PRIVUSR, "A");  // the caller stays as he was
  });
}

INSTANTIATE_TEST_SUITE_P(Rules, CUserRules,
                         ::testing::Values(RuleCase{"duplicate", 3, false, "U", 23},
                                           RuleCase{"delete oneself", 2, true, "A", 22},
                                           RuleCase{"demote oneself", 1, true, "O", 21},
                                           RuleCase{"change another", 1, false, "U", 0}),
                         zyn::test::NamedCase());

TEST_F(CUserDb, NameWithUmlautsAndWalkOverAllUsers) {
  with_adapter([] {
    for (const char* uid : {"bob", "alice"}) {
      CUser user;
      ASSERT_EQ(user.SetUID(uid), 0);
      ASSERT_EQ(user.SetNameUsr(kUmlauts), 0);
      ASSERT_EQ(user.SetLanguage("D"), 0);
      ASSERT_EQ(user.SetPassword("pw-1"), 0);
      ASSERT_EQ(user.CreateUserDB(), 0) << uid;
    }
    std::vector<std::string> walked;
    CUser cursor;
    std::string next;
    while (cursor.GetNextUser(&next) == 0) {
      walked.push_back(next);
      ASSERT_EQ(cursor.SetUID(next), 0);
      ASSERT_EQ(cursor.GetUserDB(), 0);
    }
    std::vector<std::string> expected = {"alice", "bob", current_user()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);

    CUser bob;
    ASSERT_EQ(bob.SetUID("bob"), 0);
    ASSERT_EQ(bob.GetUserDB(), 0);
    EXPECT_EQ(bob.GetNameUsr(), kUmlauts);
    EXPECT_EQ(bob.GetLanguage(), "D");
    EXPECT_EQ(bob.GetPassword(), "pw-1");  // the caller is an administrator
  });
}

TEST_F(CUserDb, StationTheInterfaceCannotHoldIsRefusedBeforeTheCall) {
  with_adapter([] {
    CUser user;
    ASSERT_EQ(user.SetUID("carol"), 0);
    ASSERT_EQ(user.SetUserSID(std::string(17, 'S')), 0);  // the record holds 20
    EXPECT_EQ(user.CreateUserDB(), -5);
    const int last = ErrorList().GetCount() - 1;
    EXPECT_EQ(ErrorList().GetFunction(last), "CUser::CreateUserDB");
    EXPECT_EQ(ErrorList().GetCode(last), -5);
  });
  in_db([] {
    BTelem bt{};
    EXPECT_NE(getBTelemByUid("carol", &bt), 0);
  });
}

TEST_F(CUserDb, AuthorisationTakesTheEffectiveAccount) {
  in_db([] {
    BTelem bt{};
    std::strcpy(bt.UID, "somebody-else");
    std::strcpy(bt.PRIVUSR, "A");
    std::strcpy(bt.LANGUAGE, "E");
    ASSERT_EQ(insBTelem(&bt), 0);
  });
  with_adapter([] {
    ::setenv("USER", "somebody-else", 1);
    ::setenv("LOGNAME", "somebody-else", 1);
    CUser user;
    EXPECT_TRUE(user.IsUserAuthorized());
    EXPECT_EQ(user.GetUID(), current_user());
    EXPECT_EQ(user.GetNameUsr(), "Test User");
  });
  in_db([] { zyn::cmdtest::set_user(nullptr); });  // the account has no user row now
  with_adapter([] {
    ::setenv("USER", "somebody-else", 1);
    const int before = ErrorList().GetCount();
    CUser user;
    EXPECT_FALSE(user.IsUserAuthorized());
    ASSERT_EQ(ErrorList().GetCount(), before + 2);
    EXPECT_EQ(ErrorList().GetFunction(before), "CUser::GetUserDB");
    EXPECT_EQ(ErrorList().GetCode(before), -1);
    EXPECT_EQ(ErrorList().GetFunction(before + 1), "CUser::IsUserAuthorized");
    EXPECT_EQ(ErrorList().GetExplanation(before + 1), "GetUserDB");
  });
}

}  // namespace
}  // namespace zyn::gui
