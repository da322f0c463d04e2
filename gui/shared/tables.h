// The records of a station's sub-tables ST, NK, RT, OP, LU, LX, XP and TC:
// the columns with their defaults and limits, and (all but LX) the read and
// write of the station's row through the call interface.  Each record owns
// its binding; a copy builds its own.  User-interface thread only.
//
// Results of the reads and writes: 0; 101 no library; 102 no function; 110
// a refused station id (writes); 150 no such row (reads, no error entry);
// any other value is the call interface's own code.
#ifndef ZYN_GUI_SHARED_TABLES_H
#define ZYN_GUI_SHARED_TABLES_H

#include <cstdint>
#include <string>

#include "gui/common/zyndll.h"

namespace zyn::gui {

// A text column of capacity cap bytes (at most cap - 1 printable bytes):
// its getter and its setter (0, or 110 keeping the old text).
#define ZYN_GUI_TEXT_COLUMN(name, cap, dflt)                                              \
 public:                                                                                  \
  std::string Get##name() const { return name; }                                          \
  int Set##name(const char* text) { return CopyPrintableString(name, text, cap); }      \
  char name[cap] = dflt;

// A text column that keeps what was read: a getter only.
#define ZYN_GUI_READ_COLUMN(name, cap, dflt)     \
 public:                                         \
  std::string Get##name() const { return name; } \
  char name[cap] = dflt;

// A numeric column: any value is stored.
#define ZYN_GUI_NUMBER_COLUMN(type, name, dflt)      \
 public:                                             \
  type Get##name() const { return name; }            \
  int Set##name(type value) {                        \
    name = value;                                    \
    return 0;                                        \
  }                                                  \
  type name = dflt;

// The columns of a record as a plain base, so that copies and assignments
// of the records copy exactly the columns.
struct STColumns {
  ZYN_GUI_TEXT_COLUMN(NETID, 26, "")
  ZYN_GUI_TEXT_COLUMN(STATNAME, 31, "")
  ZYN_GUI_TEXT_COLUMN(PHONE, 30, "")
  ZYN_GUI_TEXT_COLUMN(SIDTYP, 2, "")
};

struct NKColumns {
  ZYN_GUI_TEXT_COLUMN(FTP, 2, "O")
  ZYN_GUI_TEXT_COLUMN(PROTOCOL, 2, "T")
  ZYN_GUI_NUMBER_COLUMN(int16_t, PRIORITY, 10)
  ZYN_GUI_NUMBER_COLUMN(int16_t, FLAGSUSPND, 0)
  ZYN_GUI_TEXT_COLUMN(AUTODIAL, 2, "Y")
  ZYN_GUI_NUMBER_COLUMN(int32_t, PSESSIONS, 1)
  ZYN_GUI_NUMBER_COLUMN(int32_t, DELAY, 0)

 public:
  // The local station's receivers, kept in memory only: nonzero keeps its
  // XP entries, TC entries, LU row; the values for the monitor parameters
  // SNARCV, TCPIPRCV and MAXX25RCV.
  int32_t m_XPReceive = 0;
  int32_t m_TCReceive = 0;
  int32_t m_LUReceive = 0;
  int32_t m_SNAReceiveCount = 0;
  int32_t m_TCReceiveCount = 0;
  int32_t m_X25ReceiveCount = 0;
  // The second line kind: its protocol letter (" " none) and priority.
  char m_AltPROTOCOL[2] = " ";
  int16_t m_AltPRIORITY = 20;
};

struct RTColumns {
  ZYN_GUI_TEXT_COLUMN(SIDNEIGHB, 17, " ")
  ZYN_GUI_NUMBER_COLUMN(int16_t, PRIORITY, 1)
};

