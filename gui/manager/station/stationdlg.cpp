// The station dialog.
//
// The pages live as long as the dialog; the sheet shows some of them (the
// route page only while the connection is Routing, none for a virtual
// station), the others wait in a hidden book with their values.  Receiver
// numbers of the local station follow the pages' order, which is the order
// of their numbers, so that a removal renumbers the pages and the partner
// references alike.
#include "gui/manager/station/stationdlg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <type_traits>

#include "gui/common/errorlist.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/document.h"
#include "gui/manager/station/odettedlg.h"
#include "gui/manager/station/stationstrings.h"
#include "gui/shared/opercmd.h"

namespace zyn::gui::manager {
namespace {

static_assert(CStationDlg::ID_LAST < kFirstId, "the removal message must not meet the controls' ids");

// Counts a single space as empty, as columns may hold one in place of no value. Two or more spaces
// are not blank.
bool Blank(const std::string& s) { return s.empty() || s == " "; }

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Text that does not begin with a number gives 0 too, through atoi. SetStation uses the results as
// upper limits for start flags, so with 0 the entries numbered from 1 get none.
int ParmNumber(const char* name) {
  CParms parm(name);
  if (parm.GetParmFromDB() != kGuiOk) return 0;  // an unreadable parameter counts as 0
  return std::atoi(parm.GetValue().c_str());
}

// These three kinds share the XP rows and one sequence of numbers, whereas TCP pages are counted
// on their own.
bool IsXPKind(int kind) { return kind == kPageIsdn || kind == kPageX25 || kind == kPageXot; }

// A null window is skipped, so callers can pass the result of a lookup by id without testing it.
void SetEnabled(FXWindow* w, bool on) {
  if (w == nullptr) return;
  if (on)
    w->enable();
  else
    w->disable();
}

void SetShown(FXWindow* w, bool on) {
  if (w == nullptr) return;
  if (on)
    w->show();
  else
    w->hide();
}

}  // namespace

// A page's removal arrives as a timeout message whose data pointer is the page itself.
FXDEFMAP(CStationDlg) kStationDlgMap[] = {
    FXMAPFUNC(SEL_TIMEOUT, CStationDlg::ID_REMOVE_PAGE, CStationDlg::onRemovePage),
};
FXIMPLEMENT(CStationDlg, CDialog, kStationDlgMap, ARRAYNUMBER(kStationDlgMap))

CStationDlg::CStationDlg(FXWindow* owner)
    : CDialog(owner, (AddStationStrings(), "Station"), DECOR_TITLE | DECOR_BORDER | DECOR_CLOSE | DECOR_RESIZE) {
  auto* top = new FXHorizontalFrame(this, LAYOUT_FILL_X);
  auto* station = new FXGroupBox(top, "Station", GROUPBOX_NORMAL | FRAME_GROOVE | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* sgrid = new FXMatrix(station, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(sgrid, kStDlgId, "Station ID:", EditSpec{16, EditKind::kUpper, true}, 18);
  AddEdit(sgrid, kStDlgComment, "Comment:", EditSpec{30, EditKind::kText, false}, 30);
  AddEdit(sgrid, kStDlgPhone, "Phone:", EditSpec{29, EditKind::kText, false}, 30);
  new FXFrame(sgrid, FRAME_NONE);
  AddCheckBox(sgrid, kStDlgVirtual, "Virtual");
  auto* odette = new FXGroupBox(top, "Odette", GROUPBOX_NORMAL | FRAME_GROOVE | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* ogrid = new FXMatrix(odette, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(ogrid, kStDlgOdetteId, "Odette ID:", EditSpec{25, EditKind::kUpper, false}, 26);
  NameLabelOf(AddEdit(ogrid, kStDlgSendPassword, "Send password:", EditSpec{8, EditKind::kPassword, false}, 10),
              kStDlgSendPasswordLabel, this);
  NameLabelOf(
      AddEdit(ogrid, kStDlgReceivePassword, "Receive password:", EditSpec{8, EditKind::kPassword, false}, 10),
      kStDlgReceivePasswordLabel, this);
  new FXFrame(ogrid, FRAME_NONE);
  AddButton(ogrid, kStDlgOdetteAdvanced, "Advanced");

  auto* connection = new FXHorizontalFrame(this, LAYOUT_FILL_X);
  // The list starts empty; FillConnectionList fills it from the pages. The label gets its own id
  // so that show can change its text and OnVirtual can disable it.
  NameLabelOf(AddCombo(connection, kStDlgConnection, Str(kStrConnection), {}, 24), kStDlgConnectionLabel, this);
  AddButton(connection, kStDlgConnectionAdvanced, "Advanced");

  // Room for the largest page, whichever pages the sheet holds.
  book_ = new FXTabBook(this, nullptr, 0, TABBOOK_NORMAL | LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_FIX_HEIGHT, 0, 0, 0,
                        220);
  parking_ = new FXTabBook(this, nullptr, 0, TABBOOK_NORMAL);
  parking_->hide();

  auto* insert = new FXHorizontalFrame(this, LAYOUT_FILL_X);
  auto* insert_label = new FXLabel(insert, "Insert:", nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  insert_label->setTarget(this);
  insert_label->setSelector(SelectorOf(kStDlgInsertLabel));
  AddButton(insert, kStDlgInsertTcp, "TCP/IP");
  AddButton(insert, kStDlgInsertIsdn, "ISDN");
  AddButton(insert, kStDlgInsertX25, " X.25");
  AddButton(insert, kStDlgInsertXot, "XOT");
  AddButton(insert, kStDlgInsertLu, "LU 6.2")->hide();
  AddOkCancel(this);
  AddValidation([](CDialog& d) { return static_cast<CStationDlg&>(d).CheckPages(); });

  // These two pages exist once for the whole dialog and are moved in and out of the sheet, not
  // created and destroyed. The route page gets no remove target: it comes and goes with the
  // connection choice.
  route_ = std::make_unique<CXPStationparmRouteProp>(this, parking_);
  lu_ = std::make_unique<CXPStationparmLuProp>(this, parking_);
  lu_->SetRemoveTarget(this, ID_REMOVE_PAGE);
}

CStationDlg::~CStationDlg() {
  // A removal still waiting in the application's timer list would otherwise be delivered to a
  // destroyed dialog.
  getApp()->removeTimeout(this, ID_REMOVE_PAGE);
  // The pages' controls sit in this dialog's books: they go before it.
  tcp_.clear();
  isdn_.clear();
  x25_.clear();
  xot_.clear();
  route_.reset();
  lu_.reset();
}

// Creates a page in the hidden book and puts it under the ownership of the list for its type. The
// returned pointer is valid until that list drops the page. Callers still have to set the entry,
// call InitPage and add the page to the sheet. Use it with the four types below only: with another
// type the page would be destroyed on return and the pointer would dangle.
template <class Page>
Page* CStationDlg::NewPage() {
  auto page = std::make_unique<Page>(this, parking_);
  page->SetRemoveTarget(this, ID_REMOVE_PAGE);
  Page* raw = page.get();
  if constexpr (std::is_same_v<Page, CXPStationparmTcpProp>) tcp_.push_back(std::move(page));
  if constexpr (std::is_same_v<Page, CXPStationparmIsdnProp>) isdn_.push_back(std::move(page));
  if constexpr (std::is_same_v<Page, CXPStationparmX25Prop>) x25_.push_back(std::move(page));
  if constexpr (std::is_same_v<Page, CXPStationparmXotProp>) xot_.push_back(std::move(page));
  return raw;
}

// Includes pages that are not in the sheet, so show can create the windows of parked pages as
// well.
std::vector<CStationPage*> CStationDlg::AllPages() {
  std::vector<CStationPage*> all;
  for (auto& p : tcp_) all.push_back(p.get());
  for (auto& p : isdn_) all.push_back(p.get());
  for (auto& p : x25_) all.push_back(p.get());
  for (auto& p : xot_) all.push_back(p.get());
  all.push_back(lu_.get());
  all.push_back(route_.get());
  return all;
}

// ---------------------------------------------------------------------------
// Setting the station

void CStationDlg::SetStation(const CStation& station, int new_station) {
  // Has to come before the lists are cleared: sheet_ holds plain pointers to their pages, and
  // ClearSheet calls MoveTo on each.
  ClearSheet();
  tcp_.clear();
  isdn_.clear();
  x25_.clear();
  xot_.clear();
  others_.clear();
  changed_.clear();
  // The dialog works on its own copy; the caller gets the changes through GetStation.
  station_ = station;
  local_ = station_.IsLocalStation();
  new_station_ = new_station;
  route_shown_ = 0;
  tcpip_rcv_ = ParmNumber("TCPIPRCV");
  sna_rcv_ = ParmNumber("SNARCV");
  max_x25_rcv_ = ParmNumber("MAXX25RCV");

  const std::string sid = station_.GetSID();
  SetValue(kStDlgId, Blank(sid) ? "" : sid);
  SetValue(kStDlgComment, station_.GetStationName());
  SetValue(kStDlgPhone, station_.GetPhone());
  station_type_ = station_.GetStationType();
  const CTableOP op = station_.GetOP();
  SetValue(kStDlgOdetteId, op.GetODETTEID());
  SetValue(kStDlgReceivePassword, op.GetPSWFROM());
  SetValue(kStDlgSendPassword, op.GetPSWTO());

  // What the pages offer of the other stations.
  local_sid_ = station_.GetLocalSID();
  station_ids_.clear();
  {
    // The walker steps from id to id: GetNextStation names the next one and SetSID moves the
    // walker onto it. The loop ends when either call fails, so a read error ends the list just as
    // the last station does.
    CStation walker;
    std::string next;
    while (walker.GetNextStation(&next) == kGuiOk && walker.SetSID(next.c_str()) == kGuiOk)
      station_ids_.push_back(next);
  }
  // A partner's pages are offered the receivers of the local station, so its entries are read
  // here. If that fails, the pointer stays null, the count below is 0, and the XP pages are handed
  // null.
  local_station_.reset();
  if (local_ == 0 && !Blank(local_sid_)) {
    auto local = std::make_unique<CStation>(local_sid_.c_str());
    if (local->GetStationEntriesDB() == kGuiOk) local_station_ = std::move(local);
  }
  const int local_tc = local_station_ ? static_cast<int>(local_station_->GetTCMap().size()) : 0;

  max_tc_ = 0;
  for (const auto& [n, tc] : station_.GetTCMap()) {
    CXPStationparmTcpProp* page = NewPage<CXPStationparmTcpProp>();
    page->SetEntry(tc, local_);
    // Entries up to the number of receivers get the flag: with TCPIPRCV at 2, entries 1 and 2
    // start and entry 3 does not.
    page->SetStartFlag(tc.GetN() <= tcpip_rcv_ ? 1 : 0);
    page->InitPage(local_tc);
    // The highest number in use; InsertPage gives a new page the one after it.
    max_tc_ = std::max(max_tc_, static_cast<int>(tc.GetN()));
  }
  max_xp_ = 0;
  int first_xp_kind = kConnNone;
  for (const auto& [n, xp] : station_.GetXPMap()) {
    const std::string link = xp.GetLINK();
    CXPPage* page = nullptr;
    int kind = kConnXot;
    // The link text decides the kind of page. CAPI is tested first, and a link that matches none
    // of the names, an empty one included, becomes an XOT page.
    if (Has(link, "CAPI")) {
      page = NewPage<CXPStationparmIsdnProp>();
      kind = kConnIsdn;
    } else if (Has(link, "NETX") || Has(link, "EICON")) {
      page = NewPage<CXPStationparmX25Prop>();
      kind = kConnX25;
    } else {
      page = NewPage<CXPStationparmXotProp>();
    }
    // Remembers the kind of the first entry, because the protocol letter X alone does not tell
    // ISDN, X.25 and XOT apart.
    if (first_xp_kind == kConnNone) first_xp_kind = kind;
    page->SetEntry(xp, local_);
    page->SetStartFlag(xp.GetN() <= max_x25_rcv_ ? 1 : 0);
    page->InitPage(local_station_.get());
    max_xp_ = std::max(max_xp_, static_cast<int>(xp.GetN()));
  }
  route_->SetEntry(station_.GetRT());
  route_->SetOwnStation(sid);
  route_->InitPage(station_ids_, local_sid_);

  const CTableNK nk = station_.GetNK();
  const std::string neighbour = station_.GetRT().GetSIDNEIGHB();
  const char letter = nk.GetPROTOCOL().empty() ? ' ' : nk.GetPROTOCOL()[0];
  // A neighbour other than the station itself means Routing and takes precedence over the protocol
  // letter. A station being created does not start as Routing, even when a copy brings a neighbour
  // along. An unknown or missing letter counts as TCP.
  if (new_station_ == 0 && !Blank(neighbour) && neighbour != sid)
    connection_type_ = kConnRouting;
  else if (letter == 'L' || letter == 'l')
    connection_type_ = kConnLu;
  else if (letter == 'X' || letter == 'x')
    connection_type_ = first_xp_kind;
  else
    connection_type_ = kConnTcp;

  lu_->SetEntry(station_.GetLU(), local_);
  lu_->SetStartFlag(sna_rcv_ > 0 ? 1 : 0);
  lu_->InitPage();
  // The LU page is in use if the system has SNA receivers, the station is connected that way, or
  // its row already names an LU.
  lu_usable_ = sna_rcv_ > 0 || connection_type_ == kConnLu || !Blank(station_.GetLU().GetLUNAME()) ? 1 : 0;

  // A station without any line entry gets one empty TCP page to fill in. A routed partner is left
  // out, since its sheet opens with the route page.
  if (tcp_.empty() && station_.GetXPMap().empty() && connection_type_ != kConnRouting) {
    CXPStationparmTcpProp* page = NewPage<CXPStationparmTcpProp>();
    page->SetEntry(CTableTC(), local_);
    page->InitPage(local_tc);
  }

  // Removing a receiver of the local station affects the partners that refer to it, so all other
  // stations are loaded. changed_ runs parallel to others_: the same index means the same station.
  if (local_ != 0) {
    for (const std::string& other : station_ids_) {
      if (other == sid) continue;
      CStation copy(other.c_str());
      (void)copy.GetStationEntriesDB();  // what could be read enters the list
      others_.push_back(copy);
      changed_.push_back(0);
    }
  }
}

// ---------------------------------------------------------------------------
// Opening

void CStationDlg::show(FXuint placement) {
  // Rebuilds the sheet at each opening, as EditStation may run the same dialog several times.
  // FillSheet does nothing while the sheet holds pages, hence the clearing first.
  ClearSheet();
  std::string caption = StrF(kStrStationCaption, GetValue(kStDlgId).c_str());
  caption += " (" + Str(local_ != 0 ? kStrLocalStation : kStrRemoteStation) + ")";
  setTitle(caption.c_str());
  // The id can be typed only while a station is being created; an existing station keeps the id it
  // is stored under.
  SetEnabled(Control(kStDlgId), new_station_ != 0);
  if (local_ != 0) {
    static_cast<FXLabel*>(FindById(this, kStDlgConnectionLabel))->setText(Str(kStrSelftestVia).c_str());
    for (const int id : {kStDlgVirtual, kStDlgSendPassword, kStDlgReceivePassword})
      SetShown(Control(id), false);
    for (const int id : {kStDlgSendPasswordLabel, kStDlgReceivePasswordLabel}) SetShown(FindById(this, id), false);
  }
  // In FOX an id of 0 means that the window has not been created yet. Pages from an earlier
  // opening already have one and are skipped.
  for (CStationPage* page : AllPages())
    if (page->id() == 0) page->create();
  // The sheet comes first because FillConnectionList takes its titles from the pages in it.
  FillSheet();
  FillConnectionList();
  SetValue(kStDlgVirtual, station_type_ == "V" || station_type_ == "v" ? "1" : "0");
  // OnVirtual reads the check button and not the stored value, so the button has to be set before
  // the call.
  ToControl(kStDlgVirtual);
  OnVirtual();
  resize(std::max(getWidth(), getDefaultWidth()), std::max(getHeight(), getDefaultHeight()));
  CDialog::show(placement);
}

// A page goes to the end of both the book and sheet_. The two must keep the same order, since
// SetActive and ActivePage use an index into one as an index into the other.
void CStationDlg::AddToSheet(CStationPage* page) {
  page->MoveTo(book_);
  sheet_.push_back(page);
  book_->recalc();
}

// Pages are parked, not destroyed, and keep their entries for the next FillSheet.
void CStationDlg::ClearSheet() {
  for (CStationPage* page : sheet_) page->MoveTo(parking_);
  sheet_.clear();
  route_shown_ = 0;
}

// A name on the LU page counts even while the page is parked, which is why OnRemovePage clears it.
bool CStationDlg::LuShown() { return lu_usable_ != 0 || !Blank(lu_->LuName()) || sna_rcv_ > 0; }

// Puts the pages in a fixed order: route, TCP, the XP kinds by number, then LU. It does nothing if
// the sheet already holds pages, so a rebuild needs ClearSheet before it.
void CStationDlg::FillSheet() {
  if (!sheet_.empty()) return;
  if (connection_type_ == kConnRouting) {
    AddToSheet(route_.get());
    route_shown_ = 1;
  }
  for (auto& p : tcp_) AddToSheet(p.get());
  // Going number by number mixes the three lists: ISDN pages 1 and 3 and an XOT page 2 appear as
  // 1, 2, 3. A page numbered above max_xp_ would not appear, so that limit must be kept up to
  // date.
  for (int n = 0; n <= max_xp_; ++n) {
    for (auto& p : isdn_)
      if (p->GetN() == n) AddToSheet(p.get());
    for (auto& p : x25_)
      if (p->GetN() == n) AddToSheet(p.get());
    for (auto& p : xot_)
      if (p->GetN() == n) AddToSheet(p.get());
  }
  if (LuShown()) {
    AddToSheet(lu_.get());
    // Whatever made the page appear, from here on it counts as in use, and GetStation will store
    // its row.
    lu_usable_ = 1;
    SetEnabled(Control(kStDlgInsertLu), false);
  }
  if (!sheet_.empty()) SetActive(sheet_.front());
}

// A page that is not in the sheet is ignored.
void CStationDlg::SetActive(CStationPage* page) {
  const auto it = std::find(sheet_.begin(), sheet_.end(), page);
  if (it != sheet_.end()) book_->setCurrent(static_cast<FXint>(it - sheet_.begin()));
}

// Gives null when the book has no current tab or its index lies outside the sheet.
CStationPage* CStationDlg::ActivePage() const {
  const FXint at = book_->getCurrent();
  return at >= 0 && at < static_cast<FXint>(sheet_.size()) ? sheet_[static_cast<size_t>(at)] : nullptr;
}

// Offers one item per line kind, not one per page, and adds Routing for partners. The selection
// follows the protocol letter stored in station_, not a choice made since, so a caller that wants
// to keep that choice must select it again.
void CStationDlg::FillConnectionList() {
  auto* list = static_cast<FXComboBox*>(Control(kStDlgConnection));
  list->clearItems();
  const std::string protocol = station_.GetNK().GetPROTOCOL();
  const char letter = protocol.empty() ? ' ' : protocol[0];
  FXint selected = -1;
  if (!tcp_.empty()) {
    std::string title = tcp_.front()->Title();
    // Prefers the title of the first TCP page in the sheet; the front of the list serves when none
    // of them is shown.
    for (CStationPage* page : sheet_)
      if (Has(page->Title(), "TCP/IP")) {
        title = page->Title();
        break;
      }
    const FXint at = list->appendItem(title.c_str());
    if (letter == 'T') selected = at;
  }
  if (LuShown()) {
    const FXint at = list->appendItem("LU 6.2");
    if (letter == 'L') selected = at;
  }
  for (CStationPage* page : sheet_) {
    if (!IsXPKind(page->Kind())) continue;
    const FXint at = list->appendItem(page->Title().c_str());
    if (letter == 'X' && connection_type_ != kConnRouting) selected = at;
    // One XP item stands for all XP pages, so the first in the sheet ends the search.
    break;
  }
  if (local_ == 0) {
    const FXint at = list->appendItem(Str(kStrRouting).c_str());
    if (connection_type_ == kConnRouting) selected = at;
  }
  list->setNumVisible(std::max(1, list->getNumItems()));
  // If no item matches the stored protocol, the first one is taken, so the list shows a choice
  // whenever it has items.
  if (selected < 0 && list->getNumItems() > 0) selected = 0;
  // Selecting from the program sends no message, so OnSelchangeConnection does not run from here.
  if (selected >= 0) list->setCurrentItem(selected);
  connection_text_ = list->getText().text();
}

// The route page is left out because it is the one to be used while the others are locked.
void CStationDlg::EnablePages(bool on) {
  for (CStationPage* page : sheet_)
    if (page != route_.get()) page->EnablePage(on);
  for (const int id : {kStDlgInsertTcp, kStDlgInsertIsdn, kStDlgInsertX25, kStDlgInsertXot})
    SetEnabled(Control(id), on);
}

// ---------------------------------------------------------------------------
// Choices

void CStationDlg::OnCommand(int id) {
  switch (id) {
    case kStDlgConnection: OnSelchangeConnection(); break;
    case kStDlgOdetteAdvanced: OnOdetteAdvanced(); break;
    case kStDlgConnectionAdvanced: OnConnectionAdvanced(); break;
    case kStDlgVirtual: OnVirtual(); break;
    case kStDlgInsertTcp: InsertPage(kPageTcp); break;
    case kStDlgInsertIsdn: InsertPage(kPageIsdn); break;
    case kStDlgInsertX25: InsertPage(kPageX25); break;
    case kStDlgInsertXot: InsertPage(kPageXot); break;
    case kStDlgInsertLu: InsertPage(kPageLu); break;
    default: break;
  }
}

// Turns the chosen text into connection_type_ and brings pages and fields in line with it. A text
// that names no known kind gives kConnNone.
void CStationDlg::OnSelchangeConnection() {
  connection_text_ = static_cast<FXComboBox*>(Control(kStDlgConnection))->getText().text();
  const auto type_of = [](const std::string& text) {
    if (Has(text, "TCP/IP")) return int{kConnTcp};
    if (Has(text, "ISDN")) return int{kConnIsdn};
    if (Has(text, "X.25")) return int{kConnX25};
    if (Has(text, "XOT")) return int{kConnXot};
    if (Has(text, "LU 6.2")) return int{kConnLu};
    return int{kConnNone};
  };
  // For the local station the choice only names the line for the self-test, so pages and password
  // fields are left alone.
  if (local_ != 0) {
    connection_type_ = type_of(connection_text_);
    return;
  }
  if (connection_text_ == Str(kStrRouting)) {
    connection_type_ = kConnRouting;
    // Locks the line pages but leaves them in the sheet, then adds the route page if it is missing
    // and brings it to the front.
    EnablePages(false);
    if (std::find(sheet_.begin(), sheet_.end(), route_.get()) == sheet_.end()) AddToSheet(route_.get());
    route_shown_ = 1;
    route_->EnablePage(true);
    SetActive(route_.get());
  } else {
    if (route_shown_ != 0) {
      // The page has to leave the book and sheet_ together; otherwise the indexes of the following
      // tabs would no longer match.
      route_->MoveTo(parking_);
      std::erase(sheet_, route_.get());
      route_shown_ = 0;
      if (!sheet_.empty()) SetActive(sheet_.front());
    }
    // For a virtual station the pages and insert buttons stay locked whatever connection is
    // chosen.
    EnablePages(GetValue(kStDlgVirtual) != "1");
    connection_type_ = type_of(connection_text_);
  }
  // Passwords and connection properties belong to a direct connection and are locked for a routed
  // partner.
  const bool direct = connection_type_ != kConnRouting;
  for (const int id : {kStDlgSendPassword, kStDlgReceivePassword, kStDlgConnectionAdvanced})
    SetEnabled(Control(id), direct);
  for (const int id : {kStDlgSendPasswordLabel, kStDlgReceivePasswordLabel}) SetEnabled(FindById(this, id), direct);
}

// Runs on a click and from show. It sets the controls for either state and, for a real station,
// ends in OnSelchangeConnection, which narrows them down to the chosen connection.
void CStationDlg::OnVirtual() {
  const bool is_virtual = static_cast<FXCheckButton*>(Control(kStDlgVirtual))->getCheck() == TRUE;
  SetValue(kStDlgVirtual, is_virtual ? "1" : "0");
  for (const int id : {kStDlgConnectionAdvanced, kStDlgConnection, kStDlgOdetteAdvanced, kStDlgInsertTcp,
                       kStDlgInsertIsdn, kStDlgInsertX25, kStDlgInsertLu, kStDlgInsertXot})
    SetEnabled(Control(id), !is_virtual);
  for (const int id : {kStDlgConnectionLabel, kStDlgInsertLabel}) SetEnabled(FindById(this, id), !is_virtual);
  if (is_virtual) {
    // The pages wait in the hidden book, so unticking the box brings them back with their entries.
    ClearSheet();
    for (const int id : {kStDlgSendPassword, kStDlgReceivePassword}) SetEnabled(Control(id), false);
    for (const int id : {kStDlgSendPasswordLabel, kStDlgReceivePasswordLabel}) SetEnabled(FindById(this, id), false);
  } else {
    // A real station needs at least one line page. With none left, a TCP page is made with the
    // next free number, which is 1 when max_tc_ is 0.
    if (tcp_.empty() && isdn_.empty() && x25_.empty() && xot_.empty()) {
      CXPStationparmTcpProp* page = NewPage<CXPStationparmTcpProp>();
      CTableTC entry;
      entry.SetN(max_tc_ + 1);
      max_tc_ = entry.GetN();
      page->SetEntry(entry, local_);
      page->InitPage(local_station_ ? static_cast<int>(local_station_->GetTCMap().size()) : 0);
    }
    // Noted before FillSheet, because the connection list needs refilling only if the pages were
    // away.
    const bool was_empty = sheet_.empty();
    FillSheet();
    if (was_empty) {
      // The list follows the pages back in, the choice made stays.
      const std::string chosen = connection_text_;
      FillConnectionList();
      auto* list = static_cast<FXComboBox*>(Control(kStDlgConnection));
      if (const FXint at = list->findItem(chosen.c_str()); at >= 0) list->setCurrentItem(at);
    }
    // Has to follow the loop above, which enabled the controls without regard to Routing.
    OnSelchangeConnection();
  }
  // The loop above also enabled this button; it is locked again while the LU page is in use, as
  // there is just one such page.
  if (FXWindow* lu = Control(kStDlgInsertLu); lu != nullptr && lu_usable_ != 0) lu->disable();
  // Leaves only "V" or "R": any other type read from the row becomes "R" once the dialog has been
  // shown.
  station_type_ = is_virtual ? "V" : "R";
}

// Adds a page of the given kind and brings it to the front. The LU page already exists and is just
// moved in; the others are created with the number after the highest in use.
void CStationDlg::InsertPage(int kind) {
  CStationPage* page = nullptr;
  if (kind == kPageLu) {
    page = lu_.get();
    if (std::find(sheet_.begin(), sheet_.end(), page) == sheet_.end()) AddToSheet(page);
    lu_usable_ = 1;
    SetEnabled(Control(kStDlgInsertLu), false);
  } else if (kind == kPageTcp) {
    auto* tcp = NewPage<CXPStationparmTcpProp>();
    CTableTC entry;
    entry.SetN(++max_tc_);
    tcp->SetEntry(entry, local_);
    tcp->InitPage(local_station_ ? static_cast<int>(local_station_->GetTCMap().size()) : 0);
    page = tcp;
  } else {
    // The casts give the three branches one common type, without which the conditional expression
    // would not compile.
    CXPPage* xp = kind == kPageIsdn  ? static_cast<CXPPage*>(NewPage<CXPStationparmIsdnProp>())
                  : kind == kPageX25 ? static_cast<CXPPage*>(NewPage<CXPStationparmX25Prop>())
                                     : static_cast<CXPPage*>(NewPage<CXPStationparmXotProp>());
    CTableXP entry;
    entry.SetN(++max_xp_);
    xp->SetEntry(entry, local_);
    xp->InitPage(local_station_.get());
    page = xp;
  }
  if (kind != kPageLu) AddToSheet(page);
  // If the dialog's windows already exist, a new page must be created by hand; before that, show
  // does it for all pages.
  if (page->id() == 0 && id() != 0) page->create();
  FillConnectionList();
  SetActive(page);
}

// ---------------------------------------------------------------------------
// Removing a page

long CStationDlg::onRemovePage(FXObject*, FXSelector, void* ptr) {
  auto* page = static_cast<CStationPage*>(ptr);
  OnRemovePage(page->Kind(), page);
  return 1;
}

// Takes a page out, renumbers the rest and rebuilds the sheet. The last page in the sheet cannot
// be removed.
void CStationDlg::OnRemovePage(int kind, CStationPage* page) {
  if (sheet_.size() <= 1) return;
  if (kind == kPageLu) {
    lu_->MoveTo(parking_);
    std::erase(sheet_, static_cast<CStationPage*>(lu_.get()));
    // Clearing the name keeps LuShown from finding the page in use through its old entry.
    lu_->ClearLuName();
    lu_usable_ = 0;
    SetEnabled(Control(kStDlgInsertLu), true);
  } else {
    // Read now, because drop destroys the page while RenumberReferences still needs its number.
    const int n = page->GetN();
    // A receiver that a partner refers to stays, and the check comes before anything has been
    // changed.
    if (local_ != 0 && ReceiverInUse(kind, n)) return;
    // The four lists have different element types, so the lambda takes any of them and is applied
    // to the one that fits the kind.
    const auto drop = [&](auto& pages) {
      for (auto it = pages.begin(); it != pages.end(); ++it)
        if (it->get() == page) {
          // The plain pointer goes first, so sheet_ does not keep the address of a destroyed page.
          // The return after the erase matters too, as the iterator is no longer valid.
          std::erase(sheet_, page);
          pages.erase(it);  // the page and its controls go
          return;
        }
    };
    if (kind == kPageTcp) drop(tcp_);
    if (kind == kPageIsdn) drop(isdn_);
    if (kind == kPageX25) drop(x25_);
    if (kind == kPageXot) drop(xot_);
    if (local_ != 0) RenumberReferences(kind, n);
  }
  // Renumber counts the XP pages in sheet order, so it has to run before ClearSheet empties the
  // sheet. FillSheet then sorts by the new numbers.
  Renumber();
  ClearSheet();
  FillSheet();
  FillConnectionList();
  connection_text_ = static_cast<FXComboBox*>(Control(kStDlgConnection))->getText().text();
}

// Closes the gap a removal leaves. Local receivers count from 1: after 2 is removed from 1, 2, 3,
// the pages are 1 and 2. A partner's entries count from 0. ISDN, X.25 and XOT pages share one
// count.
void CStationDlg::Renumber() {
  const int start = local_ != 0 ? 1 : 0;
  for (size_t i = 0; i < tcp_.size(); ++i) tcp_[i]->SetN(start + static_cast<int>(i));
  max_tc_ = static_cast<int>(tcp_.size());
  int count = 0;
  for (CStationPage* page : sheet_)
    if (IsXPKind(page->Kind())) page->SetN(start + count++);
  max_xp_ = count;
}

// Looks through the stations loaded by SetStation, including references already renumbered in this
// dialog, and names the first user in a message. One match is enough to refuse the removal.
bool CStationDlg::ReceiverInUse(int kind, int n) {
  for (const CStation& other : others_) {
    bool used = false;
    if (kind == kPageTcp) {
      for (const auto& [key, tc] : other.GetTCMap()) used = used || tc.GetRCV_N() == n;
    } else {
      for (const auto& [key, xp] : other.GetXPMap()) used = used || xp.GetRCV_N() == n;
    }
    if (!used) continue;
    (void)MessageBox(StrF(kStrReceiverInUse, other.GetSID().c_str()), BoxIcon::kError, BoxButtons::kOk, "", this);
    return true;
  }
  return false;
}

// Moves references above the removed number down by one, just as Renumber does with the pages:
// with n at 2, a reference to 3 becomes 2 and one to 1 stays. A reference to n itself cannot
// occur, since ReceiverInUse has refused that case. The changes stay in memory until
// UpdateOtherStations.
void CStationDlg::RenumberReferences(int kind, int n) {
  for (size_t i = 0; i < others_.size(); ++i) {
    bool changed = false;
    if (kind == kPageTcp) {
      for (auto& [key, tc] : others_[i].GetTCMap())
        if (tc.GetRCV_N() > n) tc.SetRCV_N(tc.GetRCV_N() - 1), changed = true;
    } else {
      for (auto& [key, xp] : others_[i].GetXPMap())
        if (xp.GetRCV_N() > n) xp.SetRCV_N(xp.GetRCV_N() - 1), changed = true;
    }
    if (changed) changed_[i] = 1;
  }
}

// Stores the partners marked as changed. A failure does not stop the others; the first error code
// is returned, and a station that failed keeps its mark, so a further call would try it again.
int CStationDlg::UpdateOtherStations() {
  int first = kGuiOk;
  for (size_t i = 0; i < others_.size(); ++i) {
    if (changed_[i] == 0) continue;
    const int rc = others_[i].UpdateStationDB();
    if (rc == kGuiOk)
      changed_[i] = 0;
    else if (first == kGuiOk)
      first = rc;
  }
  return first;
}

// Stops at the first page that fails and brings it to the front, so the user sees where the entry
// is wrong. A virtual station has an empty sheet and passes.
bool CStationDlg::CheckPages() {
  // The pages in the sheet: the others give no entry or cannot be reached.
  for (CStationPage* page : sheet_) {
    if (page->Validate()) continue;
    SetActive(page);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Advanced settings

void CStationDlg::OnOdetteAdvanced() {
  COdetteParametersDlg dialog(this);
  // Works on a copy of the row, so Cancel leaves station_ as it was. The same row goes through
  // FromOP and ToOP, which keeps the columns the dialog does not show.
  CTableOP op = station_.GetOP();
  dialog.FromOP(op);
  dialog.restricted_ = connection_type_ == kConnRouting ? 1 : 0;
  if (dialog.Execute() == 0) return;
  dialog.ToOP(op);
  station_.SetOP(op);
}

void CStationDlg::OnConnectionAdvanced() {
  CConnectionPropertiesDlg dialog(this);
  CTableNK nk = station_.GetNK();
  const char* letter = nullptr;
  if (connection_type_ == kConnTcp) letter = "T";
  if (connection_type_ == kConnIsdn || connection_type_ == kConnX25 || connection_type_ == kConnXot) letter = "X";
  const std::string protocol = nk.GetPROTOCOL();
  // A partner can have a second protocol with its own priority. It is edited when the chosen line
  // kind is not the main one: with PROTOCOL "T" and ISDN chosen, the letter is "X" and
  // m_AltPRIORITY is used. For the local station, LU 6.2 and Routing the main priority is used.
  const bool alternative = local_ == 0 && letter != nullptr && (protocol.empty() || protocol[0] != letter[0]);
  dialog.delay_ = nk.GetDELAY();
  dialog.sessions_ = nk.GetPSESSIONS();
  dialog.priority_ = alternative ? nk.m_AltPRIORITY : nk.GetPRIORITY();
  dialog.active_ = nk.GetAUTODIAL() == "Y" ? 1 : 0;
  if (dialog.Execute() == 0) return;
  // Delay, sessions and active set-up are stored once and hold for both protocols; only the
  // priority is kept separately.
  nk.SetDELAY(dialog.delay_);
  nk.SetPSESSIONS(dialog.sessions_);
  (void)nk.SetAUTODIAL(dialog.active_ != 0 ? "Y" : "N");
  if (alternative) {
    nk.m_AltPRIORITY = static_cast<int16_t>(dialog.priority_);
    nk.m_AltPROTOCOL[0] = letter[0];
    nk.m_AltPROTOCOL[1] = '\0';
  } else {
    nk.SetPRIORITY(static_cast<int16_t>(dialog.priority_));
  }
  station_.SetNK(nk);
}

// ---------------------------------------------------------------------------
// Building the result

CStation CStationDlg::GetStation() {
  // Writes the entries into station_ and returns a copy. It also settles connection_type_, and a
  // later opening of the same dialog starts from these changed members.
  const std::string sid = GetValue(kStDlgId);
  (void)station_.SetSID(sid.c_str());  // checked by the station's own check when it is stored
  CTableST st = station_.GetST();
  (void)st.SetNETID(sid.c_str());
  (void)st.SetSTATNAME(GetValue(kStDlgComment).c_str());
  (void)st.SetPHONE(GetValue(kStDlgPhone).c_str());
  (void)st.SetSIDTYP(station_type_.c_str());
  station_.SetST(st);
  CTableOP op = station_.GetOP();
  (void)op.SetODETTEID(GetValue(kStDlgOdetteId).c_str());  // the edits hold the columns' sizes
  (void)op.SetPSWTO(GetValue(kStDlgSendPassword).c_str());
  (void)op.SetPSWFROM(GetValue(kStDlgReceivePassword).c_str());
  station_.SetOP(op);

  CTableNK nk = station_.GetNK();
  const bool any_xp = !isdn_.empty() || !x25_.empty() || !xot_.empty();
  // A partner chosen for LU 6.2 keeps it: its protocol becomes "L".
  if (local_ == 0 && connection_type_ != kConnRouting && connection_type_ != kConnLu) {
    // The pages decide the protocol, not the list. With one line kind there is no alternative,
    // marked by a space. kConnX25 stands for all XP kinds here, since the switch below stores "X"
    // for each of them.
    if (tcp_.empty()) {
      connection_type_ = kConnX25;
      std::strcpy(nk.m_AltPROTOCOL, " ");
    } else if (!any_xp) {
      connection_type_ = kConnTcp;
      std::strcpy(nk.m_AltPROTOCOL, " ");
    } else {
      // With both kinds present the row's own protocol stays the main one, so the type is set to a
      // value the switch leaves alone, and the other letter becomes the alternative.
      connection_type_ = kConnNone;
      std::strcpy(nk.m_AltPROTOCOL, nk.GetPROTOCOL() == "T" ? "X" : "T");
      // The lower number has to be the main one. With "T" at 50 and the alternative "X" at 10, the
      // result is "X" at 10 and "T" at 50. Equal priorities are not swapped.
      if (nk.GetPRIORITY() > nk.m_AltPRIORITY) {
        const int16_t priority = nk.GetPRIORITY();
        nk.SetPRIORITY(nk.m_AltPRIORITY);
        nk.m_AltPRIORITY = priority;
        // Taken as a copy before SetPROTOCOL overwrites the letter.
        const std::string primary = nk.GetPROTOCOL();
        (void)nk.SetPROTOCOL(nk.m_AltPROTOCOL);
        std::strcpy(nk.m_AltPROTOCOL, primary.substr(0, 1).c_str());
      }
    }
  }
  if (local_ == 0 && connection_type_ == kConnLu) std::strcpy(nk.m_AltPROTOCOL, " ");
  switch (connection_type_) {
    case kConnTcp:
      (void)nk.SetPROTOCOL("T");
      nk.m_TCReceiveCount = 1;
      break;
    case kConnIsdn:
    case kConnX25:
    case kConnXot:
      (void)nk.SetPROTOCOL("X");
      nk.m_X25ReceiveCount = 1;
      break;
    case kConnLu:
      (void)nk.SetPROTOCOL("L");
      nk.m_SNAReceiveCount = 1;
      break;
    default: break;
  }
  // A directly connected station is its own neighbour, whatever the list shows.
  CTableRT rt = route_->GetEntry();
  if (connection_type_ != kConnRouting) {
    // rt was copied from the page above, so the id is set both in the page and in the copy.
    route_->SetNeighbour(sid);
    (void)rt.SetSIDNEIGHB(sid.c_str());
  }
  station_.SetRT(rt);

  nk.m_LUReceive = 0;
  nk.m_SNAReceiveCount = 0;
  if (lu_usable_ != 0) {
    station_.SetLU(lu_->GetEntry());
    nk.m_SNAReceiveCount = lu_->GetStartFlag();
    nk.m_LUReceive = 1;
  } else {
    station_.SetLU(CTableLU());  // a removed LU page takes its row along
  }

  // The map is built anew from the pages, with keys from 0 in page order, so rows of removed pages
  // vanish. The count adds up the start flags: 1, 1 and 0 give 2.
  station_.GetTCMap().clear();
  nk.m_TCReceive = 0;
  nk.m_TCReceiveCount = 0;
  for (size_t i = 0; i < tcp_.size(); ++i) {
    station_.GetTCMap()[static_cast<int32_t>(i)] = tcp_[i]->GetEntry();
    nk.m_TCReceive = 1;
    nk.m_TCReceiveCount += tcp_[i]->GetStartFlag();
  }
  station_.GetXPMap().clear();
  nk.m_XPReceive = 0;
  nk.m_X25ReceiveCount = 0;
  int32_t count = 0;
  // Takes the XP pages from the sheet and not from the three lists, because the sheet has them in
  // the order of their common numbers.
  for (CStationPage* page : sheet_) {
    if (!IsXPKind(page->Kind())) continue;
    auto* xp = static_cast<CXPPage*>(page);
    station_.GetXPMap()[count++] = xp->GetEntry();
    nk.m_XPReceive = 1;
    nk.m_X25ReceiveCount += xp->GetStartFlag();
  }
  // For a partner, receiving depends on the start flags: two TCP entries without a flag leave
  // m_TCReceive at 0. For the local station the mere presence of an entry sets it to 1.
  if (local_ == 0) {
    nk.m_LUReceive = nk.m_SNAReceiveCount;
    nk.m_TCReceive = nk.m_TCReceiveCount;
    nk.m_XPReceive = nk.m_X25ReceiveCount;
  }
  // Stored last, since the steps above fill in the flags and counts of this row.
  station_.SetNK(nk);
  return station_;
}

// ---------------------------------------------------------------------------
// The entry point

int EditStation(FXWindow* owner, COperatorConsoleDoc& document, StationEdit mode, const CStation& station) {
  // Runs the dialog until the station is stored, which returns 1, or the user cancels, which
  // returns 0. Each refusal shows a message and opens the same dialog again with its entries.
  AddStationStrings();
  CStation start;
  if (mode != StationEdit::kNew) start = station;
  if (mode == StationEdit::kCopy) {
    // A copy must not carry the identity of its original, so id, Odette id and passwords are
    // emptied. The neighbour is cleared if it was the original itself; a neighbour reached by
    // routing is kept.
    const std::string copied = station.GetSID();
    (void)start.SetSID("");
    CTableOP op = start.GetOP();
    (void)op.SetODETTEID("");
    (void)op.SetPSWFROM("");
    (void)op.SetPSWTO("");
    start.SetOP(op);
    if (start.GetRT().GetSIDNEIGHB() == copied) (void)start.SetNeighbourSID("");
  }
  const bool creating = mode != StationEdit::kChange;
  CStationDlg dialog(owner);
  dialog.SetStation(start, creating ? 1 : 0);
  for (;;) {
    if (dialog.Execute() == 0) return 0;
    CStation result = dialog.GetStation();
    const std::string sid = result.GetSID();
    // Tested for new stations only, because a changed station is found under its own id.
    if (creating && document.Stations().count(sid) != 0) {
      (void)MessageBox(Str(kStrStationExists), BoxIcon::kError, BoxButtons::kOk, "", owner);
      continue;
    }
    bool odette_used = false;
    // An Odette id may belong to one station only, compared without regard to case, so "ABC1" and
    // "abc1" clash. The station itself is skipped and an empty id does not clash. Station "ZZZ" is
    // exempt from the test.
    if (sid != "ZZZ") {
      const std::string odette = result.GetOdetteID();
      for (const auto& [other_id, other] : document.Stations())
        odette_used = odette_used ||
                      (other_id != sid && !odette.empty() && ::strcasecmp(other.GetOdetteID().c_str(), odette.c_str()) == 0);
    }
    if (odette_used) {
      (void)MessageBox(Str(kStrOdetteIdExists), BoxIcon::kError, BoxButtons::kOk, "", owner);
      continue;
    }
    const int rc = creating ? document.AddStation(result) : document.ModifyStation(result);
    if (rc != kGuiOk) {
      (void)ErrorList().ShowError(StrF(creating ? kStrCreateFailed : kStrUpdateFailed, rc, sid.c_str()), rc);
      continue;
    }
    // The partners' renumbered references are written after the local station has been stored, so
    // a cancelled or failed edit leaves them untouched. An error here is shown, but the result is
    // still 1, as the station itself is stored.
    if (dialog.IsLocal() != 0) {
      if (const int orc = dialog.UpdateOtherStations(); orc != kGuiOk)
        (void)ErrorList().ShowError(StrF(kStrUpdateFailed, orc, ""), orc);
      // The document still holds the partners as they were before the renumbering, so it reads
      // them again.
      document.ReloadStations();
    }
    return 1;
  }
}

}  // namespace zyn::gui::manager
