/*
 * Shows the document's jobs in a sorted list with the selected job's details, and turns buttons,
 * menu commands and dialogs into changes of the document. Control arrives through two command
 * targets, the form's own controls_ and the frame's, and most handlers end in RefreshList, which
 * rereads the jobs, rebuilds the list and calls ShowDetails. ShowDetails turns the selected job's
 * state letters into codes and from them sets buttons_, eerp_ and the codes kept in the document,
 * which the menu rules read. The document's mode must therefore be set before the form is updated.
 * Jobs are tracked by number, since sorting and refreshing move the lines.
 */
#include "gui/diant/sedialogview.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>

#include "gui/common/filedlg.h"
#include "gui/common/ids.h"
#include "gui/common/profile.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/waitcursor.h"
#include "gui/diant/diastrings.h"
#include "gui/shared/opercmd.h"
#include "gui/shared/station.h"
#include "gui/shared/user.h"

namespace zyn::gui::diant {
namespace {

// Ids of this form's texts for Str. They find a text only after AddStrings has been given
// kViewStrings, and each id needs its row there.
enum ViewString : int {
  kStrKeyNotFound = 61446,
  kStrHoldFailed = 61455,
  kStrReleaseFailed = 61456,
  kStrDeleteFailed = 61457,
  kStrReallyDelete = 61468,
  kStrHelpLine = 61477,
  kStrTitleReceive = 61478,
  kStrTitleReceived = 61479,
  kStrTitleSend = 61480,
  kStrTitleSent = 61481,
  kStrSelStation = 61484,
  kStrSelFile = 61485,
  kStrNoSid = 61467,
};

// The context menu's texts are its command ids plus this base.
constexpr int kContextTextBase = 200000;

// Each row holds id, English and German text, with umlauts as UTF-8 bytes. A \x escape takes in
// every hex digit that follows it, so a text where a letter from a to f or a digit comes next has
// to be split into two literals.
const StringRow kViewStrings[] = {
    {kStrKeyNotFound, "Key not found!", "Schl\xC3\xBCssel nicht gefunden!"},
    {kStrHoldFailed, "it isn't possible to hold this send entry",
     "dieser Sendeauftrag kann nicht angehalten werden"},
    {kStrReleaseFailed, "it isn't possible to release this send entry",
     "dieser Sendeauftrag kann nicht freigegeben werden"},
    {kStrDeleteFailed, "it isn't possible to delete this send entry",
     "dieser Sendeauftrag kann nicht gel\xC3\xB6scht werden"},
    {kStrReallyDelete, "Do you really want to delete this entry?", "Wollen Sie diesen Auftrag wirklich l\xC3\xB6schen?"},
    {kStrHelpLine, "Press F1 for help, F5 for refresh.", "F1 f\xC3\xBCr Hilfe, F5 zum Aktualisieren."},
    {kStrTitleReceive, "Zyntra Dialog - display of not yet completely received dataset",
     "Zyntra Dialog - noch nicht vollst\xC3\xA4ndig empfangene Dateien"},
    {kStrTitleReceived, "Zyntra Dialog - display of completely received datasets",
     "Zyntra Dialog - vollst\xC3\xA4ndig empfangene Dateien"},
    {kStrTitleSend, "Zyntra Dialog - display of not transmitted datasets",
     "Zyntra Dialog - noch nicht gesendete Dateien"},
    {kStrTitleSent, "Zyntra Dialog - display of completely transmitted datasets",
     "Zyntra Dialog - vollst\xC3\xA4ndig gesendete Dateien"},
    {kStrSelStation, "Selected Station: ", "Ausgew\xC3\xA4hlte Station: "},
    {kStrSelFile, "Selected File Name: ", "Ausgew\xC3\xA4hlter Dateiname: "},
    {kStrNoSid, "SID doesn't exist", "SID existiert nicht"},
    {kContextTextBase + 32807, "Refresh View", "Ansicht aktualisieren"},
    {kContextTextBase + 32808, "Selection Criterias", "Auswahlkriterien"},
    {kContextTextBase + 32803, "New Send Entry", "Neuer Sendeauftrag"},
    {kContextTextBase + 32805, "Change", "\xC3\x84ndern"},
    {kContextTextBase + 32806, "Delete", "L\xC3\xB6schen"},
    {kContextTextBase + 32801, "Hold", "Anhalten"},
    {kContextTextBase + 32802, "Release", "Freigeben"},
    {kContextTextBase + 32812, "Release EERP", "EERP freigeben"},
    {kContextTextBase + 32814, "Delete EERP", "EERP l\xC3\xB6schen"},
};

// Runs a function once after a delay on the loop's thread.
class CDelayed : public FXObject {
  FXDECLARE(CDelayed)
 public:
  enum { ID_FIRE = 1 };
  // FXIMPLEMENT's factory needs a default constructor. An object made this way has an empty fn_,
  // which onFire skips.
  CDelayed() = default;
  explicit CDelayed(std::function<void()> fn) : fn_(std::move(fn)) {}
  long onFire(FXObject*, FXSelector, void*) {
    if (fn_) fn_();
    return 1;
  }

