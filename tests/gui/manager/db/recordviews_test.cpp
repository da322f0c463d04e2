// The job-start, receive-entry and user views on a real display and a real
// database through the build's adapter, driven as an operator drives them:
// the Edit menu's commands, the context-menu commands, the keys of the
// list, the header and the dialogs' controls.  Every change is checked in
// the document after it read the database again.
#include <fxkeys.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gui/common/errorlist.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/profile.h"
#include "gui/common/strings.h"
#include "gui/manager/filterdlg.h"
#include "gui/manager/jobstartdlg.h"
#include "gui/manager/jobstartview.h"
#include "gui/manager/mainframe.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/resentrydlg.h"
#include "gui/manager/resentryview.h"
#include "gui/manager/userview.h"
#include "gui/shared/userdlg.h"
#include "tests/core/cmd/cal_fixture.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

using zyn::gui::test::RecordsTest;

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
  using GuiTest::Screenshot;
  using GuiTest::Settle;
  using GuiTest::Type;
  using GuiTest::XdotoolKeys;
};

// Runs one step on each dialog that opens modally, in order: a step runs
// once the dialog is up, and again for the next run after a box came in
// between (a refused store shows its message, then the dialog again).  A
// dialog beyond the steps is cancelled and fails the test.
class DialogSteps : public FXObject {
  FXDECLARE(DialogSteps)
 protected:
  DialogSteps() = default;

 public:
  enum { ID_TICK = 1 };
  using Step = std::function<void(CDialog&)>;
  DialogSteps(FXApp* app, std::vector<Step> steps) : app_(app), steps_(std::move(steps)) {
    app_->addTimeout(this, ID_TICK, 20);
  }
  ~DialogSteps() override { app_->removeTimeout(this, ID_TICK); }
  std::size_t Ran() const { return next_; }
  long onTick(FXObject*, FXSelector, void*) {
    auto* dialog = dynamic_cast<CDialog*>(app_->getModalWindow());
    if (dialog == nullptr || !dialog->shown()) {
      done_ = false;
    } else if (!done_) {
      done_ = true;
      if (next_ < steps_.size()) {
        steps_[next_++](*dialog);
      } else {
        ADD_FAILURE() << "a dialog beyond the steps";
        app_->stopModal(dialog, 0);
        dialog->hide();
      }
    }
    app_->addTimeout(this, ID_TICK, 20);
    return 1;
  }

 private:
  FXApp* app_ = nullptr;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool done_ = false;
};
FXDEFMAP(DialogSteps) kDialogStepsMap[] = {FXMAPFUNC(SEL_TIMEOUT, DialogSteps::ID_TICK, DialogSteps::onTick)};
FXIMPLEMENT(DialogSteps, FXObject, kDialogStepsMap, ARRAYNUMBER(kDialogStepsMap))

// Picks the entry of a context menu once it is up: its texts are kept, the
// menu closes and the entry's command runs.
class PopupPick : public FXObject {
  FXDECLARE(PopupPick)
 protected:
  PopupPick() = default;

 public:
  enum { ID_TICK = 1 };
  PopupPick(FXApp* app, std::string pick) : app_(app), pick_(std::move(pick)) { app_->addTimeout(this, ID_TICK, 20); }
  ~PopupPick() override { app_->removeTimeout(this, ID_TICK); }
  const std::vector<std::string>& Texts() const { return texts_; }
  long onTick(FXObject*, FXSelector, void*) {
    auto* pane = dynamic_cast<FXPopup*>(app_->getModalWindow());
    if (pane == nullptr || !pane->shown()) {
      app_->addTimeout(this, ID_TICK, 20);
      return 1;
    }
    FXMenuCommand* chosen = nullptr;
    for (FXWindow* w = pane->getFirst(); w != nullptr; w = w->getNext()) {
      auto* item = dynamic_cast<FXMenuCommand*>(w);
      if (item == nullptr) continue;
      texts_.emplace_back(item->getText().text());
      if (texts_.back() == pick_) chosen = item;
    }
    pane->popdown();
    EXPECT_NE(chosen, nullptr) << pick_;
    if (chosen != nullptr) chosen->getTarget()->handle(chosen, FXSEL(SEL_COMMAND, chosen->getSelector()), nullptr);
    return 1;
  }

 private:
  FXApp* app_ = nullptr;
  std::string pick_;
  std::vector<std::string> texts_;
};
FXDEFMAP(PopupPick) kPopupPickMap[] = {FXMAPFUNC(SEL_TIMEOUT, PopupPick::ID_TICK, PopupPick::onTick)};
FXIMPLEMENT(PopupPick, FXObject, kPopupPickMap, ARRAYNUMBER(kPopupPickMap))

