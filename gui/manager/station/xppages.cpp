// The ISDN, X.25 and XOT pages.
//
// A page keeps the entry it was loaded with; the controls show the columns
// a page shows, the advanced dialog edits the rest of them, and GetEntry
// builds a new entry from the record's defaults with the columns the page
// holds.  The link is built from the card and port choices: "CAPI2A" and
// the card digit, "EICON" and the port digit, "NETX25" and both digits.
#include "gui/manager/station/xppages.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "gui/manager/station/stationstrings.h"

namespace zyn::gui::manager {
namespace {

// Card and port choices are single digits because LoadControls reads them back from the link as
// one character each.
const std::vector<std::string> kDigits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
const std::vector<std::string> kProtocols = {"EDSS1", "1TR6"};
// The spelling "Eicon" is compared in the code below; a different text is treated as NetOpen.
const std::vector<std::string> kCardTypes = {"Eicon", "NetOpen"};
const std::vector<std::string> kXotLinks = {"XOTI", "XOTX"};

// One character of text as a string, or the fallback when text is too short: index 6 of "CAPI2A3"
// gives "3", of "CAPI2A" the fallback.
std::string CharAt(const std::string& text, size_t index, const char* otherwise) {
  return text.size() > index ? std::string(1, text[index]) : std::string(otherwise);
}

const char* KindTitle(int kind) { return kind == kPageIsdn ? "ISDN" : kind == kPageX25 ? "X.25" : "XOT"; }

// The target and selector are what make the label findable by id later; without them ShowLink
// could not replace the placeholder text.
FXLabel* StaticText(FXComposite* parent, int id, FXObject* target) {
  auto* label = new FXLabel(parent, "<LINK>", nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  label->setTarget(target);
  label->setSelector(SelectorOf(id));
  return label;
}

// The receiver list of an advanced dialog: the numbers offered, the
// current one selected.
void FillReceivers(CDialog& dialog, int id, const std::vector<std::string>& receivers) {
  // The cast is unchecked, so id must belong to a combo box.
  auto* list = static_cast<FXComboBox*>(dialog.Control(id));
  list->clearItems();
  for (const std::string& r : receivers) list->appendItem(r.c_str());
  // Shows between 1 and 10 rows: an empty list still gets 1, a list of 25 gets 10.
  list->setNumVisible(std::clamp(list->getNumItems(), 1, 10));
  // The constructors come here before the caller has set the receiver value, so each show override
  // selects again.
  SelectItem(list, dialog.GetValue(id));
}

}  // namespace

// ---------------------------------------------------------------------------
// CXPPage

FXIMPLEMENT_ABSTRACT(CXPPage, CStationPage, nullptr, 0)

CXPPage::CXPPage(FXWindow* owner, FXTabBook* parking, int kind)
    : CStationPage(owner, parking, kind, std::string(KindTitle(kind)) + " [0]") {}

// Loads an entry into the page. local_ and held_ must be set before LoadControls, which reads
// both.
void CXPPage::SetEntry(const CTableXP& entry, int local) {
  local_ = local;
  held_ = entry;
  // The two sides keep the timeout in different columns: a local station as the number RCVTIMEOUT,
  // a partner as the text TIMEOUT. Both are held as text in timeout_, and StoreTimeout turns it
  // back.
  if (local != 0) {
    char text[16];
    std::snprintf(text, sizeof text, "%i", static_cast<int>(entry.GetRCVTIMEOUT()));
    timeout_ = text;
  } else {
    timeout_ = entry.GetTIMEOUT();
  }
  SetN(entry.GetN());
  LoadControls();
}

// StoreControls must come first, since Build copies from held_ and not from the controls. The
// Build methods leave N out, so it is set here from the page's own number.
CTableXP CXPPage::GetEntry() {
  StoreControls();
  CTableXP entry = Build();
  entry.SetN(GetN());
  return entry;
}

// Prepares the page for the side it is on; it relies on local_ and the loaded values, so SetEntry
// has to come first. A partner page collects the numbers of the local station's entries whose link
// contains one of this page's link kinds. For a local page or a null local_station the list stays
// empty.
void CXPPage::InitPage(const CStation* local_station) {
  receivers_.clear();
  if (local_ == 0 && local_station != nullptr) {
    for (const auto& [n, xp] : local_station->GetXPMap()) {
      const std::string link = xp.GetLINK();
      bool fits = false;
      for (const std::string& kind : LinkKinds()) fits = fits || link.find(kind) != std::string::npos;
      // Inserting at the front reverses the order of the map: entries met as 1, 2, 3 are offered
      // as 3, 2, 1.
      if (fits) receivers_.insert(receivers_.begin(), std::to_string(xp.GetN()));  // at the top
    }
  }
  InitControls();
}

std::string CXPPage::Link() { return static_cast<FXLabel*>(FindById(Frame(), kXPLink))->getText().text(); }

// Writes the link to held_ and to the label together, so that Build stores what the page shows.
// The label is skipped if the frame has none.
void CXPPage::ShowLink(const std::string& link) {
  (void)held_.SetLINK(link.c_str());
  if (FXWindow* w = FindById(Frame(), kXPLink)) static_cast<FXLabel*>(w)->setText(link.c_str());
}

// The reverse of the choice in SetEntry. On the local side the text becomes a number, and text
// without digits gives 0.
void CXPPage::StoreTimeout(CTableXP& entry) const {
  if (local_ != 0)
    entry.SetRCVTIMEOUT(static_cast<int32_t>(NumberOf(timeout_)));
  else
    (void)entry.SetTIMEOUT(timeout_.c_str());
}

// ---------------------------------------------------------------------------
// ISDN page

FXIMPLEMENT(CXPStationparmIsdnProp, CXPPage, nullptr, 0)

CXPStationparmIsdnProp::CXPStationparmIsdnProp(FXWindow* owner, FXTabBook* parking)
    : CXPPage(owner, parking, kPageIsdn) {
  AddEdit(grid_, kIsdnNumber, "ISDN Number:", EditSpec{40, EditKind::kText, false}, 24);
  AddCombo(grid_, kXPCardNumber, "Card Number:", kDigits, 4);
  AddCombo(grid_, kIsdnProtocol, "Protocol:", kProtocols, 8);
  // The link is derived from the card number, not typed, so its cell holds a plain label in place
  // of an edit.
  new FXLabel(grid_, "Link:", nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  StaticText(grid_, kXPLink, this);
  auto* row = new FXHorizontalFrame(Frame(), LAYOUT_FILL_X);
  AddCheckBox(row, kIsdnStart, "Start");
  AddButton(row, kIsdnAdvanced, "Advanced");
  AddButton(row, kPageRemove, "Remove");
  // Tells the base class which check box is this page's start flag.
  SetStartId(kIsdnStart);
}

void CXPStationparmIsdnProp::LoadControls() {
  Put(kIsdnNumber, held_.GetISDNNO());
  // The card digit follows the six characters "CAPI2A": "CAPI2A3" selects card 3, and a link
  // without a digit selects card 0.
  Put(kXPCardNumber, CharAt(held_.GetLINK(), 6, "0"));
  // An entry without a protocol is shown as EDSS1, and the next StoreControls writes that into
  // held_.
  Put(kIsdnProtocol, held_.GetISDN_PROT().empty() ? "EDSS1" : held_.GetISDN_PROT());
  ShowLink(held_.GetLINK());
}

// The card number is not stored here: UpdateLink has already put it into held_ as part of the
// link.
void CXPStationparmIsdnProp::StoreControls() {
  (void)held_.SetISDNNO(Take(kIsdnNumber).c_str());
  (void)held_.SetISDN_PROT(Take(kIsdnProtocol).c_str());
}

// The start box belongs to local stations. The link is rebuilt from the card chosen in
// LoadControls, so an entry loaded with an empty link gets "CAPI2A0".
void CXPStationparmIsdnProp::InitControls() {
  ShowControl(kIsdnStart, local_ != 0);
  UpdateLink();
}

void CXPStationparmIsdnProp::UpdateLink() { ShowLink("CAPI2A" + Take(kXPCardNumber)); }

// A new card number changes the link at once. Ids not handled here, such as kPageRemove, go on to
// the base class.
void CXPStationparmIsdnProp::OnCommand(int id) {
  if (id == kXPCardNumber)
    UpdateLink();
  else if (id == kIsdnAdvanced)
    OnAdvanced();
  else
    CXPPage::OnCommand(id);
}

// Copies the columns the ISDN page and its advanced dialog work with. VC and RECV_ALIAS are not
// among them, so they keep the defaults of a new record. A column added to the advanced dialog
// must be added here too, or its value is lost in GetEntry.
CTableXP CXPStationparmIsdnProp::Build() {
  const CTableXP& h = held_;
  CTableXP e;
  (void)e.SetISDNNO(h.ISDNNO);
  (void)e.SetXADDRESS(h.XADDRESS);
  (void)e.SetLINK(h.LINK);
  (void)e.SetISDN_PROT(h.ISDN_PROT);
  (void)e.SetALIAS(h.ALIAS);
  StoreTimeout(e);
  e.SetL3PACKETSZ(h.GetL3PACKETSZ());
  (void)e.SetFACILITIES(h.FACILITIES);
  (void)e.SetUSERDATA(h.USERDATA);
  e.SetSESSIONS(h.GetSESSIONS());
  (void)e.SetISDN_FAC(h.ISDN_FAC);
  (void)e.SetISDN_USRDT(h.ISDN_USRDT);
  e.SetISDN_TEI(h.GetISDN_TEI());
  (void)e.SetCUG(h.CUG);
  e.SetDBIT(h.GetDBIT());
  e.SetRCV_N(h.GetRCV_N());
  return e;
}

// Edits the full set of columns in a modal copy. StoreControls runs first so that the dialog opens
// with what has just been typed on the page and not with the loaded values.
void CXPStationparmIsdnProp::OnAdvanced() {
  StoreControls();
  CXPStationparmIsdnAdvanced dialog(getOwner(), local_, receivers_);
  dialog.SetValue(kIsdnNumber, held_.GetISDNNO());
  dialog.SetValue(kIsdnAdvAddress, held_.GetXADDRESS());
  // The card comes from the control because held_ has it only inside the link.
  dialog.SetValue(kIsdnAdvCard, Take(kXPCardNumber));
  dialog.SetValue(kIsdnProtocol, held_.GetISDN_PROT());
  dialog.SetValue(kIsdnAdvPacketSize, std::to_string(held_.GetL3PACKETSZ()));
  dialog.SetValue(kIsdnAdvAlias, held_.GetALIAS());
  dialog.SetValue(kIsdnAdvTimeout, timeout_);
  dialog.SetValue(kIsdnAdvFacilities, held_.GetFACILITIES());
  dialog.SetValue(kIsdnAdvUserData, held_.GetUSERDATA());
  dialog.SetValue(kIsdnAdvTei, std::to_string(held_.GetISDN_TEI()));
  dialog.SetValue(kIsdnAdvSessions, std::to_string(held_.GetSESSIONS()));
  dialog.SetValue(kIsdnAdvIsdnFac, held_.GetISDN_FAC());
  dialog.SetValue(kIsdnAdvIsdnUserData, held_.GetISDN_USRDT());
  const std::string cug = held_.GetCUG();
  // The first letter decides: "Y" or "yes" ticks the box, "NO" or an empty text leaves it clear.
  // On the way back the column is written as "Y" or "NO".
  dialog.SetValue(kIsdnAdvCug, !cug.empty() && (cug[0] == 'Y' || cug[0] == 'y') ? "1" : "0");
  dialog.SetValue(kIsdnAdvDbit, held_.GetDBIT() != 0 ? "1" : "0");
  dialog.SetValue(kXPReceiver, std::to_string(held_.GetRCV_N()));
  // On a zero result no dialog value is taken over; held_ keeps what StoreControls read from the
  // page.
  if (dialog.Execute() == 0) return;
  (void)held_.SetISDNNO(dialog.GetValue(kIsdnNumber).c_str());
  (void)held_.SetXADDRESS(dialog.GetValue(kIsdnAdvAddress).c_str());
  (void)held_.SetISDN_PROT(dialog.GetValue(kIsdnProtocol).c_str());
  held_.SetL3PACKETSZ(static_cast<int32_t>(NumberOf(dialog.GetValue(kIsdnAdvPacketSize))));
  (void)held_.SetALIAS(dialog.GetValue(kIsdnAdvAlias).c_str());
  timeout_ = dialog.GetValue(kIsdnAdvTimeout);
  (void)held_.SetFACILITIES(dialog.GetValue(kIsdnAdvFacilities).c_str());
  (void)held_.SetUSERDATA(dialog.GetValue(kIsdnAdvUserData).c_str());
  held_.SetISDN_TEI(static_cast<int32_t>(NumberOf(dialog.GetValue(kIsdnAdvTei))));
  held_.SetSESSIONS(static_cast<int32_t>(NumberOf(dialog.GetValue(kIsdnAdvSessions))));
  (void)held_.SetISDN_FAC(dialog.GetValue(kIsdnAdvIsdnFac).c_str());
  (void)held_.SetISDN_USRDT(dialog.GetValue(kIsdnAdvIsdnUserData).c_str());
  (void)held_.SetCUG(dialog.GetValue(kIsdnAdvCug) == "1" ? "Y" : "NO");
  held_.SetDBIT(dialog.GetValue(kIsdnAdvDbit) == "1" ? 1 : 0);
  // A receiver number is a partner's choice. The list is hidden for a local station, which gets 0.
  held_.SetRCV_N(local_ != 0 ? 0 : static_cast<int32_t>(NumberOf(dialog.GetValue(kXPReceiver))));
  // The page's controls must follow held_, otherwise the next StoreControls would overwrite the
  // dialog's values with the old ones.
  Put(kIsdnNumber, held_.GetISDNNO());
  Put(kXPCardNumber, dialog.GetValue(kIsdnAdvCard));
  Put(kIsdnProtocol, held_.GetISDN_PROT());
  // Comes after the card number has been put, since the link is built from that control.
  UpdateLink();
}

FXIMPLEMENT(CXPStationparmIsdnAdvanced, CDialog, nullptr, 0)

CXPStationparmIsdnAdvanced::CXPStationparmIsdnAdvanced(FXWindow* owner, int local,
                                                       const std::vector<std::string>& receivers)
    : CDialog(owner, (AddStationStrings(), Str(kStrIsdnAdvCaption))), local_(local) {
  // Four columns hold two pairs of label and field side by side, so a field added in the middle
  // shifts those after it.
  auto* grid = new FXMatrix(this, 4, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(grid, kIsdnNumber, "ISDN Number:", EditSpec{40, EditKind::kText, false}, 24);
  AddEdit(grid, kIsdnAdvAddress, "X.25 Address:", EditSpec{40, EditKind::kText, false}, 24);
  AddCombo(grid, kIsdnAdvCard, "Card Number:", kDigits, 4);
  AddCombo(grid, kIsdnProtocol, "Protocol:", kProtocols, 8);
  AddCombo(grid, kIsdnAdvPacketSize, "Packet Size:", {"128", "256", "512", "1024", "2048", "4096", "8192", "16380"}, 8);
  AddEdit(grid, kIsdnAdvAlias, "Alias:", EditSpec{80, EditKind::kText, false}, 24);
  AddEdit(grid, kIsdnAdvTimeout, "Timeout:", EditSpec{15, EditKind::kText, false}, 10);
  AddEdit(grid, kIsdnAdvFacilities, "X.25 Facilities:", EditSpec{218, EditKind::kText, false}, 24);
  AddEdit(grid, kIsdnAdvUserData, "X.25 User Data:", EditSpec{254, EditKind::kText, false}, 24);
  AddEdit(grid, kIsdnAdvTei, "Terminal Identifier:", EditSpec{9, EditKind::kDigits, false}, 8);
  AddEdit(grid, kIsdnAdvSessions, "Parallel Sessions:", EditSpec{9, EditKind::kDigits, false}, 8);
  AddEdit(grid, kIsdnAdvIsdnFac, "ISDN Facilities:", EditSpec{218, EditKind::kText, false}, 24);
  AddEdit(grid, kIsdnAdvIsdnUserData, "ISDN User Data:", EditSpec{254, EditKind::kText, false}, 24);
  // The label gets an id of its own so that show can hide it together with the list.
  NameLabelOf(AddCombo(grid, kXPReceiver, "Receiver Number:", {}, 6), kXPReceiverLabel, this);
  auto* row = new FXHorizontalFrame(this, LAYOUT_FILL_X);
  AddCheckBox(row, kIsdnAdvCug, "Closed User Group");
  AddCheckBox(row, kIsdnAdvDbit, "D-Bit");
  AddOkCancel(this);
  std::vector<std::string> sorted = receivers;
  // The numbers are compared as text, so "10" stands before "2".
  std::sort(sorted.begin(), sorted.end());
  FillReceivers(*this, kXPReceiver, sorted);
}

// The receiver fields are shown for a partner only. The selection is made here because OnAdvanced
// sets the value after the constructor has filled the list; a number that is not in the list
// selects nothing.
void CXPStationparmIsdnAdvanced::show(FXuint placement) {
  ShowById(this, kXPReceiver, local_ == 0);
  ShowById(this, kXPReceiverLabel, local_ == 0);
  SelectItem(static_cast<FXComboBox*>(Control(kXPReceiver)), GetValue(kXPReceiver));
  CDialog::show(placement);
}

// ---------------------------------------------------------------------------
// X.25 page

FXIMPLEMENT(CXPStationparmX25Prop, CXPPage, nullptr, 0)

CXPStationparmX25Prop::CXPStationparmX25Prop(FXWindow* owner, FXTabBook* parking)
    : CXPPage(owner, parking, kPageX25) {
  AddEdit(grid_, kX25Address, "X.25 Address:", EditSpec{40, EditKind::kText, false}, 24);
  AddCombo(grid_, kX25CardType, "Card Type:", kCardTypes, 8);
  // Naming the label lets OnEnabled disable it along with the card list.
  NameLabel(AddCombo(grid_, kXPCardNumber, "Card Number:", kDigits, 4), kX25CardLabel);
  AddCombo(grid_, kX25Port, "Port:", kDigits, 4);
  auto* link_label = new FXLabel(grid_, "Link:", nullptr, LABEL_NORMAL | LAYOUT_CENTER_Y);
  link_label->setTarget(this);
  link_label->setSelector(SelectorOf(kX25LinkLabel));
  StaticText(grid_, kXPLink, this);
  auto* row = new FXHorizontalFrame(Frame(), LAYOUT_FILL_X);
  AddCheckBox(row, kX25Start, "Start");
  AddButton(row, kX25Advanced, "Advanced");
  AddButton(row, kPageRemove, "Remove");
  SetStartId(kX25Start);
}

// Splits the link into card type, card and port, the reverse of UpdateLink. "EICON2" gives Eicon,
// port 2 and card 0; "NETX2513" gives NetOpen, card 1 and port 3. An empty link or one of another
// form counts as NetOpen with "0" for each missing digit.
void CXPStationparmX25Prop::LoadControls() {
  Put(kX25Address, held_.GetXADDRESS());
  const std::string link = held_.GetLINK();
  if (link.rfind("EICON", 0) == 0) {
    card_type_ = "Eicon";
    port_ = CharAt(link, 5, "1");
    card_ = "0";
  } else {
    card_type_ = "NetOpen";
    card_ = CharAt(link, 6, "0");
    port_ = CharAt(link, 7, "0");
  }
  // The port is held in port_ alone at this point; InitControls puts it into its list. InitPage
  // must therefore run before StoreControls, which would replace port_ with the control's older
  // value.
  Put(kX25CardType, card_type_);
  Put(kXPCardNumber, card_);
  ShowLink(link);
}

// Refreshes the card type, card and port for the advanced dialog. The link needs no storing, as
// ShowLink has kept held_ up to date.
void CXPStationparmX25Prop::StoreControls() {
  (void)held_.SetXADDRESS(Take(kX25Address).c_str());
  card_type_ = Take(kX25CardType);
  card_ = Take(kXPCardNumber);
  port_ = Take(kX25Port);
}

void CXPStationparmX25Prop::InitControls() {
  ShowControl(kX25Start, local_ != 0);
  // Has to precede OnSelchangeLink, which reads the port back from the control.
  Put(kX25Port, port_);
  OnSelchangeLink();
}

// Fits the port list to the card type: Eicon ports start at 1, NetOpen ports at 0. Changing from
// NetOpen card 2, port 0 to Eicon removes "0", moves the port to 1 and gives "EICON1". The card
// list keeps its 2 while disabled, so changing back gives "NETX2521".
void CXPStationparmX25Prop::OnSelchangeLink() {
  card_type_ = Take(kX25CardType);
  // Read before the list is changed, because removing the current item can change the text of the
  // combo box.
  port_ = Take(kX25Port);
  const bool netopen = card_type_ != "Eicon";
  OnEnabled();
  auto* ports = static_cast<FXComboBox*>(Control(kX25Port));
  if (netopen) {
    // The search avoids a second "0" when the type is applied again without a change.
    if (ports->findItem("0") < 0) ports->insertItem(0, "0");
  } else {
    // Looks at the first item before removing it, so that repeated calls do not take away "1" and
    // the ports after it.
    if (ports->getNumItems() > 0 && ports->getItem(0) == "0") ports->removeItem(0);
    if (port_ == "0" || port_.empty()) port_ = "1";
  }
  ports->setNumVisible(ports->getNumItems());
  Put(kX25Port, port_);
  UpdateLink();
}

// Enabling the whole page would also enable the card fields, which an Eicon link does not use;
// this disables them again. OnSelchangeLink uses it for the same rule.
void CXPStationparmX25Prop::OnEnabled() {
  const bool netopen = Take(kX25CardType) != "Eicon";
  EnableById(Frame(), kXPCardNumber, netopen);
  EnableById(Frame(), kX25CardLabel, netopen);
}

// Builds the link from the controls: Eicon with port 2 gives "EICON2", NetOpen with card 1 and
// port 3 gives "NETX2513". LoadControls depends on these positions, so both must change together.
void CXPStationparmX25Prop::UpdateLink() {
  card_type_ = Take(kX25CardType);
  card_ = Take(kXPCardNumber);
  port_ = Take(kX25Port);
  ShowLink(card_type_ == "Eicon" ? "EICON" + port_ : "NETX25" + card_ + port_);
}

// The card type also affects the port list and the enabled fields, so it takes the longer way
// through OnSelchangeLink; card and port touch the link alone.
void CXPStationparmX25Prop::OnCommand(int id) {
  if (id == kX25CardType)
    OnSelchangeLink();
  else if (id == kXPCardNumber || id == kX25Port)
    UpdateLink();
  else if (id == kX25Advanced)
    OnAdvanced();
  else
    CXPPage::OnCommand(id);
}

// Copies the columns of the X.25 page and its dialog. The ISDN columns, ALIAS, L3PACKETSZ and DBIT
// are left at the defaults of a new record.
CTableXP CXPStationparmX25Prop::Build() {
  const CTableXP& h = held_;
  CTableXP e;
  (void)e.SetXADDRESS(h.XADDRESS);
  (void)e.SetLINK(h.LINK);
  (void)e.SetFACILITIES(h.FACILITIES);
  (void)e.SetUSERDATA(h.USERDATA);
  StoreTimeout(e);
  e.SetSESSIONS(h.GetSESSIONS());
  (void)e.SetCUG(h.CUG);
  (void)e.SetVC(h.VC);
  e.SetRCV_N(h.GetRCV_N());
  return e;
}

void CXPStationparmX25Prop::OnAdvanced() {
  // Also brings card_type_, card_ and port_ up to date, which are handed to the dialog below.
  StoreControls();
  CXPStationparmX25Advanced dialog(getOwner(), local_, receivers_);
  dialog.SetValue(kX25AdvAddress, held_.GetXADDRESS());
  dialog.SetValue(kX25CardType, card_type_);
  dialog.SetValue(kX25AdvCard, card_);
  dialog.SetValue(kX25AdvPort, port_);
  dialog.SetValue(kX25AdvFacilities, held_.GetFACILITIES());
  dialog.SetValue(kX25AdvUserData, held_.GetUSERDATA());
  dialog.SetValue(kX25AdvTimeout, timeout_);
  dialog.SetValue(kX25AdvSessions, std::to_string(held_.GetSESSIONS()));
  const std::string cug = held_.GetCUG();
  dialog.SetValue(kX25AdvCug, !cug.empty() && (cug[0] == 'Y' || cug[0] == 'y') ? "1" : "0");
  dialog.SetValue(kX25AdvVc, held_.GetVC());
  dialog.SetValue(kX25AdvReceiver, std::to_string(held_.GetRCV_N()));
  if (dialog.Execute() == 0) return;
  (void)held_.SetXADDRESS(dialog.GetValue(kX25AdvAddress).c_str());
  (void)held_.SetFACILITIES(dialog.GetValue(kX25AdvFacilities).c_str());
  (void)held_.SetUSERDATA(dialog.GetValue(kX25AdvUserData).c_str());
  timeout_ = dialog.GetValue(kX25AdvTimeout);
  held_.SetSESSIONS(static_cast<int32_t>(NumberOf(dialog.GetValue(kX25AdvSessions))));
  (void)held_.SetCUG(dialog.GetValue(kX25AdvCug) == "1" ? "Y" : "NO");
  (void)held_.SetVC(dialog.GetValue(kX25AdvVc).c_str());
  // As on the ISDN page, a local station has no receiver and stores 0.
  held_.SetRCV_N(local_ != 0 ? 0 : static_cast<int32_t>(NumberOf(dialog.GetValue(kX25AdvReceiver))));
  Put(kX25Address, held_.GetXADDRESS());
  Put(kX25CardType, dialog.GetValue(kX25CardType));
  Put(kXPCardNumber, dialog.GetValue(kX25AdvCard));
  // The port list of the page may lack "0" until the card type is applied.
  port_ = dialog.GetValue(kX25AdvPort);
  auto* ports = static_cast<FXComboBox*>(Control(kX25Port));
  // "0" goes to the front because OnSelchangeLink looks for it there when it has to be removed.
  if (port_ == "0" && ports->findItem("0") < 0) ports->insertItem(0, "0");
  Put(kX25Port, port_);
  // Applies the dialog's card type last, when all three choices are in the controls. The dialog
  // offers port 0 for Eicon as well; that pair ends here as port 1 and "EICON1".
  OnSelchangeLink();
}

FXIMPLEMENT(CXPStationparmX25Advanced, CDialog, nullptr, 0)

CXPStationparmX25Advanced::CXPStationparmX25Advanced(FXWindow* owner, int local,
                                                     const std::vector<std::string>& receivers)
    : CDialog(owner, (AddStationStrings(), Str(kStrX25AdvCaption))), local_(local) {
  auto* grid = new FXMatrix(this, 4, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(grid, kX25AdvAddress, "X.25 Address:", EditSpec{40, EditKind::kText, false}, 24);
  AddCombo(grid, kX25CardType, "Card Type:", kCardTypes, 8);
  NameLabelOf(AddCombo(grid, kX25AdvCard, "Card Number:", kDigits, 4), kX25CardLabel, this);
  // This list keeps all ten digits whatever the card type; the page corrects the port after the
  // dialog has closed.
  AddCombo(grid, kX25AdvPort, "Port:", kDigits, 4);
  AddEdit(grid, kX25AdvFacilities, "Facilities:", EditSpec{218, EditKind::kText, false}, 24);
  AddEdit(grid, kX25AdvUserData, "User Data:", EditSpec{254, EditKind::kText, false}, 24);
  AddEdit(grid, kX25AdvTimeout, "Timeout:", EditSpec{15, EditKind::kText, false}, 10);
  AddEdit(grid, kX25AdvSessions, "Parallel Sessions:", EditSpec{9, EditKind::kDigits, false}, 8);
  AddCombo(grid, kX25AdvVc, "Virtual Circuit:", {"S", "P"}, 4);
  NameLabelOf(AddCombo(grid, kX25AdvReceiver, "Receiver Number:", {}, 6), kXPReceiverLabel, this);
  AddCheckBox(this, kX25AdvCug, "Closed User Group");
  AddOkCancel(this);
  // The receivers keep the order InitPage gave them, unlike in the ISDN dialog, which sorts its
  // copy.
  FillReceivers(*this, kX25AdvReceiver, receivers);
}

// Hides the receiver fields for a local station and selects the number set since construction. The
// final call makes a dialog opened with Eicon start with its card fields disabled.
void CXPStationparmX25Advanced::show(FXuint placement) {
  ShowById(this, kX25AdvReceiver, local_ == 0);
  ShowById(this, kXPReceiverLabel, local_ == 0);
  SelectItem(static_cast<FXComboBox*>(Control(kX25AdvReceiver)), GetValue(kX25AdvReceiver));
  CDialog::show(placement);
  OnSelchangeLink();
}

// Only the card type has an effect inside the dialog; the link is rebuilt by the page afterwards.
void CXPStationparmX25Advanced::OnCommand(int id) {
  if (id == kX25CardType) OnSelchangeLink();
}

void CXPStationparmX25Advanced::OnSelchangeLink() {
  const bool netopen = static_cast<FXComboBox*>(Control(kX25CardType))->getText() != "Eicon";
  EnableById(this, kX25AdvCard, netopen);
  EnableById(this, kX25CardLabel, netopen);
}

// ---------------------------------------------------------------------------
// XOT page

FXIMPLEMENT(CXPStationparmXotProp, CXPPage, nullptr, 0)

CXPStationparmXotProp::CXPStationparmXotProp(FXWindow* owner, FXTabBook* parking)
    : CXPPage(owner, parking, kPageXot) {
  // The texts must be in the store before Str asks for the address labels in the next statement.
  AddStationStrings();
  // The label first receives both names with the bar between them; InitControls cuts it down to
  // the one that applies.
  NameLabel(AddEdit(grid_, kXotAddress, Str(kStrXotLabels), EditSpec{80, EditKind::kText, false}, 24),
            kXotAddressLabel);
  NameLabel(AddEdit(grid_, kXotRouter, "Router Address:", EditSpec{80, EditKind::kText, false}, 24),
            kXotRouterLabel);
  AddCombo(grid_, kXotLink, "Link:", kXotLinks, 6);
  auto* row = new FXHorizontalFrame(Frame(), LAYOUT_FILL_X);
  AddCheckBox(row, kXotStart, "Start");
  AddButton(row, kXotAdvanced, "Advanced");
  AddButton(row, kPageRemove, "Remove");
  SetStartId(kXotStart);
}

void CXPStationparmXotProp::LoadControls() {
  // The defaults go into held_ as well as onto the page, so an entry loaded without link or
  // timeout is returned with "XOTI" and "30".
  if (held_.GetLINK().empty()) (void)held_.SetLINK("XOTI");
  if (held_.GetTIMEOUT().empty()) (void)held_.SetTIMEOUT("30");
  // XOT uses the TIMEOUT column on both sides. This replaces the RCVTIMEOUT value SetEntry has
  // chosen for a local station, and Build writes TIMEOUT directly to match.
  timeout_ = held_.GetTIMEOUT();
  // One edit serves two columns: the local IP address in RECV_ALIAS for a local station, the X.25
  // address in XADDRESS for a partner. StoreControls must make the same choice.
  Put(kXotAddress, local_ != 0 ? held_.GetRECV_ALIAS() : held_.GetXADDRESS());
  Put(kXotRouter, held_.GetALIAS());
  Put(kXotLink, held_.GetLINK());
}

void CXPStationparmXotProp::StoreControls() {
  const std::string address = Take(kXotAddress);
  if (local_ != 0)
    (void)held_.SetRECV_ALIAS(address.c_str());
  else
    (void)held_.SetXADDRESS(address.c_str());
  (void)held_.SetALIAS(Take(kXotRouter).c_str());
  (void)held_.SetLINK(Take(kXotLink).c_str());
}

void CXPStationparmXotProp::InitControls() {
  const std::string labels = Str(kStrXotLabels);
  const auto bar = labels.find('|');
  auto* label = static_cast<FXLabel*>(FindById(Frame(), kXotAddressLabel));
  // The part before the bar names the local station's address, the part after it the partner's.
  // Without a bar, npos + 1 wraps to 0 and both sides would show the whole text.
  label->setText((local_ != 0 ? labels.substr(0, bar) : labels.substr(bar + 1)).c_str());
  // The router address belongs to a partner and the start box to a local station; the label is
  // hidden with its edit.
  ShowControl(kXotRouter, local_ == 0);
  ShowControl(kXotRouterLabel, local_ == 0);
  ShowControl(kXotStart, local_ != 0);
}

void CXPStationparmXotProp::OnCommand(int id) {
  if (id == kXotAdvanced)
    OnAdvanced();
  else
    CXPPage::OnCommand(id);
}

// RECV_ALIAS is carried over for a local station only. CUG, VC and the ISDN columns are not copied
// and keep the defaults of a new record.
CTableXP CXPStationparmXotProp::Build() {
  const CTableXP& h = held_;
  CTableXP e;
  if (local_ != 0) (void)e.SetRECV_ALIAS(h.RECV_ALIAS);
  (void)e.SetXADDRESS(h.XADDRESS);
  (void)e.SetALIAS(h.ALIAS);
  (void)e.SetLINK(h.LINK);
  (void)e.SetFACILITIES(h.FACILITIES);
  (void)e.SetUSERDATA(h.USERDATA);
  (void)e.SetTIMEOUT(timeout_.c_str());
  e.SetSESSIONS(h.GetSESSIONS());
  e.SetRCV_N(h.GetRCV_N());
  return e;
}

void CXPStationparmXotProp::OnAdvanced() {
  StoreControls();
  CXPStationparmXotAdvanced dialog(getOwner(), local_, receivers_);
  // The dialog receives both addresses, although the page shows one of them, so the other is not
  // lost when the values are read back.
  dialog.SetValue(kXotAdvLocalIp, held_.GetRECV_ALIAS());
  dialog.SetValue(kXotAdvAddress, held_.GetXADDRESS());
  dialog.SetValue(kXotAdvRouter, held_.GetALIAS());
  dialog.SetValue(kXotLink, held_.GetLINK());
  dialog.SetValue(kXotAdvFacilities, held_.GetFACILITIES());
  dialog.SetValue(kXotAdvUserData, held_.GetUSERDATA());
  dialog.SetValue(kXotAdvTimeout, timeout_);
  dialog.SetValue(kXotAdvSessions, std::to_string(held_.GetSESSIONS()));
  dialog.SetValue(kXPReceiver, std::to_string(held_.GetRCV_N()));
  if (dialog.Execute() == 0) return;
  (void)held_.SetRECV_ALIAS(dialog.GetValue(kXotAdvLocalIp).c_str());
  (void)held_.SetXADDRESS(dialog.GetValue(kXotAdvAddress).c_str());
  (void)held_.SetALIAS(dialog.GetValue(kXotAdvRouter).c_str());
  (void)held_.SetLINK(dialog.GetValue(kXotLink).c_str());
  (void)held_.SetFACILITIES(dialog.GetValue(kXotAdvFacilities).c_str());
  (void)held_.SetUSERDATA(dialog.GetValue(kXotAdvUserData).c_str());
  timeout_ = dialog.GetValue(kXotAdvTimeout);
  held_.SetSESSIONS(static_cast<int32_t>(NumberOf(dialog.GetValue(kXotAdvSessions))));
  held_.SetRCV_N(local_ != 0 ? 0 : static_cast<int32_t>(NumberOf(dialog.GetValue(kXPReceiver))));
  // Brings the page in line with held_, with the same choice of address as LoadControls; otherwise
  // the next StoreControls would bring the old values back.
  Put(kXotAddress, local_ != 0 ? held_.GetRECV_ALIAS() : held_.GetXADDRESS());
  Put(kXotRouter, held_.GetALIAS());
  Put(kXotLink, held_.GetLINK());
}

FXIMPLEMENT(CXPStationparmXotAdvanced, CDialog, nullptr, 0)

CXPStationparmXotAdvanced::CXPStationparmXotAdvanced(FXWindow* owner, int local,
                                                     const std::vector<std::string>& receivers)
    : CDialog(owner, (AddStationStrings(), Str(kStrXotAdvCaption))), local_(local) {
  auto* grid = new FXMatrix(this, 4, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  NameLabelOf(AddEdit(grid, kXotAdvLocalIp, "Local IP Address:", EditSpec{80, EditKind::kText, false}, 24),
              kXotAdvLocalIpLabel, this);
  AddEdit(grid, kXotAdvAddress, "X.25 Address:", EditSpec{40, EditKind::kText, false}, 24);
  AddEdit(grid, kXotAdvRouter, "Router Address:", EditSpec{80, EditKind::kText, false}, 24);
  AddCombo(grid, kXotLink, "Link:", kXotLinks, 6);
  AddEdit(grid, kXotAdvFacilities, "X.25 Facilities:", EditSpec{218, EditKind::kText, false}, 24);
  NameLabelOf(AddEdit(grid, kXotAdvUserData, "X.25 User Data:", EditSpec{254, EditKind::kText, false}, 24),
              kXotAdvUserDataLabel, this);
  NameLabelOf(AddEdit(grid, kXotAdvTimeout, "Timeout:", EditSpec{15, EditKind::kText, false}, 10),
              kXotAdvTimeoutLabel, this);
  NameLabelOf(AddEdit(grid, kXotAdvSessions, "Parallel Sessions:", EditSpec{9, EditKind::kDigits, false}, 8),
              kXotAdvSessionsLabel, this);
  NameLabelOf(AddCombo(grid, kXPReceiver, "Receiver Number:", {}, 6), kXPReceiverLabel, this);
  AddOkCancel(this);
  FillReceivers(*this, kXPReceiver, receivers);
}

// Shows the fields of one side: user data, timeout and receiver for a partner, local IP address
// and sessions for a local station. OnAdvanced sets the hidden fields too and, apart from a local
// station's receiver, reads them back, so they must exist on both sides.
void CXPStationparmXotAdvanced::show(FXuint placement) {
  const bool local = local_ != 0;
  for (const int id : std::initializer_list<int>{kXotAdvUserData, kXotAdvUserDataLabel, kXotAdvTimeout, kXotAdvTimeoutLabel, kXPReceiver,
                       kXPReceiverLabel})
    ShowById(this, id, !local);
  for (const int id : std::initializer_list<int>{kXotAdvLocalIp, kXotAdvLocalIpLabel, kXotAdvSessions, kXotAdvSessionsLabel})
    ShowById(this, id, local);
  // The receiver value was set after the constructor filled the list, so the matching item is
  // selected now.
  SelectItem(static_cast<FXComboBox*>(Control(kXPReceiver)), GetValue(kXPReceiver));
  CDialog::show(placement);
}

}  // namespace zyn::gui::manager