struct OPColumns {
  ZYN_GUI_TEXT_COLUMN(ODETTEID, 26, "")
  ZYN_GUI_TEXT_COLUMN(PSWFROM, 9, "")
  ZYN_GUI_TEXT_COLUMN(PSWTO, 9, "")
  ZYN_GUI_NUMBER_COLUMN(int32_t, RECVBLOCKS, 0)
  ZYN_GUI_NUMBER_COLUMN(int32_t, SENDBLOCKS, 0)
  ZYN_GUI_NUMBER_COLUMN(int32_t, OCREVAL, 99)
  ZYN_GUI_NUMBER_COLUMN(int32_t, OEXBUF, 2048)
  ZYN_GUI_TEXT_COLUMN(CODEIN, 2, "")
  ZYN_GUI_TEXT_COLUMN(CODEOUT, 2, "")
  ZYN_GUI_TEXT_COLUMN(USERFIELD, 10, "")
  ZYN_GUI_TEXT_COLUMN(EERP_IN, 10, "NORMAL")
  ZYN_GUI_TEXT_COLUMN(EERP_OUT, 10, "IMMEDIATE")
  ZYN_GUI_TEXT_COLUMN(VDSNCHAR, 10, "")
  ZYN_GUI_TEXT_COLUMN(RETRY, 20, "")
  ZYN_GUI_NUMBER_COLUMN(int16_t, FLAGCOMP, 0)
  ZYN_GUI_TEXT_COLUMN(ROUTING, 2, "")
  ZYN_GUI_TEXT_COLUMN(SECURITY, 10, "")
  ZYN_GUI_TEXT_COLUMN(USEPKI, 2, "")
  ZYN_GUI_TEXT_COLUMN(OFTPLEV, 2, "")
  ZYN_GUI_TEXT_COLUMN(USERSEP, 2, "")
  ZYN_GUI_TEXT_COLUMN(CRYPFLAGS, 16, "")
  ZYN_GUI_NUMBER_COLUMN(int16_t, FLAGCRYP, 0)
  ZYN_GUI_READ_COLUMN(USEULS, 9, "")
  ZYN_GUI_READ_COLUMN(DIRECTION, 2, "")
  ZYN_GUI_READ_COLUMN(COMPFLAGS, 16, "")
};

struct LUColumns {
  ZYN_GUI_TEXT_COLUMN(NETID, 9, " ")
  ZYN_GUI_TEXT_COLUMN(LUNAME, 9, " ")
  ZYN_GUI_TEXT_COLUMN(TPNAME, 65, " ")
  ZYN_GUI_TEXT_COLUMN(USERID, 11, " ")
  ZYN_GUI_TEXT_COLUMN(PASSWORD, 11, " ")
  ZYN_GUI_TEXT_COLUMN(PROFILE, 65, " ")
  ZYN_GUI_TEXT_COLUMN(MODE, 9, " ")
  ZYN_GUI_NUMBER_COLUMN(int16_t, SECURITY, 0)
  ZYN_GUI_NUMBER_COLUMN(int16_t, FLGSYNC, 0)
  ZYN_GUI_NUMBER_COLUMN(int16_t, FLGCONV, 0)
};

struct LXColumns {
  ZYN_GUI_TEXT_COLUMN(NAME, 12, " ")
  ZYN_GUI_NUMBER_COLUMN(int32_t, LEN, 0)
  ZYN_GUI_TEXT_COLUMN(VAL, 30, " ")
};