// The manager's frame with the document and the three record views, as the
// start-up registers them.
struct Manager {
  explicit Manager(Screen& s) : screen(s), doc("/nonexistent") {
    AddManagerStrings();
    doc.SetLoadReporter([](const std::string& text, int code) { ADD_FAILURE() << text << " " << code; });
    frame = new CMainFrame(s.app(), &doc);
    frame->AddViewTemplate(
        kUserTemplate, [] { return std::make_unique<CUserView>(); }, [this] { doc.ReloadUsers(); });
    frame->AddViewTemplate(
        kResEntryTemplate, [] { return std::make_unique<CResidentReceiveEntryView>(); },
        [this] { doc.ReloadResEntries(); });
    frame->AddViewTemplate(
        kJobStartTemplate, [] { return std::make_unique<CJobStartAfterSendRequestView>(); },
        [this] { doc.ReloadJobStarts(); });
    InstallRecordViewCommands(frame, [] {});
    frame->create();
    frame->show(PLACEMENT_SCREEN);
  }
  ~Manager() { delete frame; }
  template <class View>
  View* Open(int template_id) {
    CChildFrame* child = frame->ShowView(template_id);
    EXPECT_NE(child, nullptr);
    if (child == nullptr) return nullptr;
    child->maximize(FALSE);
    screen.Settle();
    return dynamic_cast<View*>(child->View());
  }
  // Runs a command of the frame with steps for the dialogs it opens.
  void Run(int command, std::vector<DialogSteps::Step> steps = {}) {
    DialogSteps script(screen.app(), std::move(steps));
    EXPECT_TRUE(frame->Commands().Enabled(command)) << command;
    (void)frame->Commands().Run(command);
  }
  // Runs fn (which opens dialogs) with steps for them.
  void Within(std::vector<DialogSteps::Step> steps, const std::function<void()>& fn) {
    DialogSteps script(screen.app(), std::move(steps));
    fn();
  }
  // A key on the view's list as the X server delivers it.
  static void Key(CRecordViewBase* view, FXuint code) {
    FXEvent ev{};
    ev.type = SEL_KEYPRESS;
    ev.code = code;
    view->List()->handle(view->List(), FXSEL(SEL_KEYPRESS, 0), &ev);
  }
  // A press of the right button on row (below the last row for -1), as
  // the server delivers it; pick is the context menu's entry to choose.
  std::vector<std::string> RightClick(CRecordViewBase* view, int row, const std::string& pick) {
    CRecordList* list = view->List();
    const FXint h = list->getItemHeight();
    FXEvent ev{};
    ev.type = SEL_RIGHTBUTTONPRESS;
    ev.win_x = 20;
    ev.win_y = list->getHeader()->getDefaultHeight() + (row >= 0 ? row : list->getNumItems() + 2) * h + h / 2;
    list->translateCoordinatesTo(ev.root_x, ev.root_y, screen.app()->getRootWindow(), ev.win_x, ev.win_y);
    ev.click_count = 1;
    PopupPick picker(screen.app(), pick);
    list->handle(list, FXSEL(SEL_RIGHTBUTTONPRESS, 0), &ev);
    return picker.Texts();
  }
  // A double click on row as the list reports it.
  static void DoubleClick(CRecordViewBase* view, int row) {
    CRecordList* list = view->List();
    list->getTarget()->handle(list, FXSEL(SEL_DOUBLECLICKED, list->getSelector()),
                              reinterpret_cast<void*>(static_cast<FXival>(row)));
  }
  // A click on column's header.
  static void Header(CRecordViewBase* view, int column) {
    FXHeader* header = view->List()->getHeader();
    header->getTarget()->handle(header, FXSEL(SEL_COMMAND, header->getSelector()),
                                reinterpret_cast<void*>(static_cast<FXival>(column)));
  }
  Screen& screen;
  COperatorConsoleDoc doc;
  CMainFrame* frame = nullptr;
};

FXComboBox* Combo(Screen& s, CDialog& d, int id) { return dynamic_cast<FXComboBox*>(s.Find(&d, id)); }
FXTextField* Edit(Screen& s, CDialog& d, int id) { return dynamic_cast<FXTextField*>(s.Find(&d, id)); }

int RowOf(const CRecordViewBase* view, int column, const std::string& text) {
  for (int r = 0; r < view->RowCount(); ++r)
    if (view->CellText(r, column) == text) return r;
  return -1;
}

std::vector<std::string> Column(const CRecordViewBase* view, int column) {
  std::vector<std::string> out;
  for (int r = 0; r < view->RowCount(); ++r) out.push_back(view->CellText(r, column));
  return out;
}

class RecordViews : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    if (HasFatalFailure()) return;
    job_ = tmp_.file("job.sh");
    std::ofstream(job_) << "#!/bin/sh\n";
    in_db([] {
      for (const char* sid : {"P1", "ABC", "AB01", "XB01", "ABBC"}) zyn::caltest::add_station(sid);
    });
  }
  std::string job_;
};

