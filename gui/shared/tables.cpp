// Reads and writes of the station sub-table records.  A read asks the call
// interface for the whole station (zynGetStation), picks this record's row
// and releases the entry; a write hands over an entry whose only list is one
// row record built from the columns (zynUpdateStation rewrites only the
// tables whose lists are not empty).  Texts are UTF-8 on both sides, so the
// code-page conversion of station name and phone is the identity.
#include "gui/shared/tables.h"

#include <cstring>
#include <functional>
#include <utility>

#include "gui/common/errorlist.h"

namespace zyn::gui {
namespace {

// A text field into another, cut to the smaller one.
template <size_t N, size_t M>
void CopyField(char (&dest)[N], const char (&src)[M]) {
  // Stops at M bytes even when src carries no terminator, so a completely filled fixed-width field
  // is never read past its end.
  const size_t len = strnlen(src, M);
  // Leaves room for the terminator. Sizes are bytes, not characters: a 20-byte text going into a
  // 17-byte field keeps its first 16 bytes, while a 5-byte text is copied whole.
  const size_t n = len < N - 1 ? len : N - 1;
  std::memmove(dest, src, n);
  // Bytes behind the terminator keep their old content, so compare these fields as strings, not as
  // whole arrays.
  dest[n] = '\0';
}

// Reads station sid and lets pick copy its row: 0, 150 when pick finds no
// row, else 101, 102 or the call interface's code.
int ReadRow(Czyndll& dll, const char* function, const char* sid,
            const std::function<bool(const ZynCalStationEntry&)>& pick) {
  // The lists start out null, which is how a pick function recognises a sub-table for which the
  // call delivered no row.
  ZynCalStationEntry entry{};
  // On failure pick never runs, so the record being read keeps the values it had before the call.
  if (const int rc = ZYN_CAL_CALL(dll, m_pzynGetStationEntries, function, sid, &entry); rc != 0) return rc;
  // The rows belong to the entry released on the next line. Pick therefore has to copy the values
  // out and must not keep a pointer or reference into the entry.
  const bool found = pick(entry);
  if (dll.m_pzynFreeStationEntries != nullptr) dll.m_pzynFreeStationEntries(&entry);
  return found ? kGuiOk : kGuiNoEntry;
}

// Writes the entry that fill sets up (its lists stay the caller's) as
// station sid: 0, 101, 102, 110 a refused id, or the call interface's code.
int WriteRows(Czyndll& dll, const char* function, const char* sid,
              const std::function<void(ZynCalStationEntry&)>& fill) {
  // Zeroing makes each list null. Since only tables with a non-empty list are rewritten, a stray
  // pointer here would touch a table the caller never meant to write.
  ZynCalStationEntry entry{};
  // Library and function first, then the id (refused without an entry).
  if (dll.m_hzyncal != nullptr && dll.m_pzynUpdateStation != nullptr &&
      CopyPrintableString(entry.sid, sid, 17) != kGuiOk)
    return kGuiValueRefused;
  // Fill stores the address of a row that lives on the caller's stack. That is sufficient because
  // the call is made before this function returns, and nothing here releases the lists.
  fill(entry);
  return ZYN_CAL_CALL(dll, m_pzynUpdateStation, function, &entry);
}

// The first row of a numbered list whose N is at least n.
template <class Row>
const Row* FirstFrom(const Row* row, int32_t n) {
  // Walks in list order and stops at the first match. With rows numbered 1, 3, 7, asking for 2
  // gives row 3, asking for 3 gives row 3 too, and asking for 8 gives null. The result is the
  // lowest matching number only as long as the list ascends.
  for (; row != nullptr; row = row->next)
    if (row->cntn >= n) return row;
  return nullptr;
}

}  // namespace

// Fills the columns from the first ST row. With no row the result is 150 and the columns stay as
// they were, because the null test comes before the first copy.
int CTableST::GetSTStationEntriesDB(const char* sid) {
  return ReadRow(m_dll, "CTableST::GetSTStationEntriesDB", sid, [this](const ZynCalStationEntry& e) {
    const INFO_ST* r = e.info_st;
    if (r == nullptr) return false;
    CopyField(NETID, r->netid);
    CopyField(STATNAME, r->statname);
    CopyField(PHONE, r->phone);
    // The station type is a single character, so it is copied directly and terminated by hand
    // instead of going through CopyField.
    SIDTYP[0] = r->sidtyp[0];
    SIDTYP[1] = '\0';
    return true;
  });
}

int CTableST::UpdateSTStationDB(const char* sid) {
  INFO_ST row{};
  CopyField(row.netid, NETID);
  CopyField(row.statname, STATNAME);
  CopyField(row.phone, PHONE);
  // Only the first character is carried over; anything else in the row's field stays zero from the
  // initialisation above.
  row.sidtyp[0] = SIDTYP[0];
  return WriteRows(m_dll, "CTableST::UpdateSTStationDB", sid, [&row](ZynCalStationEntry& e) { e.info_st = &row; });
}

// A station may have two NK rows, one for each line kind. The first two are folded into this one
// record as primary and alternate; further rows are ignored.
int CTableNK::GetNKStationEntriesDB(const char* sid) {
  return ReadRow(m_dll, "CTableNK::GetNKStationEntriesDB", sid, [this](const ZynCalStationEntry& e) {
    const INFO_NK* r = e.info_nk;
    if (r == nullptr) return false;
    CopyField(FTP, r->ftp);
    CopyField(PROTOCOL, r->protocol);
    CopyField(AUTODIAL, r->autodial);
    PRIORITY = r->pr_nk;
    FLAGSUSPND = r->flg_suspnd;
    PSESSIONS = r->cntpsessions;
    DELAY = r->cntdelay;
    if (const INFO_NK* alt = r->next) {
      CopyField(m_AltPROTOCOL, alt->protocol);
      m_AltPRIORITY = alt->pr_nk;
      // Works on the copied values, so the order of the rows in the list does not matter. A first
      // row X with priority 5 and a second row T with priority 2 end up as primary T/2 and
      // alternate X/5. Equal priorities keep the list order. The remaining columns come from the
      // first row in either case.
      if (m_AltPRIORITY < PRIORITY) {  // the primary line kind has the smaller priority
        std::swap(m_AltPRIORITY, PRIORITY);
        std::swap(m_AltPROTOCOL, PROTOCOL);
      }
    }
    return true;
  });
}

// Writes the primary line kind first, then the alternate in a second call if there is one. An
// error from the first call ends the write before the alternate is tried.
int CTableNK::UpdateNKStationDB(const char* sid) {
  static constexpr const char* kFunction = "CTableNK::UpdateNKStationDB";
  INFO_NK row{};
  CopyField(row.ftp, FTP);
  CopyField(row.protocol, PROTOCOL);
  CopyField(row.autodial, AUTODIAL);
  row.pr_nk = PRIORITY;
  row.flg_suspnd = FLAGSUSPND;
  row.cntpsessions = PSESSIONS;
  row.cntdelay = DELAY;
  // Captures row by reference, so the same function serves both calls and the second one sees the
  // protocol and priority changed in between.
  const auto fill = [&row](ZynCalStationEntry& e) { e.info_nk = &row; };
  if (const int rc = WriteRows(m_dll, kFunction, sid, fill); rc != kGuiOk) return rc;
  // Only the first character decides. An empty or other alternate protocol means the station has
  // one line kind, and the single write is the full result.
  if (m_AltPROTOCOL[0] != 'T' && m_AltPROTOCOL[0] != 'X') return kGuiOk;
  // Reuses the row, so the alternate differs from the primary in protocol and priority alone and
  // shares the FTP, autodial, suspend, session and delay values. If this second write fails, its
  // code is returned although the primary was already accepted.
  CopyField(row.protocol, m_AltPROTOCOL);
  row.pr_nk = m_AltPRIORITY;
  return WriteRows(m_dll, kFunction, sid, fill);
}

// Takes the first RT row only; the record holds one neighbour and its priority.
int CTableRT::GetRTStationEntriesDB(const char* sid) {
  return ReadRow(m_dll, "CTableRT::GetRTStationEntriesDB", sid, [this](const ZynCalStationEntry& e) {
    const INFO_RT* r = e.info_rt;
    if (r == nullptr) return false;
    CopyField(SIDNEIGHB, r->sidneighb);
    PRIORITY = r->pr_rt;
    return true;
  });
}

int CTableRT::UpdateRTStationDB(const char* sid) {
  INFO_RT row{};
  CopyField(row.sidneighb, SIDNEIGHB);
  row.pr_rt = PRIORITY;
  return WriteRows(m_dll, "CTableRT::UpdateRTStationDB", sid, [&row](ZynCalStationEntry& e) { e.info_rt = &row; });
}

namespace {

// OP columns and their row fields, both ways.
void OPToRow(const OPColumns& c, INFO_OP& r) {
  CopyField(r.odetteid, c.ODETTEID);
  CopyField(r.pswfrom, c.PSWFROM);
  CopyField(r.pswto, c.PSWTO);
  r.i_sendblocks = c.SENDBLOCKS;
  r.i_recvblocks = c.RECVBLOCKS;
  r.i_ocreval = c.OCREVAL;
  r.i_oexbuf = c.OEXBUF;
  CopyField(r.codein, c.CODEIN);
  CopyField(r.codeout, c.CODEOUT);
  CopyField(r.userfield, c.USERFIELD);
  CopyField(r.eerp_in, c.EERP_IN);
  CopyField(r.eerp_out, c.EERP_OUT);
  CopyField(r.vdsnchar, c.VDSNCHAR);
  CopyField(r.retry, c.RETRY);
  r.flg_comp = c.FLAGCOMP;
  r.flg_cryp = c.FLAGCRYP;
  CopyField(r.routing, c.ROUTING);
  CopyField(r.security, c.SECURITY);
  CopyField(r.usepki, c.USEPKI);
  CopyField(r.useuls, c.USEULS);
  CopyField(r.oftplev, c.OFTPLEV);
  CopyField(r.usersep, c.USERSEP);
  CopyField(r.direction, c.DIRECTION);
  CopyField(r.compflags, c.COMPFLAGS);
  CopyField(r.crypflags, c.CRYPFLAGS);
}

// Counterpart of OPToRow; it overwrites every column that function sends, so nothing of an earlier
// station remains in them.
void RowToOP(const INFO_OP& r, OPColumns& c) {
  CopyField(c.ODETTEID, r.odetteid);
  CopyField(c.PSWFROM, r.pswfrom);
  CopyField(c.PSWTO, r.pswto);
  c.SENDBLOCKS = r.i_sendblocks;
  c.RECVBLOCKS = r.i_recvblocks;
  c.OCREVAL = r.i_ocreval;
  c.OEXBUF = r.i_oexbuf;
  CopyField(c.CODEIN, r.codein);
  CopyField(c.CODEOUT, r.codeout);
  CopyField(c.USERFIELD, r.userfield);
  CopyField(c.EERP_IN, r.eerp_in);
  CopyField(c.EERP_OUT, r.eerp_out);
  CopyField(c.VDSNCHAR, r.vdsnchar);
  CopyField(c.RETRY, r.retry);
  c.FLAGCOMP = r.flg_comp;
  c.FLAGCRYP = r.flg_cryp;
  CopyField(c.ROUTING, r.routing);
  CopyField(c.SECURITY, r.security);
  CopyField(c.USEPKI, r.usepki);
  CopyField(c.USEULS, r.useuls);
  CopyField(c.OFTPLEV, r.oftplev);
  CopyField(c.USERSEP, r.usersep);
  CopyField(c.DIRECTION, r.direction);
  CopyField(c.COMPFLAGS, r.compflags);
  CopyField(c.CRYPFLAGS, r.crypflags);
}

}  // namespace

int CTableOP::GetOPStationEntriesDB(const char* sid) {
  return ReadRow(m_dll, "CTableOP::GetOPStationEntriesDB", sid, [this](const ZynCalStationEntry& e) {
    if (e.info_op == nullptr) return false;
    // Passes the record as its OPColumns part, which keeps the copying free of the call interface
    // member.
    RowToOP(*e.info_op, *this);
    return true;
  });
}

int CTableOP::UpdateOPStationDB(const char* sid) {
  INFO_OP row{};
  OPToRow(*this, row);
  return WriteRows(m_dll, "CTableOP::UpdateOPStationDB", sid, [&row](ZynCalStationEntry& e) { e.info_op = &row; });
}

// The NETID here comes from the row's netid_lu and is separate from the NETID column of the ST
// record.
int CTableLU::GetLUStationEntriesDB(const char* sid) {
  return ReadRow(m_dll, "CTableLU::GetLUStationEntriesDB", sid, [this](const ZynCalStationEntry& e) {
    const INFO_LU* r = e.info_lu;
    if (r == nullptr) return false;
    CopyField(NETID, r->netid_lu);
    CopyField(LUNAME, r->luname);
    CopyField(TPNAME, r->tpname);
    CopyField(USERID, r->userid);
    CopyField(PASSWORD, r->password);
    CopyField(PROFILE, r->profile);
    CopyField(MODE, r->mode);
    SECURITY = r->i_security;
    FLGSYNC = r->flg_sync;
    FLGCONV = r->flg_conv;
    return true;
  });
}

int CTableLU::UpdateLUStationDB(const char* sid) {
  INFO_LU row{};
  CopyField(row.netid_lu, NETID);
  CopyField(row.luname, LUNAME);
  CopyField(row.tpname, TPNAME);
  CopyField(row.userid, USERID);
  CopyField(row.password, PASSWORD);
  CopyField(row.profile, PROFILE);
  CopyField(row.mode, MODE);
  row.i_security = SECURITY;
  row.flg_sync = FLGSYNC;
  row.flg_conv = FLGCONV;
  return WriteRows(m_dll, "CTableLU::UpdateLUStationDB", sid, [&row](ZynCalStationEntry& e) { e.info_lu = &row; });
}

int CTableXP::GetXPStationEntriesDB(const char* sid) {
  return ReadRow(m_dll, "CTableXP::GetXPStationEntriesDB", sid, [this](const ZynCalStationEntry& e) {
    // N is both input and output: on entry it is the lowest number wanted, afterwards the number
    // found. With entries 1 and 4, N = 2 reads entry 4 and sets N to 4; going on with N = 5
    // returns 150 and leaves N at 5. A caller can thus step through the entries by adding one
    // after each read, although every step fetches the whole station again.
    const INFO_XP* r = FirstFrom(e.info_xp, N);
    if (r == nullptr) return false;
    CopyField(ALIAS, r->alias);
    CopyField(RECV_ALIAS, r->recv_alias);
    N = r->cntn;
    CopyField(XADDRESS, r->xaddr);
    CopyField(SUBADDRESS, r->subaddr);
    CopyField(TIMEOUT, r->timeout);
    CopyField(ISDNNO, r->isdnno);
    CopyField(LINK, r->link);
    CopyField(FACILITIES, r->fac);
    DBIT = r->flgdbit;
    CopyField(CUG, r->cug);
    REQREVERSE = r->flgreqrev;
    ACCREVERSE = r->flgaccrev;
    FASTSELECT = r->flgfastsel;
    CopyField(USERDATA, r->usrdata);
    CopyField(VC, r->vc);
    SESSIONS = r->cntsessions;
    L3PACKETSZ = r->cntL3PacketSize;
    CopyField(ISDN_FAC, r->ISDNFacililies);
    CopyField(ISDN_USRDT, r->ISDNUserData);
    CopyField(ISDN_PROT, r->ISDNProtocol);
    ISDN_TEI = r->cntTei;
    RCV_N = r->cntRcvNo;
    RCVTIMEOUT = r->cntRcvTimeout;
    return true;
  });
}

// Hands over exactly one numbered entry, with no successor in the list because the row starts
// zeroed. N is written as it stands, so it has to be set before the call.
int CTableXP::UpdateXPStationDB(const char* sid) {
  INFO_XP row{};
  CopyField(row.alias, ALIAS);
  CopyField(row.recv_alias, RECV_ALIAS);
  row.cntn = N;
  CopyField(row.xaddr, XADDRESS);
  CopyField(row.subaddr, SUBADDRESS);
  CopyField(row.timeout, TIMEOUT);
  CopyField(row.isdnno, ISDNNO);
  CopyField(row.link, LINK);
  CopyField(row.fac, FACILITIES);
  row.flgdbit = DBIT;
  CopyField(row.cug, CUG);
  row.flgreqrev = REQREVERSE;
  row.flgaccrev = ACCREVERSE;
  row.flgfastsel = FASTSELECT;
  CopyField(row.usrdata, USERDATA);
  CopyField(row.vc, VC);
  row.cntsessions = SESSIONS;
  row.cntL3PacketSize = L3PACKETSZ;
  CopyField(row.ISDNFacililies, ISDN_FAC);
  CopyField(row.ISDNUserData, ISDN_USRDT);
  CopyField(row.ISDNProtocol, ISDN_PROT);
  row.cntTei = ISDN_TEI;
  row.cntRcvNo = RCV_N;
  row.cntRcvTimeout = RCVTIMEOUT;
  return WriteRows(m_dll, "CTableXP::UpdateXPStationDB", sid, [&row](ZynCalStationEntry& e) { e.info_xp = &row; });
}

int CTableTC::GetTCStationEntriesDB(const char* sid) {
  return ReadRow(m_dll, "CTableTC::GetTCStationEntriesDB", sid, [this](const ZynCalStationEntry& e) {
    // Same search as for the XP entries: N gives the lowest number wanted and is replaced by the
    // number of the row found, or stays unchanged when the result is 150.
    const INFO_TC* r = FirstFrom(e.info_tc, N);
    if (r == nullptr) return false;
    CopyField(PROTOCOL, r->protocol);
    N = r->cntn;
    CopyField(INADDR, r->inaddr);
    PORT = r->i_port;
    MAX_IN = r->i_max_in;
    MAX_OUT = r->i_max_out;
    CopyField(SECURITY, r->security);
    RCV_N = r->rcv_n;
    return true;
  });
}

// Sends the one TC entry numbered N; a station with several entries needs a call for each record.
int CTableTC::UpdateTCStationDB(const char* sid) {
  INFO_TC row{};
  CopyField(row.protocol, PROTOCOL);
  row.cntn = N;
  CopyField(row.inaddr, INADDR);
  row.i_port = PORT;
  row.i_max_in = MAX_IN;
  row.i_max_out = MAX_OUT;
  CopyField(row.security, SECURITY);
  row.rcv_n = RCV_N;
  return WriteRows(m_dll, "CTableTC::UpdateTCStationDB", sid, [&row](ZynCalStationEntry& e) { e.info_tc = &row; });
}

}  // namespace zyn::gui
