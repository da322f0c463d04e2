// The steps the station dialog's tests share: a display made inside the
// child process, typing, picking and checking by id, the sheet's titles,
// and the stations the cases start from.
#ifndef ZYN_TESTS_GUI_MANAGER_STATION_STATION_STEPS_H
#define ZYN_TESTS_GUI_MANAGER_STATION_STATION_STEPS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gui/common/ids.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/renamedlg.h"
#include "gui/manager/station/stationdlg.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui::manager::test {

// The driver's steps as an object, for a display made inside the child.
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
  using GuiTest::RunUntil;
  using GuiTest::Screenshot;
  using GuiTest::Settle;
  using GuiTest::Type;
};

// Steps for the station dialog's successive runs within one EditStation:
// each runs once the dialog is modal and shown again (boxes in between are
// answered by the driver).  A run left over after the steps is cancelled
// and fails the test.
class DialogRuns : public FXObject {
  FXDECLARE(DialogRuns)
 protected:
  DialogRuns() = default;

 public:
  enum { ID_STEP = 1 };
  DialogRuns(FXApp* app, std::vector<std::function<void(CStationDlg&)>> steps) : app_(app), steps_(std::move(steps)) {
    app_->addChore(this, ID_STEP);
  }
  ~DialogRuns() override { app_->removeChore(this, ID_STEP); }
  long onStep(FXObject*, FXSelector, void*) {
    auto* dialog = dynamic_cast<CStationDlg*>(app_->getModalWindow());
    if (dialog != nullptr && dialog->shown()) {
      if (next_ < steps_.size()) {
        steps_[next_++](*dialog);
      } else {
        ADD_FAILURE() << "the dialog ran once more than the steps";
        dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), nullptr);
        return 1;
      }
    }
    app_->addChore(this, ID_STEP);
    return 1;
  }
  size_t Done() const { return next_; }

 private:
  FXApp* app_ = nullptr;
  std::vector<std::function<void(CStationDlg&)>> steps_;
  size_t next_ = 0;
};

FXDEFMAP(DialogRuns) kDialogRunsMap[] = {FXMAPFUNC(SEL_CHORE, DialogRuns::ID_STEP, DialogRuns::onStep)};
FXIMPLEMENT(DialogRuns, FXObject, kDialogRunsMap, ARRAYNUMBER(kDialogRunsMap))

// A display, the manager's strings and a main window to own the dialogs.
struct Display {
  Display() {
    screen.Start();
    AddManagerStrings();
    owner = new FXMainWindow(screen.app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 600, 500);
    owner->create();
  }
  ~Display() { screen.Stop(); }
  Screen screen;
  FXMainWindow* owner = nullptr;
};

inline void SetText(Screen& screen, FXWindow* root, int id, const std::string& text) {
  auto* field = dynamic_cast<FXTextField*>(screen.Find(root, id));
  ASSERT_NE(field, nullptr) << id;
  field->setText("");
  screen.Type(root, id, text);
}

// Picks the item text of a combo box as a click on it would.
inline void Choose(Screen& screen, FXWindow* root, int id, const std::string& text) {
  auto* combo = dynamic_cast<FXComboBox*>(screen.Find(root, id));
  ASSERT_NE(combo, nullptr) << id;
  const FXint at = combo->findItem(text.c_str());
  ASSERT_GE(at, 0) << text;
  combo->setCurrentItem(at);
  screen.Press(root, id);
}

inline void Check(Screen& screen, FXWindow* root, int id, bool on) {
  auto* box = dynamic_cast<FXCheckButton*>(screen.Find(root, id));
  ASSERT_NE(box, nullptr) << id;
  box->setCheck(on ? TRUE : FALSE);
  screen.Press(root, id);
}

inline std::vector<std::string> Titles(const CStationDlg& dialog) {
  std::vector<std::string> titles;
  for (const CStationPage* page : dialog.SheetPages()) titles.push_back(page->Title());
  return titles;
}

