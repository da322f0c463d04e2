// The pages of the station dialog: each page is a dialog object of its own
// (its controls, their limits and checks by id, as every dialog of the
// programs has them) whose controls live on a tab of the station dialog.
// A page's tab and frame move between the dialog's sheet and a hidden
// parking book, so a page keeps its values while it is out of the sheet.
// This header has the base and the TCP/IP, LU 6.2 and route pages.
// User-interface thread only.
#ifndef ZYN_GUI_MANAGER_STATION_STATIONPAGE_H
#define ZYN_GUI_MANAGER_STATION_STATIONPAGE_H

#include <string>
#include <vector>

#include "gui/common/dialog.h"
#include "gui/shared/station.h"

namespace zyn::gui::manager {

// Page kinds, as the removal request names them.
enum PageKind : int { kPageTcp = 0, kPageIsdn = 1, kPageX25 = 2, kPageXot = 3, kPageLu = 4, kPageRoute = 5 };

// Controls shared by the pages.
enum : int { kPageRemove = 1485 };

// TCP/IP page (222).
enum : int {
  kTcpAddress = 1431,
  kTcpSessions = 1040,
  kTcpSessionsLabel = 1439,
  kTcpPort = 1432,
  kTcpStart = 1434,
  kTcpReceiver = 1527,
  kTcpReceiverLabel = 1528,
};

// LU 6.2 page (223) and its advanced dialog (224).
enum : int {
  kLuNetId = 1444,
  kLuName = 1445,
  kLuTpName = 1446,
  kLuMode = 1447,
  kLuUser = 1448,
  kLuPassword = 1449,
  kLuBasic = 1450,
  kLuMapped = 1451,
  kLuSync = 1452,
  kLuSecurity = 1453,
  kLuStart = 1442,
  kLuAdvanced = 1443,
};

// Route page (107).
enum : int { kRouteNeighbour = 1437, kRoutePriority = 1438, kRoutePriorityText = 1524 };

class CStationPage : public CDialog {
  FXDECLARE(CStationPage)
 protected:
  CStationPage() = default;

 public:
  // A page of kind whose tab (titled title) starts in parking.  Removal
  // requests go to remove_target as SEL_TIMEOUT remove_sel with the page.
  CStationPage(FXWindow* owner, FXTabBook* parking, int kind, const std::string& title);
  ~CStationPage() override;

  int Kind() const { return kind_; }
  FXTabItem* Tab() const { return tab_; }
  FXComposite* Frame() const { return frame_; }
  std::string Title() const;
  // N, and the title "<kind> [N]" of the numbered kinds.
  int GetN() const { return n_; }
  void SetN(int n);
  int IsLocal() const { return local_; }
  // The "Start" box (pages without one: 0).
  virtual int GetStartFlag();
  void SetStartFlag(int on);

  // Moves the tab and frame to the end of book (created with it when the
  // book is).
  void MoveTo(FXTabBook* book);
  void EnablePage(bool on);
  // Takes the controls' values and runs the page's checks (messages shown).
  bool Validate();
  void SetRemoveTarget(FXObject* target, FXSelector sel) {
    remove_target_ = target;
    remove_sel_ = sel;
  }
  void OnCommand(int id) override;

 protected:
  // The kept value of id set and shown.
  void Put(int id, const std::string& value);
  // The control's current value.
  std::string Take(int id);
  int TakeInt(int id);
  // The label just before control gets id (found and hidden with it).
  FXLabel* NameLabel(FXWindow* control, int label_id);
  void ShowControl(int id, bool on);
  virtual bool CheckPage() { return true; }
  // After the page was enabled again: what the page itself keeps disabled.
  virtual void OnEnabled() {}
  // A digit edit's value must lie within [low, high]; else a message.
  bool CheckRange(int id, const std::string& label, long low, long high);
  void SetStartId(int id) { start_id_ = id; }
  FXMatrix* grid_ = nullptr;
  int local_ = 0;

 private:
  int kind_ = kPageTcp;
  int n_ = 0;
  int start_id_ = 0;
  FXTabItem* tab_ = nullptr;
  FXVerticalFrame* frame_ = nullptr;
  FXObject* remove_target_ = nullptr;
  FXSelector remove_sel_ = 0;
};

// The label just before control gets label_id (so it is found and hidden
// by id); target makes it findable.
FXLabel* NameLabelOf(FXWindow* control, int label_id, FXObject* target);
// Shows or hides the widget id below root.
void ShowById(FXWindow* root, int id, bool on);
// Enables or disables the widget id below root.
void EnableById(FXWindow* root, int id, bool on);

// The numbers of the receiver lists: "%i" of each.
std::vector<std::string> NumberItems(const std::vector<int>& numbers);
// Selects the item whose text is text; none when there is none.
void SelectItem(FXComboBox* combo, const std::string& text);

class CXPStationparmTcpProp : public CStationPage {
  FXDECLARE(CXPStationparmTcpProp)
 protected:
  CXPStationparmTcpProp() = default;

 public:
  CXPStationparmTcpProp(FXWindow* owner, FXTabBook* parking);
  void SetEntry(const CTableTC& entry, int local);
  CTableTC GetEntry();
  // Local station: the receiver list hidden; partner: sessions and start
  // hidden, the receivers 1 .. the local station's TCP/IP entries (at least 1).
  void InitPage(int local_tc_entries);

 protected:
  bool CheckPage() override;

 private:
  int receiver_index_ = 0;
};

class CXPStationparmLuProp : public CStationPage {
  FXDECLARE(CXPStationparmLuProp)
 protected:
  CXPStationparmLuProp() = default;

 public:
  CXPStationparmLuProp(FXWindow* owner, FXTabBook* parking);
  void SetEntry(const CTableLU& entry, int local);
  CTableLU GetEntry();
  void InitPage();
  std::string LuName();
  void ClearLuName() { Put(kLuName, ""); }
  void OnCommand(int id) override;
  // Opens the advanced dialog over the page's values (the button's work).
  void OnAdvanced();

 private:
  CTableLU held_;
};

class CXPStationparmLuAdvanced : public CDialog {
  FXDECLARE(CXPStationparmLuAdvanced)
 protected:
  CXPStationparmLuAdvanced() = default;

 public:
  explicit CXPStationparmLuAdvanced(FXWindow* owner);
  void OnCommand(int id) override;
  // 0 Basic, 1 Mapped, -1 none.
  int conversion_ = -1;
  void show(FXuint placement) override;
};

class CXPStationparmRouteProp : public CStationPage {
  FXDECLARE(CXPStationparmRouteProp)
 protected:
  CXPStationparmRouteProp() = default;

 public:
  CXPStationparmRouteProp(FXWindow* owner, FXTabBook* parking);
  void SetEntry(const CTableRT& entry);
  CTableRT GetEntry();
  void SetOwnStation(const std::string& sid) { own_sid_ = sid; }
  std::string OwnStation() const { return own_sid_; }
  void SetNeighbour(const std::string& sid) { neighbour_ = sid; }
  // Every station but the local one and the station itself, sorted.
  void InitPage(const std::vector<std::string>& station_ids, const std::string& local_sid);
  long onSlider(FXObject*, FXSelector, void*);
  FXSlider* Slider() const { return slider_; }

 private:
  std::string own_sid_;
  std::string neighbour_ = " ";
  FXSlider* slider_ = nullptr;
  FXLabel* value_ = nullptr;
};

// The digits of text as a number (0 when there are none), like atoi.
long NumberOf(const std::string& text);

}  // namespace zyn::gui::manager

#endif
