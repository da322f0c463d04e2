// The parameter dialog on a real display and a real database through the
// build's adapter: a value is applied only when the check passes and then
// reaches table PT, upper-cased by its pattern; a write the database
// refuses shows message 32379 and changes nothing.
#include "gui/manager/parmdlg.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/monitorctl.h"
#include "gui/shared/opercmd.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui::manager {
namespace {

using zyn::gui::test::RecordsTest;

// The driver's steps as an object, for a display made inside the child.
class Screen : public zyn::test::gui::GuiTest {
 public:
  // googletest leaves TestBody pure virtual; the empty body lets a Screen be created as a plain
  // local object.
  void TestBody() override {}
  void Start() { SetUp(); }
  // Each test calls this last, after the inner block has destroyed the dialog, so no dialog
  // outlives the display it was made on.
  void Stop() { TearDown(); }
  using GuiTest::AnswerBoxes;
  using GuiTest::app;
  using GuiTest::Boxes;
  using GuiTest::DoubleClick;
  using GuiTest::Find;
  using GuiTest::Press;
  using GuiTest::RunModal;
  using GuiTest::Screenshot;
  using GuiTest::Type;
};

// The index found in Entries() also serves as the line number in the dialog's list, so both must
// keep the same order. An unknown name gives -1, which callers have to rule out before they index
// with it.
int LineOf(const CParameterDlg& dialog, const std::string& name) {
  const auto& entries = dialog.Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Reads through a fresh CParms instead of the dialog's entries, so the tests compare with what the
// table holds. Trailing blanks are cut, so "N   " compares equal to "N" and a value of blanks
// alone comes back empty.
std::string Stored(const char* name) {
  CParms p;
  EXPECT_EQ(p.SetName(name), 0);
  EXPECT_EQ(p.GetParmFromDB(), 0) << name;
  std::string v = p.GetValue();
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

class ParameterDialog : public RecordsTest {};

// Picks name, types value into the emptied edit: whether Apply is enabled.
bool Enter(Screen& screen, CParameterDlg& dialog, const std::string& name, const std::string& value) {
  const int line = LineOf(dialog, name);
  EXPECT_GE(line, 0) << name;
  // EXPECT_GE records the failure but does not leave the function; this return keeps -1 from
  // reaching the list.
  if (line < 0) return false;
  screen.DoubleClick(&dialog, kParmDlgList, line);
  auto* edit = dynamic_cast<FXTextField*>(screen.Find(&dialog, kParmDlgValue));
  // The old value has to go first, or the typed keys would join it. setText sends no message by
  // default, so it is the typing that sets off the check.
  edit->setText("");
  screen.Type(&dialog, kParmDlgValue, value);
  return screen.Find(&dialog, kParmDlgApply)->isEnabled() != 0;
}

TEST_F(ParameterDialog, CheckedValuesReachTheTableUpperCasedByTheirPattern) {
  in_gui([] {
    Screen screen;
    screen.Start();
    AddManagerStrings();
    auto* owner = new FXMainWindow(screen.app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 500, 400);
    owner->create();
    // Set before the dialog runs, because the absence of a restart notice at the end depends on
    // it.
    MonitorState().store(zyn::service::kMonitorStopped);
    {
      CParameterDlg dialog(owner);
      ASSERT_GE(LineOf(dialog, "MAXCMD"), 0);
      const std::string name_before = "MAXCMD";
      screen.RunModal([&] { return dialog.Run(); }, [&] {
        // No line is picked yet, so there is nothing to edit; Enter therefore starts with a double
        // click.
        EXPECT_FALSE(screen.Find(&dialog, kParmDlgValue)->isEnabled());
        EXPECT_FALSE(Enter(screen, dialog, "MAXCMD", "0"));
        // Together with 9999 below this pins the upper limit: 9999 is accepted, 10000 is not.
        EXPECT_FALSE(Enter(screen, dialog, "MAXCMD", "10000"));
        EXPECT_FALSE(Enter(screen, dialog, "MAXCMD", "-5"));
        EXPECT_TRUE(Enter(screen, dialog, "MAXCMD", "9999"));
        screen.Press(&dialog, kParmDlgApply);
        // Apply goes off again once the value is stored, so the next enabled Apply comes from the
        // new entry.
        EXPECT_FALSE(screen.Find(&dialog, kParmDlgApply)->isEnabled());
        EXPECT_TRUE(Enter(screen, dialog, "ROUTING", "n"));
        screen.Press(&dialog, kParmDlgApply);
        EXPECT_FALSE(Enter(screen, dialog, "ROUTING", "OTH"));
        EXPECT_TRUE(Enter(screen, dialog, "NUMRLOGS", "nolimit"));
        screen.Press(&dialog, kParmDlgApply);
        EXPECT_TRUE(Enter(screen, dialog, "LID", "ABC123"));
        screen.Press(&dialog, kParmDlgApply);
        // The refused text is still in the edit when OK is pressed. LID must stay ABC123 in the
        // table, which shows that OK does not store it.
        EXPECT_FALSE(Enter(screen, dialog, "LID", "AB-123"));
        (void)screen.Screenshot(&dialog, "parameter-refused");
        screen.Press(&dialog, kIdOk);
      });
      EXPECT_TRUE(dialog.Changed());
      const auto& e = dialog.Entries();
      EXPECT_EQ(e[static_cast<std::size_t>(LineOf(dialog, "ROUTING"))].value, "N");
      auto* list = dynamic_cast<FXList*>(screen.Find(&dialog, kParmDlgList));
      // The list line must be rebuilt from the stored "N", not from the "n" that was typed.
      EXPECT_EQ(std::string(list->getItemText(LineOf(dialog, "ROUTING")).text()), ParmLine("ROUTING", "N"));
    }
    EXPECT_TRUE(screen.Boxes().empty());  // the monitor does not run: no restart notice
    EXPECT_EQ(Stored("MAXCMD"), "9999");
    EXPECT_EQ(Stored("ROUTING"), "N");
    EXPECT_EQ(Stored("NUMRLOGS"), "NOLIMIT");
    EXPECT_EQ(Stored("LID"), "ABC123");
    screen.Stop();
  });
}

// The dialog's check lets "out" pass; the database keeps ROUTING to one
// letter and refuses it.
TEST_F(ParameterDialog, RefusedWriteShowsItsMessageAndKeepsTheLine) {
  in_gui([] {
    Screen screen;
    screen.Start();
    AddManagerStrings();
    auto* owner = new FXMainWindow(screen.app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 500, 400);
    owner->create();
    MonitorState().store(zyn::service::kMonitorRunning);
    // Taken from the table so that the test needs no fixed default for ROUTING.
    const std::string before = Stored("ROUTING");
    // Queued ahead, since the box opens in the middle of the dialog's steps.
    screen.AnswerBoxes({MBOX_CLICKED_OK});
    {
      CParameterDlg dialog(owner);
      ASSERT_GE(LineOf(dialog, "ROUTING"), 0);
      screen.RunModal([&] { return dialog.Run(); }, [&] {
        EXPECT_TRUE(Enter(screen, dialog, "ROUTING", "out"));
        screen.Press(&dialog, kParmDlgApply);
        screen.Press(&dialog, kIdOk);
      });
      ASSERT_EQ(screen.Boxes().size(), 1u);
      EXPECT_EQ(screen.Boxes()[0].icon, BoxIcon::kExclamation);
      // Only this part of the text is compared; what stands before it is left open.
      EXPECT_NE(screen.Boxes()[0].text.find(" occured while storing parameters ROUTING."), std::string::npos)
          << screen.Boxes()[0].text;
      EXPECT_FALSE(dialog.Changed());  // so no restart notice either
      EXPECT_EQ(dialog.Entries()[static_cast<std::size_t>(LineOf(dialog, "ROUTING"))].value, before);
    }
    EXPECT_EQ(Stored("ROUTING"), before);
    screen.Stop();
  });
}

// A value written while the monitor runs: the notice of its next start.
TEST_F(ParameterDialog, ChangeWhileTheMonitorRunsSaysItTakesEffectAtRestart) {
  in_gui([] {
    Screen screen;
    screen.Start();
    AddManagerStrings();
    auto* owner = new FXMainWindow(screen.app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 500, 400);
    owner->create();
    MonitorState().store(zyn::service::kMonitorRunning);
    screen.AnswerBoxes({MBOX_CLICKED_OK});
    {
      CParameterDlg dialog(owner);
      screen.RunModal([&] { return dialog.Run(); }, [&] {
        EXPECT_TRUE(Enter(screen, dialog, "SLEEP", "30"));
        screen.Press(&dialog, kParmDlgApply);
        screen.Press(&dialog, kIdOk);
      });
    }
    ASSERT_EQ(screen.Boxes().size(), 1u);
    EXPECT_EQ(screen.Boxes()[0].text, "Parameter changes does not take affect until a restart of zyn-monitor.");
    EXPECT_EQ(screen.Boxes()[0].icon, BoxIcon::kInformation);
    // The notice does not hold the write back: the new value is already in the table.
    EXPECT_EQ(Stored("SLEEP"), "30");
    screen.Stop();
  });
}

}  // namespace
}  // namespace zyn::gui::manager
