/*
 * Shows the document's log filter and station sort order on two pages and writes them back. The
 * constructor loads the current values, and OnCommand records changes and enables the Apply
 * button. Apply passes both pages to the document, whether it was reached by the button or by Run
 * after OK. The check boxes are read only at that moment, while the sort order is tracked in
 * sort_order_ with each click.
 */
#include "gui/manager/options.h"

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "gui/manager/app.h"
#include "gui/manager/mgrstrings.h"

namespace zyn::gui::manager {
namespace {

// The document's class of each check box, in the controls' order.
constexpr std::array<int, 7> kCheckClasses{kClassActions, kClassSecurity,  kClassErrors,  kClassInformations,
                                           kClassReports, kClassCritical, kClassWarnings};
// Runs parallel to kCheckClasses and to the ids from kOptActions on: index 3 is id 1087, the
// informations text and the informations class. Reordering one means reordering all, and the
// arguments in Apply too.
constexpr std::array<int, 7> kCheckTexts{kStrOptActions,  kStrOptSecurity, kStrOptErrors,  kStrOptInformations,
                                         kStrOptReports, kStrOptCritical, kStrOptWarnings};
// The index is the sort order number the document uses, and also the offset from kOptSortFirst.
constexpr std::array<int, 5> kSortTexts{kStrOptSortId, kStrOptSortName, kStrOptSortOdette, kStrOptSortPhone,
                                        kStrOptSortDate};

}  // namespace

FXIMPLEMENT(CQuillonOptionsSheet, CPropertySheet, nullptr, 0)

CQuillonOptionsSheet::CQuillonOptionsSheet(FXWindow* owner, COperatorConsoleDoc* document)
    : CPropertySheet(owner, Str(kStrOptCaption)), document_(document) {
  FXComposite* log = AddPage(Str(kStrOptPageLog));
  auto* messages = new FXGroupBox(log, Str(kStrOptMessages).c_str(), GROUPBOX_NORMAL | FRAME_GROOVE | LAYOUT_FILL_X);
  for (std::size_t i = 0; i < checks_.size(); ++i) {
    checks_[i] = AddCheckBox(messages, kOptActions + static_cast<int>(i), Str(kCheckTexts[i]));
    SetValue(kOptActions + static_cast<int>(i), document->ClassShown(kCheckClasses[i]) ? "1" : "0");
  }
  FXComposite* stations = AddPage(Str(kStrOptPageStations));
  auto* order = new FXGroupBox(stations, Str(kStrOptSortOrder).c_str(), GROUPBOX_NORMAL | FRAME_GROOVE | LAYOUT_FILL_X);
  sort_order_ = document->StationSortOrder();
  for (std::size_t i = 0; i < radios_.size(); ++i) {
    radios_[i] = new FXRadioButton(order, Str(kSortTexts[i]).c_str(), this,
                                   SelectorOf(kOptSortFirst + static_cast<int>(i)));
    radios_[i]->setCheck(static_cast<int>(i) == sort_order_ ? TRUE : FALSE);
  }
  auto* row = new FXHorizontalFrame(this, LAYOUT_FILL_X | LAYOUT_SIDE_BOTTOM);
  apply_ = AddButton(row, kOptApply, Str(kStrParmApply));
  (void)AddButton(row, kOptHelp, Str(kStrParmHelp));
  apply_->disable();
}

void CQuillonOptionsSheet::SetModified(bool on) {
  modified_ = on;
  if (on) {
    apply_->enable();
  } else {
    apply_->disable();
  }
}

void CQuillonOptionsSheet::OnCommand(int id) {
  if (id >= kOptActions && id <= kOptWarnings) {
    SetModified(true);
  } else if (id >= kOptSortFirst && id <= kOptSortLast) {
    // The third button has id 1128, which gives sort order 2.
    sort_order_ = id - kOptSortFirst;
    // Sets every button anew, so exactly the chosen one stays checked.
    for (std::size_t i = 0; i < radios_.size(); ++i) radios_[i]->setCheck(static_cast<int>(i) == sort_order_);
    SetModified(true);  // the chosen button again marks it, too
  } else if (id == kOptApply) {
    Apply();
  } else if (id == kOptHelp && help_) {
    // Page 0 is the log page, being added first; its context is 0x20000 + 165 = 131237.
    help_(kHelpDialogBase + (GetActivePage() == 0 ? kPageMonitorLog : kPageStationTable));
  }
}

void CQuillonOptionsSheet::Apply() {
  std::array<bool, 7> on{};
  for (std::size_t i = 0; i < checks_.size(); ++i) on[i] = checks_[i]->getCheck() == TRUE;
  // The arguments follow the order of the check boxes. The sheet stays marked as modified when the
  // document does not accept the filter; the sort order is handed over in either case.
  if (document_->SetLogFilter(on[0], on[1], on[2], on[3], on[4], on[5], on[6])) SetModified(false);
  (void)document_->SetStationSortOrder(sort_order_);
}

int CQuillonOptionsSheet::Run() {
  const int result = Execute();
  // Applies even when nothing was modified; after Cancel nothing more is written.
  if (result != 0) Apply();
  return result;
}

}  // namespace zyn::gui::manager
