// The ISDN, X.25 and XOT pages of the station dialog and their advanced
// dialogs: each page edits one X.25/ISDN entry (table XP).  For the local
// station an entry is a receiving line of this installation, for a partner
// it says how the partner is called and which local receiver it uses.
// User-interface thread only.
#ifndef ZYN_GUI_MANAGER_STATION_XPPAGES_H
#define ZYN_GUI_MANAGER_STATION_XPPAGES_H

#include <string>
#include <vector>

#include "gui/manager/station/stationpage.h"

namespace zyn::gui::manager {

// ISDN page (225) and its advanced dialog (227).
enum : int {
  kIsdnNumber = 1455,
  kIsdnStart = 1456,
  kIsdnAdvanced = 1457,
  kIsdnProtocol = 1458,
  kXPCardNumber = 1240,
  kXPLink = 1503,
  kIsdnAdvAddress = 1463,
  kIsdnAdvCard = 1456,
  kIsdnAdvPacketSize = 1470,
  kIsdnAdvIsdnFac = 1471,
  kIsdnAdvIsdnUserData = 1472,
  kIsdnAdvTei = 1473,
  kIsdnAdvSessions = 1474,
  kIsdnAdvTimeout = 1475,
  kIsdnAdvFacilities = 1493,
  kIsdnAdvUserData = 1494,
  kIsdnAdvCug = 1495,
  kIsdnAdvDbit = 1496,
  kIsdnAdvAlias = 1500,
  kXPReceiver = 1499,
  kXPReceiverLabel = 1491,
};

// X.25 page (226) and its advanced dialog (231).
enum : int {
  kX25Address = 1463,
  kX25CardType = 1464,
  kX25Start = 1465,
  kX25Advanced = 1466,
  kX25Port = 1244,
  kX25CardLabel = 1502,
  kX25LinkLabel = 1412,
  kX25AdvAddress = 1043,
  kX25AdvCard = 1466,
  kX25AdvPort = 1465,
  kX25AdvFacilities = 1215,
  kX25AdvUserData = 1049,
  kX25AdvTimeout = 1046,
  kX25AdvSessions = 1057,
  kX25AdvCug = 1490,
  kX25AdvVc = 1133,
  kX25AdvReceiver = 1492,
};

// XOT page (256) and its advanced dialog (258).
enum : int {
  kXotAddressLabel = 1529,
  kXotLink = 1530,
  kXotRouter = 1531,
  kXotAddress = 1532,
  kXotAdvanced = 1533,
  kXotStart = 1534,
  kXotRouterLabel = 1535,
  kXotAdvLocalIp = 1536,
  kXotAdvAddress = 1537,
  kXotAdvRouter = 1538,
  kXotAdvFacilities = 1539,
  kXotAdvUserData = 1540,
  kXotAdvTimeout = 1541,
  kXotAdvSessions = 1542,
  kXotAdvLocalIpLabel = 1543,
  kXotAdvSessionsLabel = 1544,
  kXotAdvUserDataLabel = 1545,
  kXotAdvTimeoutLabel = 1315,
};

// What the three pages share: the entry they hold, the timeout text (the
// receive timeout of a local line, the call timeout of a partner), the
// receivers a partner may use.
class CXPPage : public CStationPage {
  FXDECLARE_ABSTRACT(CXPPage)
 protected:
  CXPPage() = default;

 public:
  CXPPage(FXWindow* owner, FXTabBook* parking, int kind);
  void SetEntry(const CTableXP& entry, int local);
  CTableXP GetEntry();
  // The receivers of a partner: the local station's XP entries whose link
  // holds one of the page's link kinds (local_station null: none).
  void InitPage(const CStation* local_station);
  const CTableXP& Held() const { return held_; }
  // The page's link as shown.
  std::string Link();
  // Opens the advanced dialog over the page's values (the button's work).
  virtual void OnAdvanced() = 0;

 protected:
  virtual void LoadControls() = 0;
  virtual void StoreControls() = 0;
  // The entry from the record's defaults and the columns the page holds.
  virtual CTableXP Build() = 0;
  virtual std::vector<std::string> LinkKinds() const = 0;
  virtual void InitControls() = 0;
  void ShowLink(const std::string& link);
  // The timeout column of the entry from the timeout text.
  void StoreTimeout(CTableXP& entry) const;
  CTableXP held_;
  std::string timeout_;
  std::vector<std::string> receivers_;  // in list order
};

class CXPStationparmIsdnProp : public CXPPage {
  FXDECLARE(CXPStationparmIsdnProp)
 protected:
  CXPStationparmIsdnProp() = default;

 public:
  CXPStationparmIsdnProp(FXWindow* owner, FXTabBook* parking);
  void OnCommand(int id) override;
  void UpdateLink();
  void OnAdvanced() override;

 protected:
  void LoadControls() override;
  void StoreControls() override;
  CTableXP Build() override;
  std::vector<std::string> LinkKinds() const override { return {"CAPI"}; }
  void InitControls() override;
};

class CXPStationparmX25Prop : public CXPPage {
  FXDECLARE(CXPStationparmX25Prop)
 protected:
  CXPStationparmX25Prop() = default;

 public:
  CXPStationparmX25Prop(FXWindow* owner, FXTabBook* parking);
  void OnCommand(int id) override;
  void OnSelchangeLink();
  void UpdateLink();
  void OnAdvanced() override;

 protected:
  void LoadControls() override;
  void StoreControls() override;
  CTableXP Build() override;
  std::vector<std::string> LinkKinds() const override { return {"NETX", "EICON"}; }
  void InitControls() override;
  void OnEnabled() override;

 private:
  std::string card_type_ = "NetOpen";
  std::string card_ = "0";
  std::string port_ = "0";
};

class CXPStationparmXotProp : public CXPPage {
  FXDECLARE(CXPStationparmXotProp)
 protected:
  CXPStationparmXotProp() = default;

 public:
  CXPStationparmXotProp(FXWindow* owner, FXTabBook* parking);
  void OnCommand(int id) override;
  void OnAdvanced() override;

 protected:
  void LoadControls() override;
  void StoreControls() override;
  CTableXP Build() override;
  std::vector<std::string> LinkKinds() const override { return {"XOT"}; }
  void InitControls() override;
};

// The advanced dialogs: plain dialogs of the kept values; the X.25 one
// enables the card number for "NetOpen" only.  Each hides what does not
// belong to the local station or to a partner.
class CXPStationparmIsdnAdvanced : public CDialog {
  FXDECLARE(CXPStationparmIsdnAdvanced)
 protected:
  CXPStationparmIsdnAdvanced() = default;

 public:
  CXPStationparmIsdnAdvanced(FXWindow* owner, int local, const std::vector<std::string>& receivers);
  void show(FXuint placement) override;

 private:
  int local_ = 0;
};

class CXPStationparmX25Advanced : public CDialog {
  FXDECLARE(CXPStationparmX25Advanced)
 protected:
  CXPStationparmX25Advanced() = default;

 public:
  CXPStationparmX25Advanced(FXWindow* owner, int local, const std::vector<std::string>& receivers);
  void OnCommand(int id) override;
  void OnSelchangeLink();
  void show(FXuint placement) override;

 private:
  int local_ = 0;
};

class CXPStationparmXotAdvanced : public CDialog {
  FXDECLARE(CXPStationparmXotAdvanced)
 protected:
  CXPStationparmXotAdvanced() = default;

 public:
  CXPStationparmXotAdvanced(FXWindow* owner, int local, const std::vector<std::string>& receivers);
  void show(FXuint placement) override;

 private:
  int local_ = 0;
};

}  // namespace zyn::gui::manager

#endif
