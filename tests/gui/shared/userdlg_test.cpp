// The user dialog on a real display, driven through its controls: a new
// operator typed in capitals is stored in lower case as a BT row with
// privilege "O"; an id too long for the record keeps the dialog open with a
// message; a change keeps the id fixed and stores an unknown language and
// privilege as "E" and "U".
#include "gui/shared/userdlg.h"

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "tests/gui/shared/db_fixture.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

// The display side of a test that also has a database: the driver's steps
// in a helper object, set up and torn down with the test.
class Screen : public zyn::test::gui::GuiTest {
 public:
  void TestBody() override {}
  void Start() { SetUp(); }
  void Stop() { TearDown(); }
  using GuiTest::AnswerBoxes;
  using GuiTest::app;
  using GuiTest::Boxes;
  using GuiTest::Find;
  using GuiTest::Press;
  using GuiTest::RunModal;
  using GuiTest::Screenshot;
  using GuiTest::Type;
};

class UserDialog : public zyn::gui::test::GuiDbTest {
 protected:
  void SetUp() override {
    GuiDbTest::SetUp();
    if (HasFatalFailure()) return;
    as_user("A", [] {});
    screen_.Start();
    if (HasFatalFailure()) return;
    owner_ = new FXMainWindow(screen_.app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 400, 300);
    owner_->create();
  }
  void TearDown() override {
    screen_.Stop();
    GuiDbTest::TearDown();
  }
  std::string Text(FXWindow* root, int id) {
    FXWindow* w = screen_.Find(root, id);
    if (auto* field = dynamic_cast<FXTextField*>(w)) return field->getText().text();
    if (auto* combo = dynamic_cast<FXComboBox*>(w)) return combo->getText().text();
    return "?";
  }

  Screen screen_;
  FXMainWindow* owner_ = nullptr;
};

TEST_F(UserDialog, NewOperatorBecomesARowWithPrivilegeO) {
  CUserDlg dialog(owner_);
  dialog.SetUser(CUser(), 1);
  const int result = screen_.RunModal([&] { return dialog.Execute(); }, [&] {
    screen_.Type(&dialog, kUserDlgEditUid, "OPS1");
    EXPECT_EQ(Text(&dialog, kUserDlgEditUid), "ops1");  // lower case while typing
    screen_.Type(&dialog, kUserDlgEditName, "Night Operator");
    screen_.Type(&dialog, kUserDlgComboPrivilege, "O");
    EXPECT_EQ(Text(&dialog, kUserDlgComboPrivilege), "Operator");
    (void)screen_.Screenshot(&dialog, "new-operator");
    screen_.Press(&dialog, kIdOk);
  });
  ASSERT_EQ(result, 1);
  const CUser user = dialog.GetUser();
  EXPECT_EQ(user.GetUID(), "ops1");
  EXPECT_EQ(user.GetPrivUsr(), "O");
  EXPECT_EQ(user.GetLanguage(), "E");  // "English" is preselected for a new user
  with_adapter([&] {
    CUser copy(user);
    EXPECT_EQ(copy.CreateUserDB(), 0);
  });
  in_db([] {
    BTelem bt{};
    ASSERT_EQ(getBTelemByUid("ops1", &bt), 0);
    EXPECT_STREQ(bt.PRIVUSR, "O");
    EXPECT_STREQ(bt.NAMEUSR, "Night Operator");
  });
}

TEST_F(UserDialog, IdTooLongForTheRecordKeepsTheDialogOpen) {
  CUserDlg dialog(owner_);
  dialog.SetUser(CUser(), 1);
  screen_.AnswerBoxes({kAnswerOk});
  const std::string longer(21, 'x');
  const int result = screen_.RunModal([&] { return dialog.Execute(); }, [&] {
    screen_.Type(&dialog, kUserDlgEditUid, longer);
    EXPECT_EQ(Text(&dialog, kUserDlgEditUid), longer.substr(0, 20));  // the edit is limited
    static_cast<FXTextField*>(screen_.Find(&dialog, kUserDlgEditUid))->setText(longer.c_str());  // as pasted
    screen_.Press(&dialog, kIdOk);
    EXPECT_TRUE(dialog.shown());
    screen_.Press(&dialog, kIdCancel);
  });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(screen_.Boxes().size(), 1u);
  EXPECT_NE(screen_.Boxes()[0].text.find("User ID"), std::string::npos) << screen_.Boxes()[0].text;
  EXPECT_EQ(screen_.Boxes()[0].icon, BoxIcon::kExclamation);
  in_db([&] { EXPECT_EQ(zyn::caltest::count_col("BT", "UID"), 1); });  // the caller's row only
}

TEST_F(UserDialog, ChangeKeepsTheIdAndStoresUnknownLettersAsDefaults) {
  CUser user;
  ASSERT_EQ(user.SetUID("carol"), 0);
  ASSERT_EQ(user.SetLanguage("S"), 0);
  ASSERT_EQ(user.SetPrivUsr("X"), 0);
  ASSERT_EQ(user.SetPassword("secret-1"), 0);
  ASSERT_EQ(user.SetUserSID("PART1"), 0);
  CUserDlg dialog(owner_);
  dialog.SetUser(user, 0);
  const int result = screen_.RunModal([&] { return dialog.Execute(); }, [&] {
    EXPECT_FALSE(screen_.Find(&dialog, kUserDlgEditUid)->isEnabled());
    EXPECT_EQ(Text(&dialog, kUserDlgComboLanguage), "English");
    EXPECT_EQ(Text(&dialog, kUserDlgComboPrivilege), "");  // no privilege selected
    (void)screen_.Screenshot(&dialog, "change");
    screen_.Press(&dialog, kIdOk);
  });
  ASSERT_EQ(result, 1);
  const CUser back = dialog.GetUser();
  EXPECT_EQ(back.GetUID(), "carol");
  EXPECT_EQ(back.GetLanguage(), "E");
  EXPECT_EQ(back.GetPrivUsr(), "U");
  EXPECT_EQ(back.GetPassword(), "secret-1");  // carried, never shown
  EXPECT_EQ(back.GetUserSID(), "PART1");
}

TEST_F(UserDialog, GermanLanguageAndAdministratorAreTakenByIndex) {
  CUser user;
  ASSERT_EQ(user.SetUID("dora"), 0);
  ASSERT_EQ(user.SetLanguage("D"), 0);
  ASSERT_EQ(user.SetPrivUsr("a"), 0);
  CUserDlg dialog(owner_);
  dialog.SetUser(user, 0);
  EXPECT_EQ(dialog.LanguageIndex(), 0);
  EXPECT_EQ(dialog.PrivilegeIndex(), 2);
  const CUser back = dialog.GetUser();
  EXPECT_EQ(back.GetLanguage(), "D");
  EXPECT_EQ(back.GetPrivUsr(), "A");
}

}  // namespace
}  // namespace zyn::gui