TEST_F(RecordViews, AJobStartIsAddedEditedInItsCommentOnlyAndRemoved) {
  const std::string job = job_;
  in_gui([job] {
    Screen screen;
    screen.Start();
    {
      Manager m(screen);
      auto* view = m.Open<CJobStartAfterSendRequestView>(kJobStartTemplate);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->RowCount(), 0);
      EXPECT_EQ(view->FrameTitle(), "Jobstart after Send Attempt: SID=*  DSN=*");
      EXPECT_FALSE(m.frame->Commands().Enabled(kCmdEdit));  // no current row
      m.Run(kCmdAdd, {[&](CDialog& d) {
        // A new entry: "*" first in both station lists, "*" as the file,
        // one attempt after "Error".
        EXPECT_EQ(std::string(Combo(screen, d, kJsDlgTarget)->getItemText(0).text()), "*");
        EXPECT_GE(Combo(screen, d, kJsDlgSender)->findItem("P1"), 1);
        EXPECT_EQ(std::string(Edit(screen, d, kJsDlgVdsn)->getText().text()), "*");
        EXPECT_EQ(std::string(Edit(screen, d, kJsDlgAttempts)->getText().text()), "1");
        EXPECT_TRUE(dynamic_cast<FXRadioButton*>(screen.Find(&d, kJsDlgError))->getCheck());
        Combo(screen, d, kJsDlgTarget)->setText("P1");
        Edit(screen, d, kJsDlgVdsn)->setText("");
        screen.Type(&d, kJsDlgVdsn, "ORD*");
        Edit(screen, d, kJsDlgAttempts)->setText("3");
        Edit(screen, d, kJsDlgProgram)->setText(job.c_str());
        (void)screen.Screenshot(&d, "jobstart-dialog");
        screen.Press(&d, kIdOk);
      }});
      ASSERT_EQ(m.doc.JobStarts().size(), 1u);
      const CJobStart stored = m.doc.JobStarts().begin()->second;
      EXPECT_EQ(stored.GetSIDReceiver(), "P1");
      EXPECT_EQ(stored.GetVDSN(), "ORD*");
      EXPECT_EQ(stored.GetCntSendAtt(), 3);
      EXPECT_EQ(stored.GetBatchJob(), job);
      EXPECT_EQ(stored.GetUIDSender(), "*");
      EXPECT_EQ(stored.GetUIDCreator(), EffectiveUserName());
      ASSERT_EQ(view->RowCount(), 1);
      EXPECT_EQ(Column(view, 2), std::vector<std::string>{"ORD*"});

      // Down makes the row current; Edit then changes program and comment only.
      Manager::Key(view, KEY_Down);
      EXPECT_EQ(view->CurrentRow(), 0);
      EXPECT_TRUE(m.frame->Commands().Enabled(kCmdEdit));
      m.Run(kCmdEdit, {[&](CDialog& d) {
        for (int id : {kJsDlgSender, kJsDlgTarget, kJsDlgVdsn, kJsDlgError, kJsDlgSuccess, kJsDlgAttempts})
          EXPECT_FALSE(screen.Find(&d, id)->isEnabled()) << id;
        EXPECT_EQ(std::string(Edit(screen, d, kJsDlgAttempts)->getText().text()), "3");
        Edit(screen, d, kJsDlgComment)->setText("nightly");
        screen.Press(&d, kIdOk);
      }});
      ASSERT_EQ(m.doc.JobStarts().size(), 1u);
      const CJobStart edited = m.doc.JobStarts().begin()->second;
      EXPECT_EQ(edited.GetCommentJS(), "nightly");
      EXPECT_EQ(edited.GetUIDSender(), stored.GetUIDSender());
      EXPECT_EQ(edited.GetUIDCreator(), stored.GetUIDCreator());
      EXPECT_EQ(edited.GetCntSendAtt(), 3);
      EXPECT_EQ(edited.GetBatchJob(), job);
      EXPECT_EQ(view->CellText(0, 4), "nightly");
      EXPECT_EQ(view->CurrentRow(), 0);  // found again under its new number
      (void)screen.Screenshot(m.frame, "jobstart-view");

      // Delete asks with the number and removes the row.
      screen.AnswerBoxes({kAnswerYes});
      view->List()->setFocus();
      ASSERT_TRUE(screen.XdotoolKeys(m.frame, "Delete"));
      ASSERT_EQ(screen.Boxes().size(), 1u);
      EXPECT_EQ(screen.Boxes()[0].text, StrF(kStrJsAskDelete, static_cast<int>(edited.GetCN())));
      EXPECT_EQ(view->RowCount(), 0);
      EXPECT_EQ(view->CurrentRow(), -1);
      EXPECT_TRUE(m.doc.JobStarts().empty());
      // Edit without a current row only says so.
      screen.AnswerBoxes({kAnswerOk});
      (void)view->Command(kCmdEdit);
      EXPECT_EQ(screen.Boxes().back().text, Str(kStrJsNoneSelected));
    }
    screen.Stop();
  });
}

