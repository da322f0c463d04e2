// The tables without an access module (AC, SV, TC, XP): their column
// declarations.  The schema creates them from these statements and the dump
// writes and loads their rows by walking the columns; nothing else here.
#include "core/tables/plaintab.h"

#include "core/base/cmdvalue.h"
#include "core/tables/tabcols.h"

namespace {

using tabcols::kKey;
using tabcols::kNotNull;
using tabcols::kSecret;

// The columns of AC in CREATE order.
constexpr tabcols::Column kACcols[] = {
    TABCOL(ACelem, SID, Text, kKey | kNotNull, 0),
    TABCOL(ACelem, PORT, Text, kNotNull, 0),
    TABCOL(ACelem, DATABITS, I16, kNotNull, S_TO_I),
    TABCOL(ACelem, STOPBITS, I16, kNotNull, S_TO_I),
    TABCOL(ACelem, PARITY, Text, kNotNull, 0),
    TABCOL(ACelem, BAUDRATE, I32, kNotNull, S_TO_L),
    TABCOL(ACelem, XONXOFF, I16, kNotNull, S_TO_I),
    TABCOL(ACelem, DIALNUMBER, Text, kNotNull, 0),
    TABCOL(ACelem, DIALMETHOD, Text, kNotNull, 0),
    TABCOL(ACelem, NETUID, Text, 0, 0),
    TABCOL(ACelem, NETPSW, Text, kSecret, 0),
    TABCOL(ACelem, PADPARMS, Text, 0, 0),
    TABCOL(ACelem, X25ADDRESS, Text, 0, 0),
};

}  // namespace

// The column list, this statement and ACelem describe the same row and must change together, in
// the same order. A CHAR width counts the NUL as the record's array does: SID CHAR(17) is char[17]
// and holds 16 characters. The four columns without NOT NULL here are the ones without kNotNull in
// the list, and NETPSW alone carries kSecret. The unique index allows one row per SID.
const tabcols::Table tabcols::kAC{
    "AC", kACcols,
    "CREATE TABLE AC ( SID CHAR(17) NOT NULL,PORT CHAR(9) NOT NULL,"
    "DATABITS SMALLINT NOT NULL,STOPBITS SMALLINT NOT NULL,PARITY CHAR(2) NOT NULL,"
    "BAUDRATE INTEGER NOT NULL,XONXOFF SMALLINT NOT NULL,DIALNUMBER CHAR(33) NOT NULL,"
    "DIALMETHOD CHAR(2) NOT NULL,NETUID CHAR(9),NETPSW CHAR(9),PADPARMS CHAR(255),"
    "X25ADDRESS CHAR(16))",
    "CREATE UNIQUE INDEX PRIM_AC ON AC (SID)"};

namespace {

// The columns of SV in CREATE order.
constexpr tabcols::Column kSVcols[] = {
    TABCOL(SVelem, KEYID, I32, kKey, S_TO_L),
    TABCOL(SVelem, FLAGPUBLIC, I16, kKey, 0),
    TABCOL(SVelem, SID, Text, kNotNull, 0),
    TABCOL(SVelem, KEYNAME, Text, kNotNull, 0),
    TABCOL(SVelem, DTBEGIN, Date, kNotNull, 0),
    TABCOL(SVelem, DTEND, Date, kNotNull, 0),
};

}  // namespace

// The key is the pair, so one KEYID can have two rows that differ in FLAGPUBLIC. Both key columns
// lack NOT NULL, hence kKey without kNotNull in the list. DTBEGIN and DTEND are INTEGER in the
// table but 20-byte local date text in SVelem; their kind Date marks that difference, and
// declaring them I32 would treat the text bytes as a number.
const tabcols::Table tabcols::kSV{
    "SV", kSVcols,
    "CREATE TABLE SV ( KEYID INTEGER,FLAGPUBLIC SMALLINT,SID CHAR(17) NOT NULL,"
    "KEYNAME CHAR(255) NOT NULL,DTBEGIN INTEGER  NOT NULL,DTEND INTEGER  NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_SV ON SV (KEYID,FLAGPUBLIC)"};

namespace {

// The columns of TC in CREATE order.
constexpr tabcols::Column kTCcols[] = {
    TABCOL(TCelem, SID, Text, kKey | kNotNull, 0),
    TABCOL(TCelem, PROTOCOL, Text, kKey | kNotNull, 0),
    TABCOL(TCelem, N, I32, kKey, S_TO_CNT),
    TABCOL(TCelem, INADDR, Text, kNotNull, 0),
    TABCOL(TCelem, PORT, I16, kNotNull, 0),
    TABCOL(TCelem, MAX_IN, I16, 0, 0),
    TABCOL(TCelem, MAX_OUT, I16, 0, 0),
    TABCOL(TCelem, SECURITY, Text, 0, 0),
    TABCOL(TCelem, RCV_N, I32, kNotNull, S_TO_CNT),
};

}  // namespace