inline std::vector<std::string> Items(FXWindow* combo_window) {
  auto* combo = dynamic_cast<FXComboBox*>(combo_window);
  std::vector<std::string> items;
  for (FXint i = 0; combo != nullptr && i < combo->getNumItems(); ++i) items.emplace_back(combo->getItem(i).text());
  return items;
}

inline void ShowPage(CStationDlg& dialog, const CStationPage* page) {
  const auto& pages = dialog.SheetPages();
  const auto it = std::find(pages.begin(), pages.end(), page);
  ASSERT_NE(it, pages.end());
  dialog.Sheet()->setCurrent(static_cast<FXint>(it - pages.begin()));
}

inline CStationPage* PageTitled(const CStationDlg& dialog, const std::string& title) {
  for (CStationPage* page : dialog.SheetPages())
    if (page->Title() == title) return page;
  ADD_FAILURE() << "no page " << title;
  return nullptr;
}

// Presses a page's Remove button and lets the removal run.
inline void RemovePage(Screen& screen, CStationDlg& dialog, const std::string& title) {
  CStationPage* page = PageTitled(dialog, title);
  ASSERT_NE(page, nullptr);
  const size_t before = dialog.SheetPages().size();
  const size_t boxes = screen.Boxes().size();
  screen.Press(page->Frame(), kPageRemove);
  (void)screen.RunUntil([&] { return dialog.SheetPages().size() != before || screen.Boxes().size() != boxes; }, 5000);
  screen.Settle();
}

inline CStation Read(const char* sid) {
  CStation s(sid);
  EXPECT_EQ(s.GetStationEntriesDB(), 0) << sid;
  return s;
}

inline bool Exists(const char* sid) {
  CTableST st;
  return st.GetSTStationEntriesDB(sid) == 0;
}

// A partner reached directly over TCP/IP, entry 0 naming local receiver rcv.
inline CStation DirectTcp(const char* sid, const char* odette, int rcv) {
  CStation s(sid);
  CTableOP op;
  (void)op.SetODETTEID(odette);
  s.SetOP(op);
  (void)s.SetNeighbourSID(sid);
  CTableTC tc;
  (void)tc.SetINADDR("127.0.0.1");
  tc.SetRCV_N(rcv);
  s.GetTCMap()[0] = tc;
  return s;
}


// Types one text into each run of the rename dialog, in turn ("" cancels);
// a run beyond the texts is cancelled and fails the test.
class RenameRuns : public FXObject {
  FXDECLARE(RenameRuns)
 protected:
  RenameRuns() = default;

 public:
  enum { ID_STEP = 1 };
  RenameRuns(Screen* screen, std::vector<std::string> texts) : screen_(screen), texts_(std::move(texts)) {
    screen_->app()->addChore(this, ID_STEP);
  }
  ~RenameRuns() override { screen_->app()->removeChore(this, ID_STEP); }
  long onStep(FXObject*, FXSelector, void*) {
    auto* dialog = dynamic_cast<CRenameStationDlg*>(screen_->app()->getModalWindow());
    if (dialog != nullptr && dialog->shown()) {
      if (next_ >= texts_.size()) ADD_FAILURE() << "the dialog ran once more than the texts";
      const std::string text = next_ < texts_.size() ? texts_[next_++] : std::string();
      if (text.empty()) {
        screen_->Press(dialog, kIdCancel);
      } else {
        SetText(*screen_, dialog, kRenameDlgName, text);
        screen_->Press(dialog, kIdOk);
      }
    }
    screen_->app()->addChore(this, ID_STEP);
    return 1;
  }

 private:
  Screen* screen_ = nullptr;
  std::vector<std::string> texts_;
  std::size_t next_ = 0;
};
FXDEFMAP(RenameRuns) kRenameRunsMap[] = {FXMAPFUNC(SEL_CHORE, RenameRuns::ID_STEP, RenameRuns::onStep)};
FXIMPLEMENT(RenameRuns, FXObject, kRenameRunsMap, ARRAYNUMBER(kRenameRunsMap))

}  // namespace zyn::gui::manager::test

#endif