 private:
  std::function<void()> fn_;
};
// ID_FIRE ties the timeout to onFire. addTimeout and removeTimeout must be given the same id, or
// the removal does not find the pending timeout.
FXDEFMAP(CDelayed) kDelayedMap[] = {FXMAPFUNC(SEL_TIMEOUT, CDelayed::ID_FIRE, CDelayed::onFire)};
FXIMPLEMENT(CDelayed, FXObject, kDelayedMap, ARRAYNUMBER(kDelayedMap))

bool IsSendMode(int mode) { return mode == kModeSend || mode == kModeSent; }

// The user is checked again before every change: his row may be gone or his
// privilege taken since the start.
bool UserAllowed() {
  // A fresh CUser is made for each check, so no earlier answer is reused. The refusal message is
  // shown here, and callers just return on false.
  CUser user;
  if (user.IsUserAuthorized()) return true;
  MessageBox(Str(61488), BoxIcon::kExclamation, BoxButtons::kOk);
  return false;
}

}  // namespace

int StateCode(char letter, bool with_w) {
  switch (letter) {
    case 'h': return 1;
    case 'd': return 3;
    case 'p': return 4;
    case 'q': return 5;
    case 'f': return 6;
    case 's': return 7;
    // ShowDetails passes true for the two letters that drive the rules, so 'w' becomes 9 there and
    // can allow the EERP commands. For the third letter it passes false, and 'w' falls in with the
    // unknown letters as 2.
    case 'w': return with_w ? 9 : 2;
    case '-':
    case '\0': return 8;
    default: return 2;
  }
}

// The second code counts only when the first is 8, that is, when the first letter is '-' or
// absent. Letters '-' and 'h' give 8 and 1, which allow release and delete; '-' and 'q' give 8 and
// 5, which allow delete only. A first letter 'f' gives 6 and allows only hold. The mode matters
// for eerp alone, because SetMode hides the buttons that a mode does not offer.
Allowed ButtonRules(int mode, int c1, int c2) {
  Allowed a;
  if (c1 == 8) {
    a.del = c2 == 5 || c2 == 1;
    a.release = c2 == 1;
  } else {
    a.hold = c1 == 6 || c1 == 5;
    a.release = c1 == 1;
    a.del = c1 == 4 || c1 == 1 || c1 == 7;
  }
  a.eerp = mode == kModeReceive && c1 == 9;
  return a;
}

// Stricter than ButtonRules, because menu commands are not hidden by mode: in the sent and
// received modes every flag is false, and hold needs the send mode. Codes 8 and 1 in receive mode
// allow release by ButtonRules but nothing here.
Allowed MenuRules(int mode, int c1, int c2) {
  const bool open = mode == kModeSend || mode == kModeReceive;
  Allowed a;
  a.release = (open && c1 == 1) || (mode == kModeSend && c1 == 8 && c2 == 1);
  a.del = (open && (c1 == 1 || c1 == 4 || c1 == 7)) || (mode == kModeSend && c1 == 8 && (c2 == 1 || c2 == 5));
  a.hold = mode == kModeSend && (c1 == 6 || c1 == 5);
  a.eerp = mode == kModeReceive && c1 == 9;
  return a;
}

// These ids must match the ones in kViewStrings, where each has its text at the id plus
// kContextTextBase, and the pairs in the constructor that lead to the menu commands.
enum ContextCommand : int {
  kCtxHold = 32801,
  kCtxRelease = 32802,
  kCtxNew = 32803,
  kCtxChange = 32805,
  kCtxDelete = 32806,
  kCtxRefresh = 32807,
  kCtxSelect = 32808,
  kCtxReleaseEerp = 32812,
  kCtxDeleteEerp = 32814,
};

// The table is registered here as well as in the constructor, so the lookup does not depend on a
// view having been made. Command 32807 reads text 232807.
std::string ContextMenuText(int id) {
  AddStrings(std::span<const StringRow>(kViewStrings, std::size(kViewStrings)));
  return Str(kContextTextBase + id);
}

// Change follows b.del, because changing an entry means creating a new one and deleting the old.
// The caller passes the flags of ButtonRules, not those of MenuRules, so the context menu agrees
// with the buttons.
std::vector<MenuEntry> ContextMenuEntries(bool hit, int mode, const Allowed& b, bool eerp) {
  if (!hit || (mode != kModeSend && mode != kModeReceive))
    return {{kCtxRefresh, true}, {kCtxSelect, true}, {0, false}, {kCtxNew, true}};
  return {{kCtxRefresh, true}, {kCtxSelect, true},      {0, false},         {kCtxNew, true},
          {kCtxChange, b.del}, {0, false},               {kCtxDelete, b.del}, {kCtxHold, b.hold},
          {kCtxRelease, b.release}, {0, false},          {kCtxReleaseEerp, eerp}, {kCtxDeleteEerp, eerp}};
}

// FOX sends mouse events with message id 0. This entry takes the place of FXList's own handler, so
// onRightRelease has to call the base handler itself.
FXDEFMAP(CJobListBox) kJobListMap[] = {
    FXMAPFUNC(SEL_RIGHTBUTTONRELEASE, 0, CJobListBox::onRightRelease),
};
FXIMPLEMENT(CJobListBox, FXList, kJobListMap, ARRAYNUMBER(kJobListMap))

CJobListBox::CJobListBox(FXComposite* parent, FXObject* target, FXSelector sel, FXuint opts)
    : FXList(parent, target, sel, opts) {}

long CJobListBox::onRightRelease(FXObject* sender, FXSelector sel, void* ptr) {
  FXList::onRightBtnRelease(sender, sel, ptr);
  const auto* ev = static_cast<const FXEvent*>(ptr);
  // getItemAt gives -1 below the last line. The selection then stays as it was and only the hit
  // flag tells the callback that no line was meant.
  const int i = getItemAt(ev->win_x, ev->win_y);
  const bool hit = i >= 0;
  if (hit) {
    setCurrentItem(i, TRUE);
    selectItem(i, TRUE);
  }
  // The list lookup uses window coordinates, while the callback gets root coordinates, which a
  // popup menu needs.
  if (on_right_click) on_right_click(hit, ev->root_x, ev->root_y);
  return 1;
}

// The code "h" becomes "*h", while an empty code and "eee" stay as they are.
std::string StateCriterion(const std::string& code) {
  if (!code.empty() && code.size() < 3) return "*" + code;
  return code;
}

// The widgets belong to their FOX parents, and the view keeps plain pointers to them. The strings
// are registered first, because later calls such as SetMode look them up.
CSeDialogView::CSeDialogView(CMainFrame* frame, CDiaDoc* document) : frame_(frame), document_(document) {
  AddStrings(std::span<const StringRow>(kViewStrings, std::size(kViewStrings)));
  FXComposite* area = frame_->ClientArea();
  // A fixed pitch keeps the captions, which are spaced by hand, in line with the list's columns.
  // FOX widgets do not own their font, so font_ has to outlive the label and the list that use it.
  font_ = std::make_unique<FXFont>(frame_->getApp(), "courier", 10, FXFont::Normal, FXFont::Straight,
                                   FONTENCODING_DEFAULT, FXFont::NonExpanded, FXFont::Fixed);
  // The captions above the list's columns, in the list's font.
  auto* captions = new FXLabel(area, "  Entry-No.:  New File Name                  Station           Disposition Time  State",
                               nullptr, LAYOUT_FILL_X | JUSTIFY_LEFT);
  captions->setFont(font_.get());
  auto* list_frame = new FXVerticalFrame(area, FRAME_SUNKEN | LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  list_ = new CJobListBox(list_frame, &controls_, SelectorOf(kIdJobList),
                          LIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  // ShowDetails has to run first: it sets buttons_ and eerp_ for the line just selected, and
  // ShowContextMenu enables its entries from them.
  list_->on_right_click = [this](bool hit, int x, int y) {
    ShowDetails();
    ShowContextMenu(hit, x, y);
  };
  list_->setFont(font_.get());
  // Sorts by the whole line's text without regard to case, so a line's index says nothing about
  // its place in the document's map.
  list_->setSortFunc(FXList::ascendingCase);
  // Four columns hold two pairs of caption and field per row, so the 18 fields below fill nine
  // rows.
  auto* details = new FXMatrix(area, 4, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  struct FieldRow {
    const char* caption;
    int id;
  };
  // Each id that ShowDetails sets must have a row here, because it reaches the labels through
  // fields_[id] without a check. The order of the rows is the order on the screen.
  for (const FieldRow& f : {FieldRow{"File Name:", kIdFileName}, FieldRow{"Partner:", kIdPartner},
                            FieldRow{"Local Name:", kIdLocalName}, FieldRow{"State:", kIdState},
                            FieldRow{"Transmitted:", kIdTransferred}, FieldRow{"Block Size:", kIdRecordLength},
                            FieldRow{"Format:", kIdFormat}, FieldRow{"Send Attempts:", kIdSendAttempts},
                            FieldRow{"Encryption:", kIdEncryption}, FieldRow{"Compression:", kIdCompression},
                            FieldRow{"No. 1:", kIdNumber1}, FieldRow{"No. 2:", kIdNumber2},
                            FieldRow{"No. 3:", kIdNumber3}, FieldRow{"Disposition:", kIdDate1},
                            FieldRow{"Start of Transmission:", kIdDate2}, FieldRow{"End of Transmission:", kIdDate3},
                            FieldRow{"Time:", kIdDate4}, FieldRow{"", kIdDisposition}})
    fields_[f.id] = AddField(details, f.caption, f.id);
  auto* buttons = new FXHorizontalFrame(area, LAYOUT_FILL_X);
  struct ButtonRow {
    const char* text;
    int id;
  };
  for (const ButtonRow& b : {ButtonRow{"New Send Entry", kIdButtonNew}, ButtonRow{"Delete", kIdButtonDelete},
                             ButtonRow{"Hold", kIdButtonHold}, ButtonRow{"Release", kIdButtonRelease},
                             ButtonRow{"Select...", kIdButtonSelect}, ButtonRow{"Refresh", kIdButtonRefresh}})
    buttons_by_id_[b.id] = new FXButton(buttons, b.text, nullptr, &controls_, SelectorOf(b.id), BUTTON_NORMAL);

  // Passing false keeps the selected job selected. The lambda is copied into both command targets,
  // so the button and the menu command act alike.
  auto refresh = [this] {
    CWaitCursor wait;
    RefreshList(false);
  };
  controls_.OnCommand(kIdJobList, [this] { ShowDetails(); });
  controls_.OnCommand(kIdButtonNew, [this] { OnNew(); });
  controls_.OnCommand(kIdButtonSelect, [this] { OnSelect(); });
  controls_.OnCommand(kIdButtonRefresh, refresh);
  controls_.OnCommand(kIdButtonHold, [this] { OnHold(); });
  controls_.OnCommand(kIdButtonRelease, [this] { OnRelease(); });
  controls_.OnCommand(kIdButtonDelete, [this] { OnDelete(); });

  // These handlers capture this and stay registered with the frame, so the view must live for as
  // long as the frame can run commands.
  CCommandTarget& cmds = frame_->Commands();
  cmds.OnCommand(kCmdRefresh, refresh);
  cmds.OnCommand(kCmdNew, [this] { OnNew(); });
  cmds.OnCommand(kCmdSelect, [this] { OnSelect(); });
  cmds.OnCommand(kCmdChange, [this] { OnChange(); });
  // The rule is worked out at each update from the codes ShowDetails last stored in the document.
  // Change shares the flag of Delete.
  cmds.OnUpdate(kCmdChange, [rules = [this] {
                  return MenuRules(document_->GetMode(), document_->GetStateCode(0), document_->GetStateCode(1));
                }] { return rules().del; });
  cmds.OnCommand(kCmdHold, [this] { OnHold(); });
  cmds.OnCommand(kCmdRelease, [this] { OnRelease(); });
  cmds.OnCommand(kCmdDelete, [this] { OnDelete(); });
  cmds.OnCommand(kCmdReleaseEerp, [this] { OnEerp(true); });
  cmds.OnCommand(kCmdDeleteEerp, [this] { OnEerp(false); });
  cmds.OnCommand(kCmdModeSend, [this] { OnModeCommand(kModeSend); });
  cmds.OnCommand(kCmdModeReceive, [this] { OnModeCommand(kModeReceive); });
  cmds.OnCommand(kCmdModeSent, [this] { OnModeCommand(kModeSent); });
  cmds.OnCommand(kCmdModeReceived, [this] { OnModeCommand(kModeReceived); });
  // The context menu's commands are the menu's.
  const std::pair<int, int> same[] = {{kCtxHold, kCmdHold},       {kCtxRelease, kCmdRelease},
                                      {kCtxNew, kCmdNew},         {kCtxChange, kCmdChange},
                                      {kCtxDelete, kCmdDelete},   {kCtxRefresh, kCmdRefresh},
                                      {kCtxSelect, kCmdSelect},   {kCtxReleaseEerp, kCmdReleaseEerp},
                                      {kCtxDeleteEerp, kCmdDeleteEerp}};
  // Goes through the frame's command instead of repeating the handler, so both menus share one
  // path. The command id is copied into the lambda because same is gone once the constructor
  // returns.
  for (const auto& [ctx, cmd] : same) controls_.OnCommand(ctx, [this, cmd = cmd] { frame_->Commands().Run(cmd); });
  auto rules = [this] {
    return MenuRules(document_->GetMode(), document_->GetStateCode(0), document_->GetStateCode(1));
  };
  cmds.OnUpdate(kCmdRelease, [rules] { return rules().release; });
  cmds.OnUpdate(kCmdDelete, [rules] { return rules().del; });
  cmds.OnUpdate(kCmdHold, [rules] { return rules().hold; });
  // The EERP commands read eerp_ rather than the rules, because ShowDetails sets it back to false
  // when no job is selected.
  cmds.OnUpdate(kCmdReleaseEerp, [this] { return eerp_; });
  cmds.OnUpdate(kCmdDeleteEerp, [this] { return eerp_; });
}

// FOX keeps a plain pointer to a timeout's target, so a pending one has to be removed before
// first_fill_ is freed. The pointer is null if OnInitialUpdate did not run.
CSeDialogView::~CSeDialogView() {
  if (first_fill_) frame_->getApp()->removeTimeout(first_fill_.get(), CDelayed::ID_FIRE);
}

// Adds exactly two children, the caption and then the field. The matrix fills its cells in order
// of creation, so one child more or less would shift the fields that follow.
FXLabel* CSeDialogView::AddField(FXComposite* parent, const char* caption, int id) {
  new FXLabel(parent, caption, nullptr, JUSTIFY_LEFT);
  auto* field = new FXLabel(parent, "", nullptr, FRAME_SUNKEN | JUSTIFY_LEFT | LAYOUT_FILL_X | LAYOUT_FILL_COLUMN);
  field->setSelector(SelectorOf(id));
  return field;
}

// Uses find, since operator[] would add a null label for an unknown id; such an id gives an empty
// text.
std::string CSeDialogView::Field(int id) const {
  const auto it = fields_.find(id);
  return it == fields_.end() ? std::string() : std::string(it->second->getText().text());
}

void CSeDialogView::OnInitialUpdate(int first_fill_ms) {
  if (list_->getNumItems() > 0) list_->setCurrentItem(0);
  ShowDetails();
  // SetMode sets only the title and the buttons; the document's own mode is not touched here.
  SetMode(kModeSend);
  // The timeout runs the Refresh button's command, so the first fill takes the same path as a
  // later click. Until then the form shows an empty list.
  first_fill_ = std::make_unique<CDelayed>([this] { controls_.Run(kIdButtonRefresh); });
  frame_->getApp()->addTimeout(first_fill_.get(), CDelayed::ID_FIRE, first_fill_ms);
  eerp_ = false;
}

// Rebuilds the list from the document. With select_first the first line wins even if the old job
// is still there, which suits a change of mode or criteria; otherwise the job in selected_ is
// looked for again.
void CSeDialogView::RefreshList(bool select_first) {
  document_->ReadEntries();
  list_->clearItems();
  for (const auto& [cn, entry] : document_->Jobs()) {
    const std::string line = CDiaDoc::FormatLine(document_->GetMode(), *entry);
    // The job number itself is stored in the item's data pointer, so nothing is allocated and
    // clearItems has nothing to free. Readers cast it back the same way.
    list_->appendItem(line.c_str(), nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(cn)));
  }
  list_->sortItems();
  for (int i = 0; i < list_->getNumItems(); ++i) {
    // Compares job numbers and not indices, because new jobs and the sorting can move the line.
    if (selected_ && static_cast<int32_t>(reinterpret_cast<intptr_t>(list_->getItemData(i))) == *selected_) {
      list_->setCurrentItem(i);
      list_->selectItem(i);
    }
  }
  if ((select_first || list_->getCurrentItem() < 0) && list_->getNumItems() > 0) {
    list_->setCurrentItem(0);
    list_->selectItem(0);
  }
  // Needed even if the same job is selected again, as its state letters may have changed and the
  // buttons depend on them.
  ShowDetails();
  ShowStatusText();
}

std::optional<int32_t> CSeDialogView::GetSelectedNumber() const {
  const int i = list_->getCurrentItem();
  // The checks come before getItemData, because FOX aborts the program on an index out of range.
  if (list_->getNumItems() == 0 || i < 0) return std::nullopt;
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(list_->getItemData(i)));
}

void CSeDialogView::ClearDetails() {
  for (auto& [id, field] : fields_) field->setText("");
}

void CSeDialogView::ShowDetails() {
  // Everything is disallowed first, so the early returns below leave Hold, Release and Delete
  // disabled instead of showing the last job's rights.
  buttons_ = Allowed{};
  eerp_ = false;
  auto apply = [this] {
    buttons_by_id_[kIdButtonHold]->setState(STATE_UP);
    buttons_by_id_[kIdButtonHold]->enable();
    if (!buttons_.hold) buttons_by_id_[kIdButtonHold]->disable();
    buttons_by_id_[kIdButtonRelease]->enable();
    if (!buttons_.release) buttons_by_id_[kIdButtonRelease]->disable();
    buttons_by_id_[kIdButtonDelete]->enable();
    if (!buttons_.del) buttons_by_id_[kIdButtonDelete]->disable();
  };
  const std::optional<int32_t> number = GetSelectedNumber();
  if (!number) {
    ClearDetails();
    apply();
    return;
  }
  // Remembered only when a line is selected. An empty list therefore keeps the old number, and a
  // later refresh can find that job again.
  selected_ = number;
  const auto it = document_->Jobs().find(*number);
  if (it == document_->Jobs().end()) {
    ClearDetails();
    apply();
    return;
  }
  const CJobEntry& e = *it->second;
  const int mode = document_->GetMode();
  const bool send = IsSendMode(mode);
  auto set = [this](int id, const std::string& text) { fields_[id]->setText(text.c_str()); };
  set(kIdNumber1, std::to_string(send ? e.m_cnSE : e.m_cnIE));
  set(kIdNumber2, std::to_string(send ? e.m_cnSK : e.m_cnIZ));
  // A third number of 0 is shown as an empty field.
  const int32_t third = send ? e.m_cnIE : e.m_cnRE;
  set(kIdNumber3, third != 0 ? std::to_string(third) : "");
  set(kIdDate1, e.m_listDate);
  set(kIdDate2, e.m_begin);
  set(kIdDate3, e.m_end);
  set(kIdDate4, send ? e.m_schedule : e.m_done);
  // The longest 64-bit value takes 20 characters with its sign, so 32 bytes are enough.
  char size[32];
  std::snprintf(size, sizeof size, "%" PRId64, e.m_size);
  set(kIdTransferred, size);
  set(kIdSendAttempts, std::to_string(e.m_sendAtt));
  set(kIdRecordLength, std::to_string(e.m_maxRecl));
  set(kIdFileName, e.m_vdsn);
  set(kIdFormat, e.m_recfm);
  set(kIdLocalName, e.m_dsnLocal);
  set(kIdState, e.m_stateText + "  (" + e.m_stateLetters + ")");
  set(kIdDisposition, e.m_disposition);
  set(kIdPartner, e.m_partnerDetail);
  set(kIdCompression, e.m_compression);
  set(kIdEncryption, e.m_encryption);
  // The letters come from different members for send and receive jobs, but the rules see the same
  // pair of codes. In send mode m_stSK '-' and m_stSE 'h' give 8 and 1, so Release and Delete are
  // enabled.
  const int c1 = StateCode(send ? e.m_stSK : e.m_stIZ, true);
  const int c2 = StateCode(send ? e.m_stSE : e.m_stIE, true);
  const int c3 = StateCode(e.m_stET, false);
  // The document keeps the codes for MenuRules, which the frame's update handlers call later.
  document_->SetStateCode(0, c1);
  document_->SetStateCode(1, c2);
  document_->SetStateCode(2, c3);
  buttons_ = ButtonRules(mode, c1, c2);
  eerp_ = buttons_.eerp;
  apply();
}

// Adapts title and buttons to the mode but does not change the document. ShowDetails reads the
// mode from there, so a caller that switches modes has to set it in the document first.
void CSeDialogView::SetMode(int mode) {
  int title = kStrTitleSend;
  const bool receive = mode == kModeReceive || mode == kModeReceived;
  if (mode == kModeReceive) title = kStrTitleReceive;
  if (mode == kModeReceived) title = kStrTitleReceived;
  if (mode == kModeSent) title = kStrTitleSent;
  // Showing all three first undoes what the previous mode hid. Both receive modes then hide Hold,
  // and the sent mode hides all three.
  for (int id : {kIdButtonHold, kIdButtonRelease, kIdButtonDelete}) buttons_by_id_[id]->show();
  if (receive) buttons_by_id_[kIdButtonHold]->hide();
  if (mode == kModeSent)
    for (int id : {kIdButtonHold, kIdButtonRelease, kIdButtonDelete}) buttons_by_id_[id]->hide();
  ShowDetails();
  frame_->setTitle(Str(title).c_str());
  // show and hide do not arrange the neighbours by themselves in FOX; recalc has the area laid out
  // anew.
  frame_->ClientArea()->recalc();
}

void CSeDialogView::ShowStatusText() {
  FXStatusBar* bar = frame_->StatusBar();
  if (bar == nullptr) return;
  std::string text;
  if (document_->GetVDSNCriterion().empty())
    text = Str(kStrHelpLine);
  else
    text = Str(kStrSelFile) + " " + document_->GetVDSNCriterion() + "        " + Str(kStrSelStation) + " " +
           document_->GetSIDCriterion();
  // The normal text is what FOX returns to after a passing help text, and setText shows the new
  // text at once. Both are set so that the old text does not come back.
  bar->getStatusLine()->setNormalText(text.c_str());
  bar->getStatusLine()->setText(text.c_str());
}

// The criterion and the mode go into the document first, because SetMode reads the mode through
// ShowDetails and RefreshList reads the entries by them. The remembered job belongs to the old
// mode's list, so the first line is selected.
void CSeDialogView::OnModeCommand(int mode) {
  document_->SetStatusCriterion(mode == kModeSend ? "*" : mode == kModeReceive ? "" : "eee");
  document_->SetMode(mode);
  SetMode(mode);
  RefreshList(true);
}

void CSeDialogView::OnHold() {
  if (!UserAllowed()) return;
  const std::optional<int32_t> number = GetSelectedNumber();
  if (!number) return;
  const bool send = IsSendMode(document_->GetMode());
  // The last argument picks the change: 1 holds, 2 releases in OnRelease, 3 deletes in OnDelete. A
  // result of 0 means failure, unlike the station calls, where 0 means success.
  const int ok = send ? document_->SetSendEntry(*number, "", 1) : document_->SetRcvEntry(*number, 1);
  if (ok != 0)
    RefreshList(false);
  else
    MessageBox(Str(kStrHoldFailed), BoxIcon::kExclamation, BoxButtons::kOk);
}

void CSeDialogView::OnRelease() {
  if (!UserAllowed()) return;
  const std::optional<int32_t> number = GetSelectedNumber();
  if (!number) return;
  int ok = 0;
  if (IsSendMode(document_->GetMode())) {
    ok = document_->SetSendEntry(*number, "", 2);
  } else {
    // A receive job is released by its m_cnIZ and not by the list's number, so the entry has to be
    // found first. If it is missing, ok stays 0 and the failure message follows as well.
    const auto it = document_->Jobs().find(*number);
    if (it == document_->Jobs().end())
      MessageBox(Str(kStrKeyNotFound), BoxIcon::kExclamation, BoxButtons::kOk);
    else
      ok = document_->SetRcvEntry(it->second->m_cnIZ, 2);
  }
  if (ok != 0)
    RefreshList(false);
  else
    MessageBox(Str(kStrReleaseFailed), BoxIcon::kExclamation, BoxButtons::kOk);
}

void CSeDialogView::OnDelete() {
  if (MessageBox(Str(kStrReallyDelete), BoxIcon::kQuestion, BoxButtons::kOkCancel) != kAnswerOk) return;
  if (!UserAllowed()) return;
  const std::optional<int32_t> number = GetSelectedNumber();
  if (!number) return;
  const auto it = document_->Jobs().find(*number);
  int ok = 0;
  if (IsSendMode(document_->GetMode())) {
    // Deleting a send entry also passes the partner, or an empty text if the job is no longer in
    // the map. A receive job is deleted by its m_cnIZ, as in OnRelease.
    ok = document_->SetSendEntry(*number, it != document_->Jobs().end() ? it->second->m_partner : "", 3);
  } else if (it == document_->Jobs().end()) {
    MessageBox(Str(kStrKeyNotFound), BoxIcon::kExclamation, BoxButtons::kOk);
  } else {
    ok = document_->SetRcvEntry(it->second->m_cnIZ, 3);
  }
  if (ok != 0)
    RefreshList(false);
  else
    MessageBox(Str(kStrDeleteFailed), BoxIcon::kExclamation, BoxButtons::kOk);
}

void CSeDialogView::OnEerp(bool release) {
  if (!UserAllowed()) return;
  const std::optional<int32_t> number = GetSelectedNumber();
  if (!number) return;
  const auto it = document_->Jobs().find(*number);
  if (it == document_->Jobs().end()) return;
  // Both EERP calls take the entry's m_cnIE, not the job number of the list. A result of 0 leaves
  // the list as it is.
  const int32_t cn_ie = it->second->m_cnIE;
  if ((release ? document_->ReleaseEerp(cn_ie) : document_->DeleteEerp(cn_ie)) != 0) RefreshList(false);
}

// Gives each user a section of his own for the send defaults, and one shared section when no user
// name is known.
std::string CSeDialogView::ProfileSection() const {
  const std::string user = EffectiveUserName();
  return user.empty() ? "unknown_user" : user;
}

void CSeDialogView::SaveDefaults(const SendEntryValues& v) {
  CProfile profile(frame_->getApp());
  const std::string section = ProfileSection();
  // The keys must stay the same as those OnNew reads. Switches are stored as YES or NO, and OnNew
  // looks only at the first letter.
  const std::pair<const char*, std::string> values[] = {
      {"VDSN", v.vdsn},         {"DSN", v.dsn},
      {"SID", v.sid},           {"DISP", v.disp},
      {"FORMAT", v.format},     {"FTYPE", v.ftype},
      {"INITTIME", v.inittime}, {"CODEIN", v.codein},
      {"CODEOUT", v.codeout},   {"CODETABLE", v.codetable},
      {"LABEL", v.label},       {"SERIAL", v.serial ? "YES" : "NO"},
      {"TSTAMP", v.tstamp},     {"COMP", v.compression ? "YES" : "NO"},
      {"CRYP", v.encryption ? "YES" : "NO"}, {"MAXRECL", std::to_string(v.maxrecl)}};
  for (const auto& [key, value] : values) profile.WriteProfileString(section, key, value);
}

// Repeats the dialog until create returns 1, which gives true, or the dialog ends with something
// other than 1, which gives false. Refused values lead back to the dialog.
bool CSeDialogView::RunSendEntry(CSendEntryDlg& dialog, const std::function<int(const SendEntryValues&)>& create) {
  for (;;) {
    const int ok = run_dialog_ ? run_dialog_(dialog) : dialog.Run();
    if (ok != 1) return false;
    const SendEntryValues v = dialog.Values();
    // Saved before the checks below, so the defaults are kept even if these values are then
    // refused or the creation fails.
    if (dialog.SaveRequested()) SaveDefaults(v);
    // A station id must have 1 to 16 characters.
    if (v.sid.empty() || v.sid.size() > 16) {
      MessageBox(Str(kStrNoSid), BoxIcon::kExclamation, BoxButtons::kOk);
      continue;
    }
    if (v.vdsn.size() > 26 || v.dsn.empty()) {
      // The edits limit typing; a longer value from elsewhere is refused.
      MessageBox(StrF(kStrValueTooLong, "New File Name:", 26), BoxIcon::kExclamation, BoxButtons::kOk);
      continue;
    }
    if (create(v) == 1) return true;
  }
}

namespace {

std::string YesNoText(bool on) { return on ? "YES" : "NO"; }

}  // namespace

void CSeDialogView::OnNew() {
  if (!UserAllowed()) return;
  CWaitCursor wait;
  FillStationList();
  CProfile profile(frame_->getApp());
  const std::string section = ProfileSection();
  // A key that was not saved yet gives the default passed here, which is an empty text for most
  // fields.
  auto read = [&](const char* key, const char* def = "") { return profile.GetProfileString(section, key, def); };
  SendEntryValues v;
  v.sid = read("SID");
  v.dsn = read("DSN");
  v.vdsn = read("VDSN");
  v.disp = read("DISP");
  v.inittime = read("INITTIME");
  v.format = read("FORMAT", "U");
  v.ftype = read("FTYPE", "V");
  v.codein = read("CODEIN");
  v.codeout = read("CODEOUT");
  v.codetable = read("CODETABLE");
  v.label = read("LABEL");
  // rfind with position 0 looks only at the first character: "YES" gives 0 and so true, while "NO"
  // and an empty text give npos and so false.
  v.serial = read("SERIAL", "NO").rfind('Y', 0) == 0;
  v.compression = read("COMP", "NO").rfind('Y', 0) == 0;
  v.encryption = read("CRYP", "NO").rfind('Y', 0) == 0;
  v.tstamp = read("TSTAMP");
  // A missing or non-numeric length becomes 0. Formats U and T keep 0, and for other formats
  // anything below 1 becomes 80.
  v.maxrecl = static_cast<int32_t>(std::strtol(read("MAXRECL").c_str(), nullptr, 10));
  if (v.format == "U" || v.format == "T")
    v.maxrecl = 0;
  else if (v.maxrecl < 1)
    v.maxrecl = 80;
  if (v.dsn.empty()) {
    // Without a saved file name the user picks one before the dialog opens. An empty choice means
    // Cancel and ends the command.
    v.dsn = choose_file_ ? choose_file_() : RunFileDialog(frame_, FileDialogSpec{Str(kStrChooseSendFile), "", "", "All Files (*)", "", false});
    if (v.dsn.empty()) return;
  }
  if (v.vdsn.empty()) v.vdsn = ProposedVdsn(v.dsn);
  // Cut to the same 26 characters that RunSendEntry accepts, or the proposed name itself would be
  // refused.
  if (v.vdsn.size() > 26) v.vdsn.resize(26);
  CSendEntryDlg dialog(frame_, v, false);
  dialog.SetStations(&stations_);
  dialog.SetHelpHandler(help_);
  const bool created = RunSendEntry(dialog, [this](const SendEntryValues& e) {
    // A copy, because the dialog's values are const here. "V" is replaced by the first character
    // of the parameter's value; if the parameter cannot be read or is empty, "V" is passed on.
    std::string ftype = e.ftype;
    if (ftype == "V") {
      // The installation's default file type stands for "internal".
      CParms parm("VFTYP");
      if (parm.GetParmFromDB() == 0 && !parm.GetValue().empty()) ftype = parm.GetValue().substr(0, 1);
    }
    return document_->CreateSendEntry(e.dsn, e.disp, e.format, e.codein, e.inittime, YesNoText(e.serial), e.label,
                                      ftype, e.maxrecl, e.tstamp, YesNoText(e.compression),
                                      YesNoText(e.encryption), e.sid, e.vdsn, e.codeout, e.codetable);
  });
  if (created) RefreshList(false);
}

void CSeDialogView::OnChange() {
  if (!UserAllowed()) return;
  CWaitCursor wait;
  FillStationList();
  const std::optional<int32_t> number = GetSelectedNumber();
  if (!number) return;
  const auto it = document_->Jobs().find(*number);
  if (it == document_->Jobs().end()) return;
  // A copy and not a reference, because the partner is needed again after the dialog and the
  // creation, when the document's entries may have been read anew.
  const CJobEntry e = *it->second;
  SendEntryValues v;
  v.vdsn = e.m_vdsn;
  v.dsn = e.m_dsnLocal;
  v.sid = e.m_partner;
  v.format = e.m_recfm;
  v.ftype = e.m_fileType;
  // An entry whose letter is 'h' carries "h" in place of a time, so the replacement is created
  // with that mark and not with the listed date.
  v.inittime = e.m_stSE == 'h' ? "h" : e.m_listDate;
  v.disp = e.m_keep != 0 ? "K" : "D";
  v.codein = e.m_codeIn;
  v.codeout = e.m_codeOut == "X" ? "A" : e.m_codeOut;
  v.codetable = e.m_codeTable;
  v.label = e.m_label;
  v.tstamp = e.m_tstamp != 0 ? "Y" : "N";
  v.maxrecl = (v.format == "U" || v.format == "T") ? 0 : e.m_maxRecl;
  v.serial = e.m_serial.rfind('Y', 0) == 0;
  v.compression = e.m_compression.rfind('Y', 0) == 0;
  v.encryption = e.m_encryption.rfind('Y', 0) == 0;
  CSendEntryDlg dialog(frame_, v, true);
  dialog.SetStations(&stations_);
  dialog.SetHelpHandler(help_);
  // The new entry is made first; the old one goes only once it exists, so a
  // refused creation loses nothing.
  const bool created = RunSendEntry(dialog, [this](const SendEntryValues& n) {
    return document_->CreateSendEntry(n.dsn, n.disp, n.format, n.codein, n.inittime, YesNoText(n.serial), n.label,
                                      n.ftype, n.maxrecl, n.tstamp, YesNoText(n.compression),
                                      YesNoText(n.encryption), n.sid, n.vdsn, n.codeout, n.codetable);
  });
  if (!created) return;
  // Uses the old entry's partner, since the user may have chosen another station in the dialog. If
  // the deletion fails both entries exist, and the refresh runs in either case to show the new
  // one.
  if (document_->SetSendEntry(*number, e.m_partner, 3) == 0)
    MessageBox(Str(kStrDeleteFailed), BoxIcon::kExclamation, BoxButtons::kOk);
  RefreshList(false);
}

// Walks the stations by asking each one for its successor, starting from an object without a SID.
// The old list is cleared first, so an error on the way leaves only the stations read up to then.
void CSeDialogView::FillStationList() {
  stations_.clear();
  CStation station;
  std::string next;
  if (station.GetNextStation(&next) != 0) return;
  // An empty next SID ends the walk. The guard ends it after 100000 steps should the successors
  // run in a circle.
  for (int guard = 0; guard < 100000 && !next.empty(); ++guard) {
    CStation current;
    if (current.SetSID(next.c_str()) != 0) break;
    (void)current.GetStationEntriesDB();
    char line[64];
    // The SID is padded on the left to 16 characters. With brackets and spaces that takes 20 of
    // the 63 usable characters, so a station name longer than 43 is cut, along with the closing
    // bracket.
    std::snprintf(line, sizeof line, "%16s  (%s)", next.c_str(), current.GetStationName().c_str());
    stations_.push_back(line);
    if (current.GetNextStation(&next) != 0) break;
  }
}

void CSeDialogView::OnSelect() {
  const int mode = document_->GetMode();
  // Offers the stations that FillStationList last put into stations_; the walk is not repeated
  // here.
  CSelectDlg dialog(frame_, document_->GetSIDCriterion(), document_->GetVDSNCriterion(),
                    document_->GetStatusCriterion(), mode == kModeSend || mode == kModeReceive, &stations_);
  dialog.SetHelpHandler(help_);
  if ((run_select_ ? run_select_(dialog) : dialog.Run()) != 1) return;
  document_->SetSIDCriterion(dialog.GetValue(kIdSelSid));
  document_->SetVDSNCriterion(dialog.GetValue(kIdSelVdsn));
  // The state code goes through StateCriterion before it is stored. The saving below takes its
  // values from the document, so the profile gets the criterion in that form and not as typed.
  document_->SetStatusCriterion(StateCriterion(dialog.GetValue(kIdSelState)));
  if (dialog.SaveRequested()) {
    CProfile profile(frame_->getApp());
    const std::string section = SelectionSection(EffectiveUserName());
    profile.WriteProfileString(section, "VDSN", document_->GetVDSNCriterion());
    profile.WriteProfileString(section, "SID", document_->GetSIDCriterion());
    profile.WriteProfileString(section, "STATUS", document_->GetStatusCriterion());
  }
  // The selected job may not match the new criteria, so the list starts at its first line.
  RefreshList(true);
}

void CSeDialogView::ShowContextMenu(bool hit, int x, int y) {
  // The pane lives on the stack and owns its items. runModalWhileShown returns only after the menu
  // has closed, so the pane exists for as long as it is on the screen.
  FXMenuPane pane(frame_);
  for (const MenuEntry& e : ContextMenuEntries(hit, document_->GetMode(), buttons_, eerp_)) {
    if (e.id == 0) {
      new FXMenuSeparator(&pane);
      continue;
    }
    auto* item = new FXMenuCommand(&pane, ContextMenuText(e.id).c_str(), nullptr, &controls_, SelectorOf(e.id));
    if (!e.enabled) item->disable();
  }
  // The items must be in place before create, which makes the windows for the pane and its
  // children; popup needs them.
  pane.create();
  pane.popup(nullptr, x, y);
  frame_->getApp()->runModalWhileShown(&pane);
}

}  // namespace zyn::gui::diant