TEST_F(RecordViews, AChangeOrRemovalOfAJobStartGoneMeanwhileIsTold) {
  const std::string job = job_;
  in_gui([job] {
    Screen screen;
    screen.Start();
    {
      Manager m(screen);
      CJobStart entry;
      ASSERT_EQ(entry.SetSIDReceiver("P1"), 0);
      ASSERT_EQ(entry.SetVDSN("GONE"), 0);
      ASSERT_EQ(entry.SetBatchJob(job), 0);
      ASSERT_EQ(m.doc.AddJobStart(entry), 0);
      auto* view = m.Open<CJobStartAfterSendRequestView>(kJobStartTemplate);
      ASSERT_NE(view, nullptr);
      ASSERT_EQ(view->RowCount(), 1);
      view->LeftPress(0);
      // The entry goes while the dialog is open: the change is refused with
      // its message and the dialog comes again with the comment typed.
      screen.AnswerBoxes({kAnswerOk});
      const int code = ZYNCAL_JS_NOT_FOUND;
      m.Run(kCmdEdit, {[&](CDialog& d) {
                         ASSERT_EQ(m.doc.RemoveJobStart(m.doc.JobStarts().begin()->second), 0);
                         Edit(screen, d, kJsDlgComment)->setText("too late");
                         screen.Press(&d, kIdOk);
                       },
                       [&](CDialog& d) {
                         EXPECT_EQ(std::string(Edit(screen, d, kJsDlgComment)->getText().text()), "too late");
                         screen.Press(&d, kIdCancel);
                       }});
      EXPECT_EQ(screen.Boxes().back().text,
                StrF(kStrJsUpdateFailed, code, "P1", "GONE") + "\n" + ErrorList().GetText(code));
      // The row still shows it; Remove is refused the same way, then the
      // view reads the table again and the row goes.
      ASSERT_EQ(view->RowCount(), 1);
      screen.AnswerBoxes({kAnswerYes, kAnswerOk});
      m.Run(kCmdRemove);
      ASSERT_GE(screen.Boxes().size(), 3u);
      EXPECT_EQ(screen.Boxes().back().text,
                StrF(kStrJsDeleteFailed, code, "P1", "GONE") + "\n" + ErrorList().GetText(code));
      EXPECT_EQ(view->RowCount(), 0);
    }
    screen.Stop();
  });
}

// A bad value of a dialog: its message, the dialog again with what was
// typed, nothing stored.
struct BadInput {
  const char* name;
  int template_id;
  int field;     // the control that keeps the bad value
  std::string value;
  std::function<std::string(const std::string& job)> message;
};

