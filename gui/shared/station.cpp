// The station record.  A read fills every record, the LX rows and both maps
// from the call interface's station list; the write checks the station,
// deletes it and writes it anew table by table.  Because the call interface
// commits each table of its own, a failure after the delete would leave half
// a station: the write therefore reads the station as it stands first (after
// rebuilding the call interface's list from the database) and, on such a
// failure, deletes the partial rows and writes the station back as it was.
// The export writes the station as statements of the station loader (see
// Backup).
#include "gui/shared/station.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/admin/stationfile.h"
#include "gui/common/errorlist.h"
#include "gui/shared/opercmd.h"

namespace zyn::gui {
namespace {

// Holds all table records of one station under the id in m_SID and moves them between the
// database, the object and an export file. GetStationEntriesDB fills the members, UpdateStationDB
// checks them with CheckStation and replaces the stored rows through DeleteStationDB and
// WriteStationRows, and Backup writes the text that BackupText builds. Whether the station is the
// local one is read from the parameter LID whenever it is asked; the answer affects the checks,
// which rows are kept and whether the receiver counts are stored.
constexpr const char* kUpdate = "CStation::UpdateStationDB";
constexpr const char* kRead = "CStation::GetStationEntriesDB";

// A single space counts as unset as well as the empty text; a text of two spaces does not.
bool Blank(const std::string& s) { return s.empty() || s == " "; }

// Searching backwards from position 0 can match only at the start, so the rest of the text is
// never scanned.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Rule 1 of the check: an upper-case letter or a digit, then upper-case
// letters, digits and punctuation.
bool ValidStationId(const char* sid) {
  // The loop below would accept an empty id, so it is refused here.
  if (sid[0] == '\0') return false;
  for (const char* p = sid; *p != '\0'; ++p) {
    // std::ispunct needs a value in the range of unsigned char; a negative char would be undefined
    // behaviour.
    const auto c = static_cast<unsigned char>(*p);
    const bool upper_or_digit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Punctuation counts from the second character on: "A-1" passes, while "-A1" and "a1" fail. A
    // single space fails too, being no punctuation.
    if (!upper_or_digit && (p == sid || !std::ispunct(c))) return false;
  }
  return true;
}

}  // namespace

// A refused id goes to the error list and is replaced by " ", which CheckStation later rejects
// with kCheckStationId.
CStation::CStation(const char* sid) {
  if (const int rc = SetSID(sid); rc != kGuiOk) {
    ErrorList().AddError("CStation::CStation", "m_CheckString", rc);
    std::strcpy(m_SID, " ");
  }
}

int CStation::SetSID(const char* sid) { return CopyPrintableString(m_SID, sid, sizeof m_SID); }

// Asks for the station after m_SID and writes *next only on success. m_SID does not move, so a
// caller walking the list has to pass each result to SetSID before the next call. A missing
// library or function is returned without an error-list entry.
int CStation::GetNextStation(std::string* next) {
  if (m_dll.m_hzyncal == nullptr) return kGuiNoLibrary;
  if (m_dll.m_pzynGetNextStation == nullptr) return kGuiNoFunction;
  char buffer[20] = "";
  const int rc = m_dll.m_pzynGetNextStation(m_SID, buffer);
  if (rc != 0) return CalReport("CStation::GetNextStation", "m_pzynGetNextStation()", rc);
  *next = buffer;
  return kGuiOk;
}

// Collects the rows in a local vector and replaces m_LXRows only at the end, so a failed call
// keeps the old rows.
int CStation::ReadLXRows(const char* function) {
  ZynCalStationEntry entry{};
  if (const int rc = ZYN_CAL_CALL(m_dll, m_pzynGetStationEntries, function, m_SID, &entry); rc != 0) return rc;
  std::vector<CTableLX> rows;
  for (const INFO_LX* r = entry.info_lx; r != nullptr; r = r->next) {
    CTableLX lx;
    // The buffers are one byte longer than the fields and zeroed, so a name or value that fills
    // its field completely still ends in a terminator.
    char name[sizeof r->lx_name + 1] = "";
    char value[sizeof r->lx_val + 1] = "";
    std::memcpy(name, r->lx_name, sizeof r->lx_name);
    std::memcpy(value, r->lx_val, sizeof r->lx_val);
    (void)lx.SetNAME(name);  // a row the record cannot hold keeps the default
    (void)lx.SetVAL(value);
    (void)lx.SetLEN(r->lx_len);
    rows.push_back(lx);
  }
  // The linked rows are released only after the loop has copied them; no pointer into entry may be
  // used from here on.
  if (m_dll.m_pzynFreeStationEntries != nullptr) m_dll.m_pzynFreeStationEntries(&entry);
  m_LXRows = std::move(rows);
  return kGuiOk;
}

// Each single-row table is read into a fresh local record and taken over only when its result is
// accepted. Tables are taken over one after the other, so after a failure the earlier members hold
// the new station and the later ones still the old; only kGuiOk means a complete station.
int CStation::GetStationEntriesDB() {
  CTableST st;
  if (const int rc = st.GetSTStationEntriesDB(m_SID); rc != kGuiOk)
    return CalReport(kRead, "m_pzynGetSTStationEntries()", rc);
  m_ST = st;
  // Only the ST row is compulsory. A station without a row in one of the tables below is complete
  // all the same, so kGuiNoEntry is accepted for them.
  const auto absent_ok = [](int rc) { return rc == kGuiOk || rc == kGuiNoEntry; };
  CTableNK nk;
  if (const int rc = nk.GetNKStationEntriesDB(m_SID); !absent_ok(rc))
    return CalReport(kRead, "m_pzynGetNKStationEntries()", rc);
  m_NK = nk;
  CTableRT rt;
  if (const int rc = rt.GetRTStationEntriesDB(m_SID); !absent_ok(rc))
    return CalReport(kRead, "m_pzynGetRTStationEntries()", rc);
  m_RT = rt;
  CTableOP op;
  if (const int rc = op.GetOPStationEntriesDB(m_SID); !absent_ok(rc))
    return CalReport(kRead, "m_pzynGetOPStationEntries()", rc);
  m_OP = op;
  CTableLU lu;
  if (const int rc = lu.GetLUStationEntriesDB(m_SID); !absent_ok(rc))
    return CalReport(kRead, "m_pzynGetLUStationEntries()", rc);
  m_LU = lu;
  if (const int rc = ReadLXRows(kRead); rc != kGuiOk) return rc;

  m_XPMap.clear();
  m_MaxXPNumber = 0;
  CTableXP xp;
  // N is set to the number to search from and, after the read, names the row that was found. After
  // a row with N 3 the next request starts at 4, and kGuiNoEntry ends the loop.
  for (int32_t next = 0;;) {
    const int32_t previous = xp.GetN();
    xp.SetN(next);
    const int rc = xp.GetXPStationEntriesDB(m_SID);
    if (rc == kGuiNoEntry) break;
    if (rc != kGuiOk) {
      xp.SetN(previous);
      return CalReport(kRead, "GetXPStationEntries()", rc);
    }
    m_XPMap[xp.GetN()] = xp;
    // Requests go upwards, so the last row read leaves the highest number here. The value 0 can
    // mean no rows or a single row numbered 0.
    m_MaxXPNumber = xp.GetN();
    next = xp.GetN() + 1;
  }
  // Same walk as for the XP rows, without a highest number being kept.
  m_TCMap.clear();
  CTableTC tc;
  for (int32_t next = 0;;) {
    const int32_t previous = tc.GetN();
    tc.SetN(next);
    const int rc = tc.GetTCStationEntriesDB(m_SID);
    if (rc == kGuiNoEntry) break;
    if (rc != kGuiOk) {
      tc.SetN(previous);
      return CalReport(kRead, "GetTCStationEntries()", rc);
    }
    m_TCMap[tc.GetN()] = tc;
    next = tc.GetN() + 1;
  }
  return kGuiOk;
}

// Returns the code of the first rule broken, so the order of the tests decides what is reported.
// The members are not changed, but the neighbour and the local station id are looked up in the
// database.
int CStation::CheckStation() {
  if (!ValidStationId(m_SID)) return kCheckStationId;
  if (Blank(m_OP.GetODETTEID())) return kCheckOdetteId;
  // A virtual station needs no more than a valid id and an ODETTE id; route and line are not
  // examined.
  if (m_ST.GetSIDTYP() == "V") return kGuiOk;
  const std::string neighbour = m_RT.GetSIDNEIGHB();
  if (Blank(neighbour)) return kCheckNeighbour;
  // A station reached through another one needs no line data of its own, so only the neighbour's
  // existence is tested. Any failure of that read, not just a missing row, gives
  // kCheckNeighbourGone.
  if (neighbour != m_SID) {
    CTableST other;
    return other.GetSTStationEntriesDB(neighbour.c_str()) == kGuiOk ? int{kGuiOk} : int{kCheckNeighbourGone};
  }
  // The first letter of PROTOCOL selects the rows that must be present, and a receive flag adds
  // its own kind. With letter T and m_XPReceive set, both the TC and the XP rows are checked.
  const char letter = m_NK.PROTOCOL[0];
  if (letter == ' ' || letter == '\0') return kCheckProtocol;
  if (letter == 'L' || m_NK.m_LUReceive != 0) {
    if (Blank(m_LU.GetLUNAME()) || Blank(m_LU.GetTPNAME()) || Blank(m_LU.GetNETID()) || Blank(m_LU.GetMODE()))
      return kCheckLU;
    if (m_LU.GetSECURITY() == 1 && (Blank(m_LU.GetPASSWORD()) || Blank(m_LU.GetUSERID()))) return kCheckLU;
  }
  if (letter == 'T' || m_NK.m_TCReceive != 0) {
    if (m_TCMap.empty()) return kCheckTCP;
    for (const auto& [n, tc] : m_TCMap)
      if (tc.GetPORT() == 0) return kCheckTCP;
  }
  if (letter == 'X' || m_NK.m_XPReceive != 0) {
    if (m_XPMap.empty()) return kCheckNoXP;
    for (const auto& [n, xp] : m_XPMap) {
      const std::string link = xp.GetLINK();
      if (Blank(link)) return kCheckLink;
      // The start of LINK decides what else is needed: CAPI2 an ISDN number, EICON and NETX25 an
      // X.25 address unless the station is the local one, XOTI and XOTX nothing more. Any other
      // link is refused.
      if (StartsWith(link, "CAPI2")) {
        if (Blank(xp.GetISDNNO())) return kCheckISDNNumber;
      } else if (StartsWith(link, "EICON") || StartsWith(link, "NETX25")) {
        if (Blank(xp.GetXADDRESS()) && IsLocalStation() == 0) return kCheckX25Address;
      } else if (!StartsWith(link, "XOTI") && !StartsWith(link, "XOTX")) {
        return kCheckLink;
      }
    }
  }
  // Tested last, so faults in rows demanded by a receive flag come first: letter Z with
  // m_TCReceive set and no TC rows gives kCheckTCP, not kCheckUnknownProtocol.
  if (letter != 'L' && letter != 'T' && letter != 'X') return kCheckUnknownProtocol;
  return kGuiOk;
}

// Sends all extension parameters in one call as a linked list; without any, no call is made.
int CStation::WriteLXRows(const char* function) {
  if (m_LXRows.empty()) return kGuiOk;
  // The vector gets its full size at once because the next pointers refer to its elements; growing
  // it later would leave them dangling. It also has to live until the call returns.
  std::vector<INFO_LX> rows(m_LXRows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    std::memcpy(rows[i].lx_name, m_LXRows[i].NAME, sizeof m_LXRows[i].NAME);
    rows[i].lx_len = m_LXRows[i].LEN;
    std::memcpy(rows[i].lx_val, m_LXRows[i].VAL, sizeof m_LXRows[i].VAL);
    rows[i].next = i + 1 < rows.size() ? &rows[i + 1] : nullptr;
  }
  // Everything but the id and the LX list stays zero in this entry; the other tables are written
  // by their own records.
  ZynCalStationEntry entry{};
  std::memcpy(entry.sid, m_SID, sizeof m_SID);
  entry.info_lx = rows.data();
  return ZYN_CAL_CALL(m_dll, m_pzynUpdateStation, function, &entry);
}

// Writes table by table and stops at the first failure, leaving the rows already written in place.
// Removing them is up to the caller, as UpdateStationDB does.
int CStation::WriteStationRows(const char* function) {
  if (const int rc = m_ST.UpdateSTStationDB(m_SID); rc != kGuiOk) return CalReport(function, "UpdateSTStationDB()", rc);
  if (const int rc = m_OP.UpdateOPStationDB(m_SID); rc != kGuiOk) return CalReport(function, "UpdateOPStationDB()", rc);
  const bool is_virtual = m_ST.GetSIDTYP() == "V";
  // A virtual station without a neighbour of its own has no route: the
  // station tables take no blank station id, and the export writes none.
  if (!is_virtual || m_RT.GetSIDNEIGHB().size() > 1)
    if (const int rc = m_RT.UpdateRTStationDB(m_SID); rc != kGuiOk)
      return CalReport(function, "UpdateRTStationDB()", rc);
  // The extension parameters belong to every kind of station.
  if (const int rc = WriteLXRows(function); rc != kGuiOk) return CalReport(function, "UpdateLXStationDB()", rc);
  // Line data follows only for a real station with a protocol; one reached through a neighbour may
  // have none and ends here.
  if (is_virtual || Blank(m_NK.GetPROTOCOL())) return kGuiOk;
  if (const int rc = m_NK.UpdateNKStationDB(m_SID); rc != kGuiOk) return CalReport(function, "UpdateNKStationDB()", rc);
  if (!Blank(m_LU.GetLUNAME()))
    if (const int rc = m_LU.UpdateLUStationDB(m_SID); rc != kGuiOk)
      return CalReport(function, "UpdateLUStationDB()", rc);
  for (auto& [n, xp] : m_XPMap)
    if (const int rc = xp.UpdateXPStationDB(m_SID); rc != kGuiOk) return CalReport(function, "UpdateXPStationDB()", rc);
  for (auto& [n, tc] : m_TCMap)
    if (const int rc = tc.UpdateTCStationDB(m_SID); rc != kGuiOk) return CalReport(function, "UpdateTCStationDB()", rc);
  return kGuiOk;
}

// When the rewrite fails, its own code is returned whether or not the old station could be put
// back; a failed restore shows only in the error list.
int CStation::UpdateStationDB() {
  if (const int rc = CheckStation(); rc != kGuiOk) return CalReport(kUpdate, "CheckStation()", rc);
  const bool local = IsLocalStation() == 1;
  // The local station keeps only the rows of the line kinds it receives on. They are dropped from
  // this object, not just from the database, and stay dropped if a later step fails.
  if (local) {
    if (m_NK.m_XPReceive == 0) m_XPMap.clear();
    if (m_NK.m_TCReceive == 0) m_TCMap.clear();
    if (m_NK.m_LUReceive == 0) m_LU = CTableLU();
  }
  // The comma operator files the entry with code 0 and then returns the value on its right.
  if (m_dll.m_hzyncal == nullptr) return CalReport(kUpdate, "m_hzyncal == 0", 0), kGuiNoLibrary;
  if (m_dll.m_pzynGetNextStation == nullptr)
    return CalReport(kUpdate, "m_pzynGetNextStation == NULL", 0), kGuiNoFunction;
  // The station as the database holds it, to write back should the rewrite
  // fail; the list is built anew so that it is the database's state.
  char first[20] = "";
  (void)m_dll.m_pzynGetNextStation("", first);  // an empty database has no first station
  // Holds just the id for now; its rows are read below if the station exists.
  CStation before(m_SID);
  bool existed = false;
  if (m_dll.m_pzynGetStationEntries != nullptr) {
    ZynCalStationEntry probe{};
    // The probe tells a new station, for which there is nothing to save, from an existing one. Its
    // lists are freed only after success.
    existed = m_dll.m_pzynGetStationEntries(m_SID, &probe) == 0;
    if (existed && m_dll.m_pzynFreeStationEntries != nullptr) m_dll.m_pzynFreeStationEntries(&probe);
  }
  if (existed)
    if (const int rc = before.GetStationEntriesDB(); rc != kGuiOk) return CalReport(kUpdate, "GetStationEntriesDB()", rc);

  // Up to this point the database is untouched, so every earlier return leaves the station as it
  // was. From here on its old rows exist only in before.
  if (const int rc = DeleteStationDB(); rc != kGuiOk) return CalReport(kUpdate, "DeleteStationDB()", rc);
  if (const int rc = WriteStationRows(kUpdate); rc != kGuiOk) {
    // Back to the station as it was: its partial rows go, its old rows return.
    const int drc = DeleteStationDB();
    // The old rows are written only if the partial ones could be deleted and the station existed.
    // For a new station the result is that of the delete, so a successful clean-up reports
    // nothing.
    const int wrc = drc == kGuiOk && existed ? before.WriteStationRows("CStation::RestoreStationDB") : drc;
    if (wrc != kGuiOk) (void)CalReport(kUpdate, "RestoreStationDB()", wrc);
    return rc;
  }
  if (local) {
    // Pairs each parameter name with the receiver count it has to carry.
    const struct {
      const char* name;
      int32_t value;
    } receivers[] = {{"SNARCV", m_NK.m_SNAReceiveCount},
                     {"TCPIPRCV", m_NK.m_TCReceiveCount},
                     {"MAXX25RCV", m_NK.m_X25ReceiveCount}};
    for (const auto& r : receivers) {
      CParms parm(r.name);
      // A parameter that cannot be read is passed over, and the station update still counts as
      // successful.
      if (parm.GetParmFromDB() != kGuiOk) continue;  // the results are not examined further
      // Compares as numbers, so a stored "04" equals a count of 4 and is not rewritten, while a
      // stored "2" becomes "4".
      if (std::strtol(parm.GetValue().c_str(), nullptr, 10) == r.value) continue;
      (void)parm.SetValue(std::to_string(r.value).c_str());
      (void)parm.WriteParmIntoDB();
    }
  }
  return kGuiOk;
}

// Removes the station's rows from the database but leaves the members alone, which is why
// UpdateStationDB can write them straight afterwards.
int CStation::DeleteStationDB() {
  if (m_dll.m_hzyncal == nullptr) return kGuiNoLibrary;
  if (m_dll.m_pzynDeleteStation == nullptr) return kGuiNoFunction;
  const int rc = m_dll.m_pzynDeleteStation(m_SID);
  return rc == 0 ? kGuiOk : CalReport("CStation::DeleteStationDB", "m_pzynDeleteStation()", rc);
}

// Takes no station id: the call is not limited to the station in this object.
int CStation::FreeSuspendedCommands() {
  if (m_dll.m_hzyncal == nullptr) return kGuiNoLibrary;
  if (m_dll.m_pzynFreeSuspendedCommands == nullptr) return kGuiNoFunction;
  const int rc = m_dll.m_pzynFreeSuspendedCommands();
  return rc == 0 ? kGuiOk : CalReport("CStation::FreeSuspendedCommands", "m_pzynFreeSuspendedCommands()", rc);
}

// An empty result means the parameter LID could not be read.
std::string CStation::GetLocalSID() {
  CParms lid("LID");
  return lid.GetParmFromDB() == kGuiOk ? lid.GetValue() : std::string();
}

int CStation::IsLocalStation() {
  CParms lid("LID");
  if (lid.GetParmFromDB() != kGuiOk) return 0;
  return lid.GetValue() == m_SID ? 1 : 0;
}

// The station loader's statements.  The lines the manager has always
// written stay as they are; the columns they leave out go into further
// continuation lines of the same statements (the loader gives a column a
// statement leaves out its default, so a statement of its own would reset
// the others), and each extension parameter gets an LX statement.  Every
// quoted value has its quotes doubled.
std::string CStation::BackupText() const {
  using zyn::adm::deffile_format;
  // Returns a temporary string; the c_str() pointers taken from it below last until the end of the
  // full statement, long enough for the formatting call.
  const auto q = [](const std::string& v) { return zyn::adm::deffile_quoted(v); };
  const auto flag = [](int v) { return v != 0 ? "TRUE" : "FALSE"; };
  const char* sid = m_SID;
  std::string out;
  out += "* \n";
  out += deffile_format("* Station %s \n", sid);
  out += "* \n";
  out += deffile_format("  ST SID=%s NETID='%s' STATNAME='%s' PHONE='%s' SIDTYP='%s' \n", sid,
                        q(m_ST.NETID).c_str(), q(m_ST.STATNAME).c_str(), q(m_ST.PHONE).c_str(),
                        q(m_ST.SIDTYP).c_str());
  const bool is_virtual = std::toupper(static_cast<unsigned char>(m_ST.SIDTYP[0])) == 'V' && m_ST.SIDTYP[1] == '\0';
  // A neighbour of at most one character, such as the blank " ", counts as none, the same limit
  // WriteStationRows applies.
  const bool own_route = std::strlen(m_RT.SIDNEIGHB) > 1;
  if (is_virtual && own_route) out += "* RT only required for VirtualStation for local delivery!\n";
  if (!is_virtual || own_route)
    out += deffile_format("  RT SIDDEST=%s SIDNEIGHB=%s PRIORITY=%d \n", sid, m_RT.SIDNEIGHB, m_RT.PRIORITY);
  if (!is_virtual) {
    // Writes one NK statement over two lines. It runs once for the main protocol and once more for
    // an alternative; the two differ only in protocol and priority.
    const auto line_kind = [&](const char* protocol, int priority) {
      out += deffile_format("  NK SID=%s FTP=%s PROTOCOL='%s' AUTODIAL='%s' PRIORITY=%d +\n", sid, m_NK.FTP,
                            q(protocol).c_str(), q(m_NK.AUTODIAL).c_str(), priority);
      out += deffile_format("            FLGSUSPND='%s' PSESSIONS=%d DELAY=%d\n", flag(m_NK.FLAGSUSPND),
                            m_NK.PSESSIONS, m_NK.DELAY);
    };
    line_kind(m_NK.PROTOCOL, m_NK.PRIORITY);
    if (std::strcmp(m_NK.m_AltPROTOCOL, " ") != 0) line_kind(m_NK.m_AltPROTOCOL, m_NK.m_AltPRIORITY);
  }
  const CTableOP& op = m_OP;
  // The "+" at a line's end continues the statement, so these seven lines form a single OP
  // statement. Only the last goes without it; a column added after CRYPFLAGS needs a "+" there.
  out += deffile_format("  OP SID=%s ODETTEID='%s' PSWFROM='%s' PSWTO='%s' +\n", sid, q(op.ODETTEID).c_str(),
                        q(op.PSWFROM).c_str(), q(op.PSWTO).c_str());
  out += deffile_format("            SENDBLOCKS=%d RECVBLOCKS=%d OCREVAL=%d OEXBUF=%d +\n", op.SENDBLOCKS,
                        op.RECVBLOCKS, op.OCREVAL, op.OEXBUF);
  out += deffile_format("            CODEIN='%s' CODEOUT='%s' USERFIELD='%s' RETRY='%s' +\n", q(op.CODEIN).c_str(),
                        q(op.CODEOUT).c_str(), q(op.USERFIELD).c_str(), q(op.RETRY).c_str());
  out += deffile_format("            EERP_IN='%s' EERP_OUT='%s' VDSNCHAR='%s' FLAGCOMP=%d +\n",
                        q(op.EERP_IN).c_str(), q(op.EERP_OUT).c_str(), q(op.VDSNCHAR).c_str(), op.FLAGCOMP);
  out += deffile_format("            FLAGCRYP=%d ROUTING='%s' SECURITY='%s' USEPKI='%s' +\n", op.FLAGCRYP,
                        q(op.ROUTING).c_str(), q(op.SECURITY).c_str(), q(op.USEPKI).c_str());
  out += deffile_format("            USEULS='%s' OFTPLEV='%s' USERSEP='%s' DIRECTION='%s' COMPFLAGS='%s' +\n",
                        q(op.USEULS).c_str(), q(op.OFTPLEV).c_str(), q(op.USERSEP).c_str(),
                        q(op.DIRECTION).c_str(), q(op.COMPFLAGS).c_str());
  out += deffile_format("            CRYPFLAGS='%s'\n", q(op.CRYPFLAGS).c_str());
  if (!is_virtual) {
    const CTableLU& lu = m_LU;
    // Without an LU name there is no LU statement, just as WriteStationRows stores no LU row then.
    if (!Blank(lu.LUNAME)) {
      out += deffile_format("  LU SID=%s LUNAME='%s' NETID='%s' TPNAME='%s' USERID='%s' + \n", sid,
                            q(lu.LUNAME).c_str(), q(lu.NETID).c_str(), q(lu.TPNAME).c_str(), q(lu.USERID).c_str());
      out += deffile_format("             PASSWORD='%s' MODE='%s' SECURITY=%d + \n", q(lu.PASSWORD).c_str(),
                            q(lu.MODE).c_str(), lu.SECURITY);
      out += deffile_format("             PROFILE='%s' + \n", q(lu.PROFILE).c_str());
      // These two flags are written as keywords: any value but 0 gives CONFIRM and MAPPED.
      out += deffile_format("             SYNCLEVEL='%s' TYPE='%s' \n", lu.FLGSYNC != 0 ? "CONFIRM" : "NONE",
                            lu.FLGCONV != 0 ? "MAPPED" : "BASIC");
    }
    for (const auto& [n, xp] : m_XPMap) {
      out += deffile_format("  XP SID=%s N=%d LINK='%s' TIMEOUT='%s' XADDRESS='%s' SUBADDRESS='%s' + \n", sid, xp.N,
                            q(xp.LINK).c_str(), q(xp.TIMEOUT).c_str(), q(xp.XADDRESS).c_str(),
                            q(xp.SUBADDRESS).c_str());
      out += deffile_format("             ISDNNO='%s' VC='%s' USERDATA='%s' CUG='%s' + \n", q(xp.ISDNNO).c_str(),
                            q(xp.VC).c_str(), q(xp.USERDATA).c_str(), q(xp.CUG).c_str());
      out += deffile_format("             FACILITIES='%s' DBIT='%s' SESSIONS=%d + \n", q(xp.FACILITIES).c_str(),
                            flag(xp.DBIT), xp.SESSIONS);
      out += deffile_format("             ISDN_FAC='%s' ISDN_USRDT='%s' ISDN_PROT='%s' + \n",
                            q(xp.ISDN_FAC).c_str(), q(xp.ISDN_USRDT).c_str(), q(xp.ISDN_PROT).c_str());
      out += deffile_format("             ALIAS='%s' RECV_ALIAS='%s' L3PACKETSZ=%d + \n", q(xp.ALIAS).c_str(),
                            q(xp.RECV_ALIAS).c_str(), xp.L3PACKETSZ);
      out += deffile_format("             REQREVERSE='%s' ACCREVERSE='%s' FASTSELECT='%s' + \n",
                            flag(xp.REQREVERSE), flag(xp.ACCREVERSE), flag(xp.FASTSELECT));
      out += deffile_format("             ISDN_TEI=%d RCV_N=%d RCVTIMEOUT=%d \n", xp.ISDN_TEI, xp.RCV_N,
                            xp.RCVTIMEOUT);
    }
    for (const auto& [n, tc] : m_TCMap) {
      // The cast brings a port stored as a negative number back to its unsigned value: -15536 is
      // written as 50000.
      out += deffile_format("  TC SID=%s N=%d INADDR='%s' PORT=%d MAX_IN=%d SECURITY='%s' + \n", sid, tc.N,
                            q(tc.INADDR).c_str(), static_cast<int>(static_cast<uint16_t>(tc.PORT)), tc.MAX_IN,
                            q(tc.SECURITY).c_str());
      out += deffile_format("             MAX_OUT=%d RCV_N=%d \n", tc.MAX_OUT, tc.RCV_N);
    }
  }
  // The name stands as the keyword, as the loader takes the parameters.
  for (const CTableLX& lx : m_LXRows)
    out += deffile_format("  LX SID=%s %s='%s' \n", sid, lx.NAME, q(lx.VAL).c_str());
  // The empty line separates this station from the next one appended to the same file.
  out += "\n";
  return out;
}

// A nonzero create starts the file afresh, 0 appends to it, and both create a missing file. To
// export several stations into one file, pass nonzero for the first and 0 for the others.
int CStation::Backup(const char* file, int create) const {
  const std::string text = BackupText();
  // The mode 0600 given to open applies only to a file it creates; an existing one gets it from
  // the fchmod below. O_TRUNC empties the file at once, so an earlier export is gone even if
  // writing then fails.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (create != 0 ? O_TRUNC : O_APPEND);
  const int fd = ::open(file, flags, 0600);
  if (fd < 0) {
    (void)CalReport("CStation::Backup", (std::string("open file: ") + file).c_str(), errno);
    return kGuiExportFile;
  }
  // The file holds the stations' passwords: readable by its owner only.
  int rc = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  // write may take only part of the text, so done counts what is out and the loop goes on from
  // there. An interrupted call is repeated, and a result of 0 is turned into EIO because it would
  // otherwise loop forever. If fchmod failed, nothing is written.
  for (size_t done = 0; rc == 0 && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) rc = n < 0 ? errno : EIO;
    else done += static_cast<size_t>(n);
  }
  // Some write errors surface only at close, so its result counts too, but it does not replace an
  // earlier error.
  if (::close(fd) != 0 && rc == 0) rc = errno;
  if (rc != 0) {
    (void)CalReport("CStation::Backup", (std::string("write file: ") + file).c_str(), rc);
    return kGuiExportFile;
  }
  return kGuiOk;
}

}  // namespace zyn::gui
