/*
 * Shows the progress of a long database job in a window with a bar, a percentage and a growing
 * list of texts, and asks in a second dialog whether to append to or overwrite a dump file. The
 * job calls SetRange and then AddLine while no modal loop of the dialog runs, so AddLine repaints
 * by itself. Finish then opens a modal loop that onClose ends. The bar counts from 0, so positions
 * are shifted by lower_ on the way in and out.
 */
#include "gui/manager/progressdlg.h"

#include <string>

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"
#include "gui/shared/zyndb.h"

namespace zyn::gui::manager {
namespace {

std::function<void(CProgressDlg&)>& FinishObserver() {
  static std::function<void(CProgressDlg&)> observer;
  return observer;
}

}  // namespace

void SetProgressFinishObserver(std::function<void(CProgressDlg&)> observer) {
  FinishObserver() = std::move(observer);
}

// clang-format off
FXDEFMAP(CProgressDlg) kProgressMap[] = {
  FXMAPFUNC(SEL_COMMAND, kIdProgressClose, CProgressDlg::onClose),
  FXMAPFUNC(SEL_CLOSE, 0, CProgressDlg::onClose),
  FXMAPFUNC(SEL_CHORE, CProgressDlg::ID_OBSERVE, CProgressDlg::onObserve),
};
// clang-format on
FXIMPLEMENT(CProgressDlg, FXDialogBox, kProgressMap, ARRAYNUMBER(kProgressMap))

CProgressDlg::CProgressDlg(FXWindow* owner, int kind, const std::string& subject)
    : FXDialogBox(owner, "", DECOR_TITLE | DECOR_BORDER, 0, 0, 620, 360), kind_(kind), subject_(subject) {
  // Indexed by kind, so the order must follow the Kind enum; a kind outside 0 to 3 takes the dump
  // title.
  static constexpr int kTitles[] = {kStrProgressDump, kStrProgressRestore, kStrProgressInitialize,
                                    kStrProgressDelete};
  SetTitle(Str(kind >= 0 && kind <= 3 ? kTitles[kind] : kStrProgressDump));
  auto* v = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  subject_label_ = new FXLabel(v, "", nullptr, LABEL_NORMAL | LAYOUT_FILL_X | JUSTIFY_LEFT);
  subject_label_->setTarget(this);
  subject_label_->setSelector(SelectorOf(kIdProgressSubject));
  auto* row = new FXHorizontalFrame(v, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
  bar_ = new FXProgressBar(row, this, SelectorOf(kIdProgressBar), PROGRESSBAR_NORMAL | LAYOUT_FILL_X);
  percent_ = new FXLabel(row, "", nullptr, LABEL_NORMAL | LAYOUT_FIX_WIDTH | JUSTIFY_RIGHT, 0, 0, 60, 0);
  percent_->setTarget(this);
  percent_->setSelector(SelectorOf(kIdProgressPercent));
  auto* frame = new FXVerticalFrame(v, FRAME_SUNKEN | LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  list_ = new FXList(frame, this, SelectorOf(kIdProgressList), LIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  close_ = new FXButton(v, Str(kStrClose).c_str(), nullptr, this, SelectorOf(kIdProgressClose),
                        BUTTON_NORMAL | LAYOUT_CENTER_X | LAYOUT_FIX_WIDTH, 0, 0, 90, 0);
  // The dialog's initialisation: bar at the lower bound, the subject line,
  // Close disabled until Finish, the list in a fixed-width font.
  bar_->setTotal(static_cast<FXuint>(upper_ - lower_));
  bar_->setProgress(0);
  if (kind == kDump || kind == kRestore) {
    subject_label_->setText(StrF(kStrBackupFile, subject_.c_str()).c_str());
  } else if (kind == kInitialize) {
    subject_label_->setText(StrF(kStrLocalStationId, subject_.c_str()).c_str());
  } else {
    subject_label_->setText(Str(kStrBlank).c_str());
  }
  close_->disable();
  font_ = std::make_unique<FXFont>(getApp(), "courier", 10);
  list_->setFont(font_.get());
}

// A chore still queued by Finish holds a plain pointer to this dialog and would otherwise be
// delivered after its end.
CProgressDlg::~CProgressDlg() { getApp()->removeChore(this, ID_OBSERVE); }

void CProgressDlg::create() {
  FXDialogBox::create();
  font_->create();
}

void CProgressDlg::SetTitle(const std::string& text) { setTitle(text.c_str()); }

void CProgressDlg::SetRange(int lower, int upper) {
  lower_ = lower;
  // An upper bound below the lower one gives an empty range: (10, 5) becomes 10 to 10. This keeps
  // the unsigned total from wrapping.
  upper_ = upper > lower ? upper : lower;
  bar_->setTotal(static_cast<FXuint>(upper_ - lower_));
  bar_->setProgress(0);
}

int CProgressDlg::Position() const { return lower_ + static_cast<int>(bar_->getProgress()); }

std::string CProgressDlg::Percentage() const { return percent_->getText().text(); }

std::string CProgressDlg::SubjectText() const { return subject_label_->getText().text(); }

void CProgressDlg::ShowPosition(int position) {
  // Clamped before the unsigned conversion, since a position below lower_ would wrap to a huge
  // value. In the range 0 to 100, -5 shows as 0 and 130 as 100.
  const int at = position < lower_ ? lower_ : (position > upper_ ? upper_ : position);
  bar_->setProgress(static_cast<FXuint>(at - lower_));
}

void CProgressDlg::AddLine(const std::string& text, int position) {
  const auto add = [this](const std::string& line) {
    const FXint at = list_->appendItem(line.c_str());
    list_->selectItem(at);
    list_->setCurrentItem(at);
    list_->makeItemVisible(at);
    list_->repaint();
  };
  // Position -1 is a marker, not a place in the range: the text stays one line, the bar fills and
  // the percentage text is left as it was.
  if (position == -1) {
    add(text);
    ShowPosition(upper_);
    return;
  }
  for (const std::string& piece : ProgressPieces(text, true)) {
    add(piece);
    ShowPosition(position);
    // Integer division drops the fraction: position 37 with an upper bound of 120 gives 3700 /
    // 120, shown as "30 %". An upper bound of 0 shows 0 instead of dividing by it.
    const int percent = upper_ != 0 ? position * 100 / upper_ : 0;
    percent_->setText((std::to_string(percent) + " %").c_str());
  }
  if (shown()) getApp()->repaint();
}

void CProgressDlg::Finish() {
  close_->enable();
  ShowPosition(upper_);
  percent_->setText("100 %");
  if (!id()) create();
  if (!shown()) show(PLACEMENT_OWNER);
  // Set before the loop starts, because onClose ignores every close request while it is false.
  finishing_ = true;
  // Queued before runModalFor, which blocks; the chore runs once that loop is idle.
  if (FinishObserver()) getApp()->addChore(this, ID_OBSERVE);
  getApp()->runModalFor(this);
  finishing_ = false;
  hide();
}

long CProgressDlg::onClose(FXObject*, FXSelector, void*) {
  // Only Finish's loop ends here; before it the dialog takes no input.
  if (finishing_ && close_->isEnabled()) getApp()->stopModal(this, 1);
  return 1;
}

long CProgressDlg::onObserve(FXObject*, FXSelector, void*) {
  // Tested again because the observer may have been removed since the chore was queued.
  if (FinishObserver()) FinishObserver()(*this);
  return 1;
}

CDumpModeDlg::CDumpModeDlg(FXWindow* owner, const std::string& file) : CDialog(owner, Str(kStrDumpModeCaption)) {
  auto* v = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* name = new FXLabel(v, file.c_str(), nullptr, LABEL_NORMAL | LAYOUT_FILL_X | JUSTIFY_LEFT);
  name->setTarget(this);
  name->setSelector(SelectorOf(kIdDumpModeFile));
  new FXLabel(v, Str(kStrDumpModeQuestion).c_str(), nullptr, LABEL_NORMAL | JUSTIFY_LEFT);
  auto* row = new FXHorizontalFrame(v, LAYOUT_FILL_X | PACK_UNIFORM_WIDTH);
  AddButton(row, kIdDumpModeAppend, Str(kStrDumpModeAppend));
  AddButton(row, kIdDumpModeOverwrite, Str(kStrDumpModeOverwrite));
  AddButton(row, 2, Str(kStrCancel));
}

int CDumpModeDlg::Run() {
  // Reset on each run, so a dialog left without Append or Overwrite answers 2 and not the choice
  // of an earlier run.
  choice_ = 2;
  return Execute() == 0 ? 2 : choice_;
}

void CDumpModeDlg::OnCommand(int id) {
  // Cancel is not recorded here; choice_ already stands at its value.
  if (id != kIdDumpModeAppend && id != kIdDumpModeOverwrite) return;
  choice_ = id;
  getApp()->stopModal(this, 1);
  hide();
}

}  // namespace zyn::gui::manager