TEST_F(RecordViews, BadInputIsRefusedWithAMessageAndKeptInTheDialog) {
  const std::string job = job_;
  in_gui([job] {
    Screen screen;
    screen.Start();
    {
      Manager m(screen);
      const std::string vdsn27(27, 'V');
      const BadInput cases[] = {
          {"VdsnOf27", kJobStartTemplate, kJsDlgVdsn, vdsn27,
           [](const std::string&) { return StrF(kStrValueTooLong, "Virtual data set name", 26); }},
          {"ExeProgram", kJobStartTemplate, kJsDlgProgram, "/x/job.exe",
           [](const std::string&) { return Str(kStrProgramKind); }},
          {"MissingProgram", kJobStartTemplate, kJsDlgProgram, "/nonexistent/job.sh",
           [](const std::string&) {
             return std::string("The program '/nonexistent/job.sh' has to be the absolute path of an existing file.");
           }},
          {"ZeroAttemptsWithError", kJobStartTemplate, kJsDlgAttempts, "0",
           [](const std::string&) {
             return std::string("With 'Error' the send attempts have to be a number from 1 to 100.");
           }},
          {"DotDotDataSet", kResEntryTemplate, kReDlgDsnLocal, "/data/../etc/x",
           [](const std::string&) { return StrF(kStrInvalidDsnLocal, "/data/../etc/x"); }},
          {"ComProgramOfReceive", kResEntryTemplate, kReDlgProgram, "/opt/RUN.COM",
           [](const std::string&) { return Str(kStrProgramKind); }},
      };
      for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = c.template_id == kJobStartTemplate
                         ? static_cast<CRecordViewBase*>(m.Open<CJobStartAfterSendRequestView>(c.template_id))
                         : static_cast<CRecordViewBase*>(m.Open<CResidentReceiveEntryView>(c.template_id));
        ASSERT_NE(view, nullptr);
        const std::size_t boxes = screen.Boxes().size();
        screen.AnswerBoxes({kAnswerOk});
        m.Run(kCmdAdd, {[&](CDialog& d) {
          const bool js = c.template_id == kJobStartTemplate;
          Combo(screen, d, js ? int{kJsDlgTarget} : int{kReDlgStation})->setText("P1");
          Edit(screen, d, js ? int{kJsDlgVdsn} : int{kReDlgVdsn})->setText("GOOD");
          Edit(screen, d, js ? int{kJsDlgProgram} : int{kReDlgProgram})->setText(job.c_str());
          Edit(screen, d, c.field)->setText(c.value.c_str());
          screen.Press(&d, kIdOk);
          EXPECT_TRUE(d.shown());
          EXPECT_EQ(std::string(Edit(screen, d, c.field)->getText().text()), c.value);
          screen.Press(&d, kIdCancel);
        }});
        ASSERT_EQ(screen.Boxes().size(), boxes + 1);
        EXPECT_EQ(screen.Boxes().back().text, c.message(job));
      }
      EXPECT_TRUE(m.doc.JobStarts().empty());
      EXPECT_TRUE(m.doc.ResEntries().empty());

      // A store the call interface refuses (no such station): its message,
      // then the dialog again with the values typed; Cancel stores nothing.
      (void)m.Open<CJobStartAfterSendRequestView>(kJobStartTemplate);
      screen.AnswerBoxes({kAnswerOk});
      m.Run(kCmdAdd, {[&](CDialog& d) {
                        Combo(screen, d, kJsDlgTarget)->setText("NOSUCH");
                        Edit(screen, d, kJsDlgVdsn)->setText("LOST");
                        screen.Press(&d, kIdOk);
                      },
                      [&](CDialog& d) {
                        EXPECT_EQ(std::string(Combo(screen, d, kJsDlgTarget)->getText().text()), "NOSUCH");
                        EXPECT_EQ(std::string(Edit(screen, d, kJsDlgVdsn)->getText().text()), "LOST");
                        screen.Press(&d, kIdCancel);
                      }});
      // 13: the call interface knows no such station.
      EXPECT_EQ(screen.Boxes().back().text,
                StrF(kStrJsCreateFailed, 13, "NOSUCH", "LOST") + "\n" + ErrorList().GetText(13));
      EXPECT_TRUE(m.doc.JobStarts().empty());

      // A second receive entry for the same file and station (19): the
      // same for the receive-entry view.
      CResEntry first;
      ASSERT_EQ(first.SetSIDSender("P1"), 0);
      ASSERT_EQ(first.SetVDSN("TWICE"), 0);
      ASSERT_EQ(m.doc.AddResEntry(first), 0);
      (void)m.Open<CResidentReceiveEntryView>(kResEntryTemplate);
      screen.AnswerBoxes({kAnswerOk});
      m.Run(kCmdAdd, {[&](CDialog& d) {
                        Combo(screen, d, kReDlgStation)->setText("P1");
                        Edit(screen, d, kReDlgVdsn)->setText("TWICE");
                        Edit(screen, d, kReDlgComment)->setText("again");
                        screen.Press(&d, kIdOk);
                      },
                      [&](CDialog& d) {
                        EXPECT_EQ(std::string(Edit(screen, d, kReDlgComment)->getText().text()), "again");
                        screen.Press(&d, kIdCancel);
                      }});
      EXPECT_EQ(screen.Boxes().back().text,
                StrF(kStrReCreateFailed, 19, "P1", "TWICE") + "\n" + ErrorList().GetText(19));
      EXPECT_EQ(m.doc.ResEntries().size(), 1u);
      EXPECT_EQ(m.doc.ResEntries().begin()->second.GetCommentRE(), "");
    }
    screen.Stop();
  });
}

// A receive entry as another tool makes one, with both flags set.
void SeedFlaggedEntry() {
  ZynCalResidentEntry e{};
  std::strcpy(e.uid_local, "*");
  std::strcpy(e.vdsn, "PAYROLL");
  std::strcpy(e.uid_sender, "*");
  std::strcpy(e.sid_sender, "P1");
  e.flg_comp = 1;
  e.flg_cryp = 1;
  ASSERT_EQ(zynResidentReceiveEntry(3, &e), 0);
}