// A station can have several rows, told apart by PROTOCOL and N; of the three key columns only N
// may be null. PORT is a signed SMALLINT that carries 0 to 65535 by its bit pattern: port 40000 is
// held as 40000 - 65536 = -25536, so code that needs the number must convert it to an unsigned
// 16-bit value first.
const tabcols::Table tabcols::kTC{
    "TC", kTCcols,
    "CREATE TABLE TC ( SID CHAR(17) NOT NULL,PROTOCOL CHAR(2) NOT NULL,N INTEGER,"
    "INADDR CHAR(64) NOT NULL,PORT SMALLINT NOT NULL,MAX_IN SMALLINT,MAX_OUT SMALLINT,"
    "SECURITY CHAR(9),RCV_N INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_TC ON TC (SID,PROTOCOL,N)"};

namespace {

// The columns of XP in CREATE order.
constexpr tabcols::Column kXPcols[] = {
    TABCOL(XPelem, SID, Text, kKey | kNotNull, 0),
    TABCOL(XPelem, ALIAS, Text, 0, 0),
    TABCOL(XPelem, RECV_ALIAS, Text, 0, 0),
    TABCOL(XPelem, N, I32, kKey, S_TO_CNT),
    TABCOL(XPelem, XADDRESS, Text, 0, 0),
    TABCOL(XPelem, SUBADDRESS, Text, 0, 0),
    TABCOL(XPelem, TIMEOUT, Text, 0, 0),
    TABCOL(XPelem, ISDNNO, Text, 0, 0),
    TABCOL(XPelem, LINK, Text, 0, 0),
    TABCOL(XPelem, FACILITIES, Text, 0, 0),
    TABCOL(XPelem, DBIT, I16, kNotNull, S_TO_FLAG),
    TABCOL(XPelem, CUG, Text, kNotNull, 0),
    TABCOL(XPelem, REQREVERSE, I16, kNotNull, S_TO_FLAG),
    TABCOL(XPelem, ACCREVERSE, I16, kNotNull, S_TO_FLAG),
    TABCOL(XPelem, FASTSELECT, I16, kNotNull, S_TO_FLAG),
    TABCOL(XPelem, USERDATA, Text, 0, 0),
    TABCOL(XPelem, VC, Text, kNotNull, 0),
    TABCOL(XPelem, SESSIONS, I32, kNotNull, S_TO_CNT),
    TABCOL(XPelem, L3PACKETSZ, I32, kNotNull, S_TO_CNT),
    TABCOL(XPelem, ISDN_FAC, Text, 0, 0),
    TABCOL(XPelem, ISDN_USRDT, Text, 0, 0),
    TABCOL(XPelem, ISDN_PROT, Text, 0, 0),
    TABCOL(XPelem, ISDN_TEI, I32, kNotNull, S_TO_CNT),
    TABCOL(XPelem, RCV_N, I32, kNotNull, S_TO_CNT),
    TABCOL(XPelem, RCVTIMEOUT, I32, kNotNull, S_TO_CNT),
};

}  // namespace

// N numbers the rows of one SID, and the index makes the pair unique. The list and the statement
// name the same 25 columns in the same order; a column added to one needs its place in the other
// and in XPelem, with the same width. The four SMALLINT columns are flags (S_TO_FLAG), while the
// INTEGER columns are counts (S_TO_CNT). Apart from N, the columns that may be null are all text.
const tabcols::Table tabcols::kXP{
    "XP", kXPcols,
    "CREATE TABLE XP ( SID CHAR(17) NOT NULL,ALIAS CHAR(81),RECV_ALIAS CHAR(81),N INTEGER,"
    "XADDRESS CHAR(41),SUBADDRESS CHAR(3),TIMEOUT CHAR(16),ISDNNO CHAR(41),LINK CHAR(11),"
    "FACILITIES CHAR(219),DBIT SMALLINT NOT NULL,CUG CHAR(3) NOT NULL,"
    "REQREVERSE SMALLINT NOT NULL,ACCREVERSE SMALLINT NOT NULL,FASTSELECT SMALLINT NOT NULL,"
    "USERDATA CHAR(255),VC CHAR(2) NOT NULL,SESSIONS INTEGER NOT NULL,"
    "L3PACKETSZ INTEGER NOT NULL,ISDN_FAC CHAR(219),ISDN_USRDT CHAR(255),ISDN_PROT CHAR(8),"
    "ISDN_TEI INTEGER NOT NULL,RCV_N INTEGER NOT NULL,RCVTIMEOUT INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_XP ON XP (SID,N)"};