struct XPColumns {
  ZYN_GUI_TEXT_COLUMN(ALIAS, 81, "")
  ZYN_GUI_TEXT_COLUMN(RECV_ALIAS, 81, "")
  ZYN_GUI_NUMBER_COLUMN(int32_t, N, 0)
  ZYN_GUI_TEXT_COLUMN(XADDRESS, 41, "")
  ZYN_GUI_TEXT_COLUMN(SUBADDRESS, 3, "")
  ZYN_GUI_TEXT_COLUMN(TIMEOUT, 16, "")
  ZYN_GUI_TEXT_COLUMN(ISDNNO, 41, "")
  ZYN_GUI_TEXT_COLUMN(LINK, 11, "")
  ZYN_GUI_TEXT_COLUMN(FACILITIES, 219, "")
  ZYN_GUI_NUMBER_COLUMN(int16_t, DBIT, 0)
  ZYN_GUI_TEXT_COLUMN(CUG, 3, "")
  ZYN_GUI_NUMBER_COLUMN(int16_t, REQREVERSE, 0)
  ZYN_GUI_NUMBER_COLUMN(int16_t, ACCREVERSE, 0)
  ZYN_GUI_NUMBER_COLUMN(int16_t, FASTSELECT, 0)
  ZYN_GUI_TEXT_COLUMN(USERDATA, 255, "")
  ZYN_GUI_TEXT_COLUMN(VC, 2, "")
  ZYN_GUI_NUMBER_COLUMN(int32_t, SESSIONS, 1)
  ZYN_GUI_NUMBER_COLUMN(int32_t, L3PACKETSZ, 128)
  ZYN_GUI_TEXT_COLUMN(ISDN_FAC, 219, "")
  ZYN_GUI_TEXT_COLUMN(ISDN_USRDT, 255, "")
  ZYN_GUI_TEXT_COLUMN(ISDN_PROT, 8, "")
  ZYN_GUI_NUMBER_COLUMN(int32_t, ISDN_TEI, 0)
  ZYN_GUI_NUMBER_COLUMN(int32_t, RCV_N, 1)
  ZYN_GUI_NUMBER_COLUMN(int32_t, RCVTIMEOUT, 0)
};

struct TCColumns {
  ZYN_GUI_TEXT_COLUMN(PROTOCOL, 2, "T")
  ZYN_GUI_NUMBER_COLUMN(int32_t, N, 0)
  ZYN_GUI_TEXT_COLUMN(INADDR, 64, "")
  ZYN_GUI_NUMBER_COLUMN(int16_t, PORT, 3305)
  ZYN_GUI_NUMBER_COLUMN(int16_t, MAX_IN, 1)
  ZYN_GUI_NUMBER_COLUMN(int16_t, MAX_OUT, 1)
  ZYN_GUI_TEXT_COLUMN(SECURITY, 9, "")
  ZYN_GUI_NUMBER_COLUMN(int32_t, RCV_N, 1)
};

// A record: its columns and a binding of its own that copies never share.
template <class Columns>
class CTableRecord : public Columns {
 public:
  CTableRecord() = default;
  CTableRecord(const CTableRecord& other) : Columns(other) {}
  CTableRecord& operator=(const CTableRecord& other) {
    Columns::operator=(other);
    return *this;
  }
  virtual ~CTableRecord() = default;

 protected:
  Czyndll m_dll;
};

class CTableST : public CTableRecord<STColumns> {
 public:
  int GetSTStationEntriesDB(const char* sid);
  int UpdateSTStationDB(const char* sid);
};

// The primary line kind is the NK row of the smaller priority; the second
// row, if any, is the alternative.
class CTableNK : public CTableRecord<NKColumns> {
 public:
  int GetNKStationEntriesDB(const char* sid);
  // Writes the primary row, then, for an alternative "T" or "X", the
  // alternative row with the same other columns.
  int UpdateNKStationDB(const char* sid);
};

class CTableRT : public CTableRecord<RTColumns> {
 public:
  int GetRTStationEntriesDB(const char* sid);
  int UpdateRTStationDB(const char* sid);
};

class CTableOP : public CTableRecord<OPColumns> {
 public:
  int GetOPStationEntriesDB(const char* sid);
  int UpdateOPStationDB(const char* sid);
};

class CTableLU : public CTableRecord<LUColumns> {
 public:
  int GetLUStationEntriesDB(const char* sid);
  int UpdateLUStationDB(const char* sid);
};

// One extension parameter; the station record reads and writes its rows.
class CTableLX : public CTableRecord<LXColumns> {};

// XP and TC entries are chosen by N: a read takes the station's first entry
// whose N is at least the record's and sets N to it.
class CTableXP : public CTableRecord<XPColumns> {
 public:
  int GetXPStationEntriesDB(const char* sid);
  int UpdateXPStationDB(const char* sid);
};

class CTableTC : public CTableRecord<TCColumns> {
 public:
  int GetTCStationEntriesDB(const char* sid);
  int UpdateTCStationDB(const char* sid);
};

}  // namespace zyn::gui

#endif