TEST_F(RecordViews, AReceiveEntryIsAddedChangedUnderANewNumberAndRemoved) {
  in_db([] { SeedFlaggedEntry(); });
  const std::string job = job_;
  in_gui([job] {
    Screen screen;
    screen.Start();
    {
      Manager m(screen);
      auto* view = m.Open<CResidentReceiveEntryView>(kResEntryTemplate);
      ASSERT_NE(view, nullptr);
      ASSERT_EQ(view->RowCount(), 1);
      // The context menu elsewhere than on a row offers Add.
      ASSERT_EQ(view->RightPress(-1), (std::array<int, 2>{kCtxReAdd, kCtxReOperCmd}));
      EXPECT_EQ(view->CurrentRow(), -1);
      m.Within({[&](CDialog& d) {
                 EXPECT_EQ(std::string(Combo(screen, d, kReDlgStation)->getItemText(0).text()), "*");
                 Combo(screen, d, kReDlgStation)->setText("P1");
                 Edit(screen, d, kReDlgVdsn)->setText("INV");
                 Edit(screen, d, kReDlgProgram)->setText(job.c_str());
                 Edit(screen, d, kReDlgDsnLocal)->setText("/data/in/inv.txt");
                 // Only "Table" opens the table field.
                 EXPECT_FALSE(screen.Find(&d, kReDlgTable)->isEnabled());
                 screen.Press(&d, kReDlgConvTable);
                 EXPECT_TRUE(screen.Find(&d, kReDlgTable)->isEnabled());
                 EXPECT_TRUE(screen.Find(&d, kReDlgSearchTable)->isEnabled());
                 Edit(screen, d, kReDlgTable)->setText("/tables/t1");
                 screen.Press(&d, kReDlgConvAtoE);
                 EXPECT_FALSE(screen.Find(&d, kReDlgTable)->isEnabled());
                 screen.Press(&d, kReDlgDelete);
                 screen.Press(&d, kReDlgReplace);
                 (void)screen.Screenshot(&d, "receive-entry-dialog");
                 screen.Press(&d, kIdOk);
               }},
               [&] { (void)view->Command(kCtxReAdd); });
      ASSERT_EQ(view->RowCount(), 2);
      ASSERT_EQ(m.doc.ResEntries().size(), 2u);
      const auto find = [&](const char* vdsn) {
        for (const auto& [cn, e] : m.doc.ResEntries())
          if (e.GetVDSN() == vdsn) return e;
        ADD_FAILURE() << vdsn;
        return CResEntry();
      };
      const CResEntry inv = find("INV");
      EXPECT_EQ(inv.GetSIDSender(), "P1");
      EXPECT_EQ(inv.GetBatchJob(), job);
      EXPECT_EQ(inv.GetDSNLocal(), "/data/in/inv.txt");
      EXPECT_EQ(inv.GetCodeTrans(), "A");
      EXPECT_EQ(inv.GetCodeTable(), "");
      EXPECT_EQ(inv.GetDisp(), "D");
      EXPECT_EQ(inv.GetReplace(), "R");

      // The seeded entry changed: a new number, the old one gone, the flags kept.
      const CResEntry payroll = find("PAYROLL");
      const int row = RowOf(view, 1, "PAYROLL");
      ASSERT_GE(row, 0);
      view->LeftPress(row);
      m.Run(kCmdEdit, {[&](CDialog& d) {
        EXPECT_FALSE(screen.Find(&d, kReDlgStation)->isEnabled());
        EXPECT_FALSE(screen.Find(&d, kReDlgVdsn)->isEnabled());
        EXPECT_EQ(Combo(screen, d, kReDlgStation)->getNumItems(), 1);
        Edit(screen, d, kReDlgComment)->setText("changed");
        screen.Press(&d, kIdOk);
      }});
      const CResEntry changed = find("PAYROLL");
      EXPECT_NE(changed.GetCN(), payroll.GetCN());
      EXPECT_EQ(m.doc.ResEntries().count(payroll.GetCN()), 0u);
      EXPECT_EQ(changed.GetCommentRE(), "changed");
      EXPECT_EQ(changed.GetFlagComp(), 1);
      EXPECT_EQ(changed.GetFlagCryp(), 1);
      EXPECT_EQ(view->CellText(view->CurrentRow(), 1), "PAYROLL");
      (void)screen.Screenshot(m.frame, "receive-entry-view");

      // Remove asks with station and file, then the row and the entry go.
      screen.AnswerBoxes({kAnswerYes});
      m.Run(kCmdRemove);
      EXPECT_EQ(screen.Boxes().back().text, StrF(kStrReAskDelete, "P1", "PAYROLL"));
      EXPECT_EQ(m.doc.ResEntries().size(), 1u);
      EXPECT_EQ(Column(view, 1), std::vector<std::string>{"INV"});
      // The last row went: the new last row is current.  Without a current
      // row Delete only says so and reads the entries again.
      EXPECT_EQ(view->CurrentRow(), 0);
      view->SetCurrentRow(-1);
      EXPECT_FALSE(m.frame->Commands().Enabled(kCmdRemove));
      screen.AnswerBoxes({kAnswerOk});
      Manager::Key(view, KEY_Delete);
      EXPECT_EQ(screen.Boxes().back().text, Str(kStrReNoneSelected));
      EXPECT_EQ(view->RowCount(), 1);
    }
    screen.Stop();
  });
}

