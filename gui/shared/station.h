// The station record of the graphical programs: a station id with one record
// of each sub-table, its extension parameters and its numbered XP and TC
// entries; enumeration, read, check, write, delete and export.  User-
// interface thread only.
#ifndef ZYN_GUI_SHARED_STATION_H
#define ZYN_GUI_SHARED_STATION_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gui/common/zyndll.h"
#include "gui/shared/tables.h"

namespace zyn::gui {

// Results of the station check (CheckStation), in the order of its rules.
enum StationCheck : int {
  kCheckStationId = 111,    // empty id, or not upper case, digits, punctuation
  kCheckNeighbour = 112,    // no neighbour
  kCheckOdetteId = 113,     // no ODETTE id
  kCheckProtocol = 114,     // reached directly without a protocol
  kCheckLU = 115,           // LU 6.2 parameters missing
  kCheckNoXP = 116,         // X.25/ISDN without an entry
  kCheckTCP = 118,          // TCP/IP without an entry, or a port 0
  kCheckNeighbourGone = 119,
  kCheckUnknownProtocol = 120,
  kCheckISDNNumber = 121,   // CAPI2 link without an ISDN number
  kCheckX25Address = 122,   // EICON or NETX25 link of a partner without an address
  kCheckLink = 123,         // no link, or one of no known kind
};

// Result of an export file that cannot be opened or written.
inline constexpr int kGuiExportFile = 179;

class CStation {
 public:
  using XPMap = std::map<int32_t, CTableXP>;  // key: the entry's N
  using TCMap = std::map<int32_t, CTableTC>;

  CStation() = default;
  // A refused id leaves an entry ("CStation::CStation", "m_CheckString")
  // and the id " ".
  explicit CStation(const char* sid);
  virtual ~CStation() = default;

  virtual int SetSID(const char* sid);  // 0 or 110
  virtual std::string GetSID() const { return m_SID; }

  std::string GetStationName() const { return m_ST.GetSTATNAME(); }
  std::string GetPhone() const { return m_ST.GetPHONE(); }
  std::string GetStationType() const { return m_ST.GetSIDTYP(); }
  std::string GetOdetteID() const { return m_OP.GetODETTEID(); }
  int16_t GetSuspendFlag() const { return m_NK.GetFLAGSUSPND(); }
  int SetSuspendFlag(int16_t flag) { return m_NK.SetFLAGSUSPND(flag); }
  int SetNeighbourSID(const char* sid) { return m_RT.SetSIDNEIGHB(sid); }
  int32_t GetMaxXPNumber() const { return m_MaxXPNumber; }

  CTableST GetST() const { return m_ST; }
  int SetST(const CTableST& r) { return m_ST = r, 0; }
  CTableNK GetNK() const { return m_NK; }
  int SetNK(const CTableNK& r) { return m_NK = r, 0; }
  CTableRT GetRT() const { return m_RT; }
  int SetRT(const CTableRT& r) { return m_RT = r, 0; }
  CTableOP GetOP() const { return m_OP; }
  int SetOP(const CTableOP& r) { return m_OP = r, 0; }
  CTableLU GetLU() const { return m_LU; }
  int SetLU(const CTableLU& r) { return m_LU = r, 0; }
  XPMap& GetXPMap() { return m_XPMap; }
  TCMap& GetTCMap() { return m_TCMap; }
  const XPMap& GetXPMap() const { return m_XPMap; }
  const TCMap& GetTCMap() const { return m_TCMap; }
  // The station's extension parameters (table LX), read and written with it.
  std::vector<CTableLX>& GetLXRows() { return m_LXRows; }
  const std::vector<CTableLX>& GetLXRows() const { return m_LXRows; }

  // The id after this station's into next: 0, 101, 102, or the call
  // interface's code (-1 at the end, with its entry).  The empty id
  // rebuilds the call interface's station list first.
  int GetNextStation(std::string* next);
  // Reads every record, the LX rows and both maps of the station: 0, or the
  // first failure (150 of ST included; 150 of the others leaves defaults).
  int GetStationEntriesDB();
  // 0, or the code of the first rule that fails (111 to 123).
  int CheckStation();
  // Checks, deletes and writes the station anew.  When a write fails after
  // the delete, the station is written back as it was before, and the
  // failure is returned.
  int UpdateStationDB();
  int DeleteStationDB();
  int FreeSuspendedCommands();
  // 1 when the id is the value of monitor parameter LID, else 0.
  int IsLocalStation();
  // LID's value, or "" when it cannot be read.
  std::string GetLocalSID();

  // Writes the station's statements for the station loader into file
  // (create nonzero: emptied first, else appended; the file is 0600): 0, or
  // 179 with an entry ("CStation::Backup", "open file: <name>", errno).
  int Backup(const char* file, int create) const;
  // The statements Backup writes.
  std::string BackupText() const;

 private:
  // Steps of the write after the delete; entries under function.
  int WriteStationRows(const char* function);
  int ReadLXRows(const char* function);
  int WriteLXRows(const char* function);

  char m_SID[17] = "";
  CTableST m_ST;
  CTableOP m_OP;
  CTableNK m_NK;
  CTableRT m_RT;
  CTableLU m_LU;
  CTableLX m_LX;
  std::vector<CTableLX> m_LXRows;
  Czyndll m_dll;
  int32_t m_MaxXPNumber = 0;
  XPMap m_XPMap;
  TCMap m_TCMap;
};

}  // namespace zyn::gui

#endif
