// The station dialog (221): a station's identification, ODETTE id and
// passwords, its connection, and a sheet with a page per connection entry
// (TCP/IP, ISDN, X.25, XOT, the LU 6.2 row, the route).  For the local
// station the TCP/IP and X.25-family entries are this installation's
// receivers, which partner entries name by number (RCV_N): removing one
// renumbers the references and refuses to remove one in use.
// EditStation is the entry point of the station table's commands (new,
// copy, change).  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_STATION_STATIONDLG_H
#define ZYN_GUI_MANAGER_STATION_STATIONDLG_H

#include <memory>
#include <string>
#include <vector>

#include "gui/common/dialog.h"
#include "gui/manager/station/stationpage.h"
#include "gui/manager/station/xppages.h"
#include "gui/shared/station.h"

namespace zyn::gui::manager {

class COperatorConsoleDoc;

enum : int {
  kStDlgId = 1423,
  kStDlgComment = 1424,
  kStDlgPhone = 1425,
  kStDlgOdetteId = 1426,
  kStDlgSendPassword = 1427,
  kStDlgReceivePassword = 1428,
  kStDlgConnection = 1429,
  kStDlgConnectionLabel = 1430,
  kStDlgInsertLabel = 1431,
  kStDlgSendPasswordLabel = 1435,
  kStDlgReceivePasswordLabel = 1436,
  kStDlgVirtual = 1482,
  kStDlgOdetteAdvanced = 1504,
  kStDlgConnectionAdvanced = 1029,
  kStDlgInsertTcp = 1031,
  kStDlgInsertIsdn = 1032,
  kStDlgInsertX25 = 1033,
  kStDlgInsertLu = 1034,
  kStDlgInsertXot = 1035,
};

// Connection types.
enum : int {
  kConnNone = -1,
  kConnTcp = 0,
  kConnIsdn = 1,
  kConnX25 = 2,
  kConnXot = 3,
  kConnRouting = 4,
  kConnLu = 5,
};

class CStationDlg : public CDialog {
  FXDECLARE(CStationDlg)
 protected:
  CStationDlg() = default;

 public:
  enum { ID_REMOVE_PAGE = FXDialogBox::ID_LAST, ID_LAST };

  explicit CStationDlg(FXWindow* owner);
  ~CStationDlg() override;

  // Loads the dialog before Execute; new_station nonzero: the id can be typed.
  void SetStation(const CStation& station, int new_station);
  // The station built from the dialog after Execute returned 1.
  CStation GetStation();
  // Local station: writes the partners whose receiver references changed;
  // 0, or the first failure (each one has its error-list entry).
  int UpdateOtherStations();

  int ConnectionType() const { return connection_type_; }
  int IsLocal() const { return local_; }
  FXTabBook* Sheet() const { return book_; }
  // The pages in the sheet, in order.
  const std::vector<CStationPage*>& SheetPages() const { return sheet_; }
  CStationPage* ActivePage() const;
  // The other stations as the dialog holds them (local station only).
  const std::vector<CStation>& OtherStations() const { return others_; }

  void OnCommand(int id) override;
  void OnRemovePage(int kind, CStationPage* page);
  void OnSelchangeConnection();
  void OnOdetteAdvanced();
  void OnConnectionAdvanced();
  void OnVirtual();
  void InsertPage(int kind);
  void show(FXuint placement) override;
  long onRemovePage(FXObject*, FXSelector, void*);

 private:
  template <class Page>
  Page* NewPage();
  void AddToSheet(CStationPage* page);
  void ClearSheet();
  void FillSheet();
  void FillConnectionList();
  bool LuShown();
  void SetActive(CStationPage* page);
  void EnablePages(bool on);
  void Renumber();
  bool ReceiverInUse(int kind, int n);
  void RenumberReferences(int kind, int n);
  bool CheckPages();
  std::vector<CStationPage*> AllPages();

  CStation station_;
  int connection_type_ = kConnNone;
  std::string connection_text_;
  int local_ = 0;
  int new_station_ = 0;
  int lu_usable_ = 0;
  int route_shown_ = 0;
  int max_xp_ = 0;
  int max_tc_ = 0;
  int tcpip_rcv_ = 0;
  int sna_rcv_ = 0;
  int max_x25_rcv_ = 0;
  std::string station_type_;
  FXTabBook* book_ = nullptr;
  FXTabBook* parking_ = nullptr;
  std::vector<CStationPage*> sheet_;
  std::vector<std::unique_ptr<CXPStationparmTcpProp>> tcp_;
  std::vector<std::unique_ptr<CXPStationparmIsdnProp>> isdn_;
  std::vector<std::unique_ptr<CXPStationparmX25Prop>> x25_;
  std::vector<std::unique_ptr<CXPStationparmXotProp>> xot_;
  std::unique_ptr<CXPStationparmRouteProp> route_;
  std::unique_ptr<CXPStationparmLuProp> lu_;
  // What the pages need of the other stations: the local station (for a
  // partner), the ids of all stations, the local id.
  std::unique_ptr<CStation> local_station_;
  std::vector<std::string> station_ids_;
  std::string local_sid_;
  std::vector<CStation> others_;
  std::vector<int> changed_;
};

enum class StationEdit { kNew, kCopy, kChange };

// Runs the station dialog over station (ignored for kNew; for kCopy its id,
// ODETTE id, passwords and a neighbour equal to its id are emptied) until
// the station is stored through the document or the dialog is cancelled:
// 1 stored, 0 cancelled.  A refused or failed store shows its message and
// opens the dialog again.
int EditStation(FXWindow* owner, COperatorConsoleDoc& document, StationEdit mode, const CStation& station);

}  // namespace zyn::gui::manager

#endif