TEST_F(RecordViews, UsersAreAddedShownInWordsAndOneselfCannotBeDeleted) {
  in_gui([] {
    Screen screen;
    screen.Start();
    {
      Manager m(screen);
      auto* view = m.Open<CUserView>(kUserTemplate);
      ASSERT_NE(view, nullptr);
      ASSERT_EQ(view->RowCount(), 1);  // the calling administrator
      const std::string self = view->CellText(0, 0);
      EXPECT_EQ(view->CellText(0, 3), "Administrator");
      EXPECT_EQ(view->CellText(0, 2), "English");
      m.Run(kCmdAdd, {[&](CDialog& d) {
        screen.Type(&d, kUserDlgEditUid, "OPS2");
        Edit(screen, d, kUserDlgEditName)->setText("Operator Two");
        Combo(screen, d, kUserDlgComboPrivilege)->setCurrentItem(1);
        Combo(screen, d, kUserDlgComboLanguage)->setCurrentItem(0);
        screen.Press(&d, kIdOk);
      }});
      ASSERT_EQ(m.doc.Users().count("ops2"), 1u);
      EXPECT_EQ(m.doc.Users().at("ops2").GetPrivUsr(), "O");
      // The same id again (23): its message, the dialog again with the values.
      screen.AnswerBoxes({kAnswerOk});
      m.Run(kCmdAdd, {[&](CDialog& d) {
                        screen.Type(&d, kUserDlgEditUid, "ops2");
                        Edit(screen, d, kUserDlgEditName)->setText("Someone Else");
                        screen.Press(&d, kIdOk);
                      },
                      [&](CDialog& d) {
                        EXPECT_EQ(std::string(Edit(screen, d, kUserDlgEditName)->getText().text()), "Someone Else");
                        screen.Press(&d, kIdCancel);
                      }});
      EXPECT_EQ(screen.Boxes().back().text,
                StrF(kStrUserCreateFailed, 23, "ops2") + "\n" + ErrorList().GetText(23));
      EXPECT_EQ(m.doc.Users().at("ops2").GetNameUsr(), "Operator Two");
      const int row = RowOf(view, 0, "ops2");
      ASSERT_GE(row, 0);
      EXPECT_EQ(view->CellText(row, 1), "Operator Two");
      EXPECT_EQ(view->CellText(row, 2), "Deutsch");
      EXPECT_EQ(view->CellText(row, 3), "Operator");
      (void)screen.Screenshot(m.frame, "user-view");

      // A double click changes the row's user: the id stays fixed.
      m.Within({[&](CDialog& d) {
                 EXPECT_FALSE(screen.Find(&d, kUserDlgEditUid)->isEnabled());
                 Edit(screen, d, kUserDlgEditName)->setText("Ops Two");
                 Combo(screen, d, kUserDlgComboLanguage)->setCurrentItem(1);
                 screen.Press(&d, kIdOk);
               }},
               [&] { Manager::DoubleClick(view, RowOf(view, 0, "ops2")); });
      EXPECT_EQ(m.doc.Users().at("ops2").GetNameUsr(), "Ops Two");
      EXPECT_EQ(m.doc.Users().at("ops2").GetLanguage(), "E");
      EXPECT_EQ(view->CellText(RowOf(view, 0, "ops2"), 1), "Ops Two");
      EXPECT_EQ(view->CellText(RowOf(view, 0, "ops2"), 2), "English");

      // Giving oneself the privilege O is refused (21): the rows show the
      // stored user, the dialog what was typed, and a second OK tries again.
      screen.AnswerBoxes({kAnswerOk});
      m.Within({[&](CDialog& d) {
                 Combo(screen, d, kUserDlgComboPrivilege)->setCurrentItem(1);
                 Edit(screen, d, kUserDlgEditName)->setText("Boss");
                 screen.Press(&d, kIdOk);
               },
               [&](CDialog& d) {
                 EXPECT_EQ(std::string(Combo(screen, d, kUserDlgComboPrivilege)->getText().text()), "Operator");
                 EXPECT_EQ(view->CellText(RowOf(view, 0, self), 3), "Administrator");
                 Combo(screen, d, kUserDlgComboPrivilege)->setCurrentItem(2);
                 screen.Press(&d, kIdOk);
               }},
               [&] { Manager::DoubleClick(view, RowOf(view, 0, self)); });
      EXPECT_EQ(screen.Boxes().back().text,
                StrF(kStrUserUpdateFailed, 21, self.c_str()) + "\n" + ErrorList().GetText(21));
      EXPECT_EQ(m.doc.Users().at(self).GetNameUsr(), "Boss");
      EXPECT_EQ(m.doc.Users().at(self).GetPrivUsr(), "A");
      EXPECT_EQ(view->CellText(RowOf(view, 0, self), 1), "Boss");

      // The popups: below the rows Add and Operatorcommand; on a row Edit
      // and Remove, the row becoming current.
      int ran = 0;
      view->SetCommandRunner([&](int id) { ran = id; });
      EXPECT_EQ(m.RightClick(view, -1, "Operatorcommand"), (std::vector<std::string>{"Add", "Operatorcommand"}));
      EXPECT_EQ(ran, kCmdOperatorCommand);
      // Return on a row asks for an operator command and opens nothing else.
      ran = 0;
      view->LeftPress(RowOf(view, 0, "ops2"));
      m.Within({}, [&] { Manager::Key(view, KEY_Return); });
      EXPECT_EQ(ran, kCmdOperatorCommand);
      screen.AnswerBoxes({kAnswerYes, kAnswerOk});
      EXPECT_EQ(m.RightClick(view, RowOf(view, 0, self), "Remove"), (std::vector<std::string>{"Edit", "Remove"}));
      EXPECT_EQ(view->CellText(view->CurrentRow(), 0), self);
      ASSERT_GE(screen.Boxes().size(), 2u);
      EXPECT_EQ(screen.Boxes().back().text, StrF(kStrUserDeleteFailed, 22, self.c_str()) + "\n" + ErrorList().GetText(22));
      EXPECT_GE(RowOf(view, 0, self), 0);

      view->LeftPress(RowOf(view, 0, "ops2"));
      screen.AnswerBoxes({kAnswerYes});
      m.Run(kCmdRemove);
      EXPECT_EQ(m.doc.Users().count("ops2"), 0u);
      EXPECT_LT(RowOf(view, 0, "ops2"), 0);
    }
    screen.Stop();
  });
}

// The filter of the job-start view against the target stations ABC, AB01,
// XB01 and ABBC: one '*', its head and tail not overlapping.
struct FilterCase {
  const char* name;
  const char* typed;  // into the station filter, as the operator types it
  std::vector<std::string> shown;  // target stations, in the view's order
};

TEST_F(RecordViews, FiltersSortsAndTheCurrentRowSurviveUpdates) {
  const std::string job = job_;
  in_gui([job] {
    Screen screen;
    screen.Start();
    {
      Manager m(screen);
      for (const char* target : {"XB01", "ABC", "AB01", "ABBC"}) {
        CJobStart e;
        ASSERT_EQ(e.SetSIDReceiver(target), 0);
        ASSERT_EQ(e.SetVDSN(std::string("F") + target), 0);
        ASSERT_EQ(e.SetBatchJob(job), 0);
        ASSERT_EQ(m.doc.AddJobStart(e), 0) << target;
      }
      auto* view = m.Open<CJobStartAfterSendRequestView>(kJobStartTemplate);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(Column(view, 1), (std::vector<std::string>{"AB01", "ABBC", "ABC", "XB01"}));

      const FilterCase cases[] = {
          {"Head", "ab*", {"AB01", "ABBC", "ABC"}},
          {"Tail", "*01", {"AB01", "XB01"}},
          {"HeadAndTailApart", "AB*BC", {"ABBC"}},
          {"Exact", "ABC", {"ABC"}},
          {"All", "*", {"AB01", "ABBC", "ABC", "XB01"}},
      };
      for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        m.Run(kCmdFilter, {[&](CDialog& d) {
          Edit(screen, d, kFilterDlgStation)->setText("");
          screen.Type(&d, kFilterDlgStation, c.typed);
          screen.Press(&d, kIdOk);
        }});
        EXPECT_EQ(Column(view, 1), c.shown);
        std::string upper = c.typed;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(view->FrameTitle(), "Jobstart after Send Attempt: SID=" + upper + "  DSN=*");
        EXPECT_EQ(CProfile(screen.app()).GetProfileString("USER." + view->User(), "JobStartStation"), upper);
      }

      // A header click sorts by its column, twice the same; the current
      // row names the same entry after the sort and after Update (F5).
      Manager::Key(view, KEY_End);
      EXPECT_EQ(view->CellText(view->CurrentRow(), 1), "XB01");
      Manager::Header(view, 2);
      EXPECT_EQ(Column(view, 2), (std::vector<std::string>{"FAB01", "FABBC", "FABC", "FXB01"}));
      Manager::Header(view, 0);
      Manager::Header(view, 0);
      EXPECT_EQ(Column(view, 1).size(), 4u);
      EXPECT_EQ(view->CellText(view->CurrentRow(), 1), "XB01");
      Manager::Key(view, KEY_Home);
      Manager::Key(view, KEY_Down);
      const std::string before = view->CellText(view->CurrentRow(), 2);
      Manager::Key(view, KEY_F5);
      EXPECT_EQ(view->CellText(view->CurrentRow(), 2), before);
      m.Run(kCmdUpdate);
      EXPECT_EQ(view->CellText(view->CurrentRow(), 2), before);

      // The filters are the user's: a view opened anew shows them.
      m.Run(kCmdFilter, {[&](CDialog& d) {
        Edit(screen, d, kFilterDlgStation)->setText("*01");
        Edit(screen, d, kFilterDlgDsn)->setText("fx*");
        screen.Press(&d, kIdOk);
      }});
      EXPECT_EQ(Column(view, 1), std::vector<std::string>{"XB01"});
      delete m.frame->FindView(kJobStartTemplate, &m.doc);
      auto* again = m.Open<CJobStartAfterSendRequestView>(kJobStartTemplate);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(again->FrameTitle(), "Jobstart after Send Attempt: SID=*01  DSN=FX*");
      EXPECT_EQ(Column(again, 1), std::vector<std::string>{"XB01"});
    }
    screen.Stop();
  });
}

}  // namespace
}  // namespace zyn::gui::manager
