// The row cache of the sender's current command (rpscch).
//
// The sender's handlers ask for single columns of the rows behind the
// command in hand by field number.  Each of the six rows (KT, SK, QS, SE,
// VD, ET) is read on first need into its slot and kept until the command
// ends (operation 122 or 126); later requests are served from the slot.
// One table of fields says, per number, which row holds the value, where
// in the record it lies, its width, and which operations it allows; the
// XX_ fields name a QS and an SK member and pick by the command's type.
//
// Invariants:
//   1. A slot holds a row only after a read that returned 0; a failed read
//      leaves it empty, so the next request reads again.
//   2. Rows are loaded in the order the keys need them: KT before QS or SK
//      for XX_ fields, SK before SE, SE before VD.
#include "comm/session/rpscache.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

#include "comm/session/rpstat.h"
#include "core/base/dbcodes.h"
#include "core/base/lpdiag.h"
#include "core/db/exec.h"
#include "core/tables/et.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/vd.h"

namespace {

constexpr const char *kWord = "rpscch";

int32_t Ecn_send = 0;  // the sender's current command number

enum class Slot { KT, SK, QS, SE, VD, ET, XX };
enum class Kind { Text, I16, I32, I64 };

struct Rows {
  std::optional<KTelem> kt;
  std::optional<SKelem> sk;
  std::optional<QSelem> qs;
  std::optional<SEelem> se;
  std::optional<VDelem> vd;
  std::optional<ETelem> et;
  int last_rc = 0;
  void clear() { *this = Rows{}; }
};
Rows g_rows;

constexpr int kGet = 1, kSet = 2, kUpdate = 4;

// One field of the dictionary: its row and its place in the row record
// (for XX_ fields the QS member and the SK member).
struct Field {
  int no;
  Slot slot;
  Kind kind;
  size_t offset;     // in the slot's record (QS record for XX_)
  size_t sk_offset;  // XX_ only: in the SK record
  size_t size;       // bytes of the value (texts: the member's size)
  int ops;
};

#define F(no, slot, rec, member, kind, ops) \
  Field { no, Slot::slot, Kind::kind, offsetof(rec, member), 0, sizeof(rec::member), ops }
#define FX(no, member, kind) \
  Field { no, Slot::XX, Kind::kind, offsetof(QSelem, member), offsetof(SKelem, member), sizeof(QSelem::member), kGet }

const Field kFields[] = {
    F(5, KT, KTelem, CMDTYPE, Text, kGet),
    F(6, QS, QSelem, SIDDEST, Text, kGet),
    F(7, SK, SKelem, SIDDEST, Text, kGet),
    FX(8, SIDDEST, Text),
    F(9, QS, QSelem, SIDNEIGHB, Text, kGet),
    F(10, SK, SKelem, SIDNEIGHB, Text, kGet),
    FX(11, SIDNEIGHB, Text),
    F(12, QS, QSelem, VDSN, Text, kGet),
    F(13, SK, SKelem, VDSN, Text, kGet),
    FX(14, VDSN, Text),
    F(15, QS, QSelem, DTAVAIL, Text, kGet),
    F(16, SK, SKelem, DTAVAIL, Text, kGet),
    FX(17, DTAVAIL, Text),
    F(18, SE, SEelem, UIDSENDER, Text, kGet),
    F(19, SE, SEelem, SIDSENDER, Text, kGet),
    F(20, SK, SKelem, CNTRETRY, I32, kGet),
    F(21, QS, QSelem, CNTRETRY, I32, kGet),
    FX(22, CNTRETRY, I32),
    F(23, QS, QSelem, DTBEGSEND, Text, kGet),
    F(24, SK, SKelem, DTBEGSEND, Text, kGet),
    FX(25, DTBEGSEND, Text),
    F(26, VD, VDelem, CODE, Text, kGet),
    F(27, KT, KTelem, ERRORCODE, I16, kUpdate),
    F(28, KT, KTelem, STATUS, Text, kUpdate),
    F(29, KT, KTelem, DTSCHEDULE, Text, kUpdate),
    F(30, SK, SKelem, CNTBYTE, I64, kGet | kSet | kUpdate),
    F(31, SK, SKelem, CNTRECORD, I32, kGet | kSet | kUpdate),
    F(32, SK, SKelem, CODE, Text, kGet | kUpdate),
    F(33, VD, VDelem, MAXRECL, I32, kGet),
    F(34, VD, VDelem, APPROXSIZE, I32, kGet),
    F(35, VD, VDelem, FILETYPE, Text, kGet),
    F(36, QS, QSelem, SIDORIG, Text, kGet),
    F(37, VD, VDelem, RECFM, Text, kGet),
    F(38, VD, VDelem, VFTYP, Text, kGet),
    F(39, SK, SKelem, DSNTEMP, Text, kGet),
    F(40, SE, SEelem, INFOTYPE, Text, kGet),
    F(41, VD, VDelem, DSNLOCAL, Text, kGet),
    F(43, ET, ETelem, CODE, Text, kGet),
    F(44, ET, ETelem, CODETABLE, Text, kGet),
    F(45, SK, SKelem, CNSE, I32, kGet),
};
#undef F
#undef FX

const Field *find_field(int no) {
  for (const Field &f : kFields)
    if (f.no == no) return &f;
  return nullptr;
}

bool missing(int rc) { return rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH; }

// Reads a row into its slot unless it is there: 0, RPSCCH_NO_ROW, or
// RPSCCH_READ_FAILED after the table's INIT trace.
template <typename Rec, typename Read>
int load(std::optional<Rec> &slot, Read read, int32_t key, const char *label, int op, int field) {
  if (slot) return 0;
  Rec rec{};
  const int rc = read(key, &rec);
  g_rows.last_rc = rc;
  if (rc == 0) {
    slot = rec;
    return 0;
  }
  if (missing(rc)) return RPSCCH_NO_ROW;
  LPDIAG(kWord, "m", 1, "%s %d %d %d", label, Ecn_send, op, field);
  return RPSCCH_READ_FAILED;
}

int load_kt(int op, int field) { return load(g_rows.kt, getKTelemByCn, Ecn_send, "sINITKT", op, field); }
int load_sk(int op, int field) { return load(g_rows.sk, getSKelemByCn, Ecn_send, "INITSK", op, field); }
int load_qs(int op, int field) { return load(g_rows.qs, getQSelemByCn, Ecn_send, "INITQS", op, field); }
int load_se(int op, int field) {
  if (const int rc = load_sk(op, field); rc != 0) return rc;
  return load(g_rows.se, getSEelemByCn, g_rows.sk->CNSE, "INITSE", op, field);
}
int load_vd(int op, int field) {
  if (const int rc = load_se(op, field); rc != 0) return rc;
  const int32_t key = g_rows.se->CNIE != 0 ? g_rows.se->CNIE : g_rows.sk->CNSE;
  return load(g_rows.vd, getVDelemByCn, key, "INITVD", op, field);
}
int load_et(int op, int field) { return load(g_rows.et, getETelemByCnsk, Ecn_send, "INITET", op, field); }

// The command's type ("QS", "SK" or other) from its KT row.
int command_type(int op, int field, const char **type) {
  if (const int rc = load_kt(op, field); rc != 0) return rc;
  *type = g_rows.kt->CMDTYPE;
  return 0;
}

// The address of the field's value in its loaded row, or a result.
int locate(const Field &f, int op, unsigned char **at) {
  int rc = 0;
  Slot slot = f.slot;
  size_t offset = f.offset;
  if (slot == Slot::XX) {
    const char *type = nullptr;
    if ((rc = command_type(op, f.no, &type)) != 0) return rc;
    if (std::strcmp(type, "QS") == 0) {
      slot = Slot::QS;
    } else if (std::strcmp(type, "SK") == 0) {
      slot = Slot::SK;
      offset = f.sk_offset;
    } else {
      return RPSCCH_REFUSED;
    }
  }
  unsigned char *base = nullptr;
  switch (slot) {
    case Slot::KT:
      rc = load_kt(op, f.no);
      if (rc == 0) base = reinterpret_cast<unsigned char *>(&*g_rows.kt);
      break;
    case Slot::SK:
      rc = load_sk(op, f.no);
      if (rc == 0) base = reinterpret_cast<unsigned char *>(&*g_rows.sk);
      break;
    case Slot::QS:
      rc = load_qs(op, f.no);
      if (rc == 0) base = reinterpret_cast<unsigned char *>(&*g_rows.qs);
      break;
    case Slot::SE:
      rc = load_se(op, f.no);
      if (rc == 0) base = reinterpret_cast<unsigned char *>(&*g_rows.se);
      break;
    case Slot::VD:
      rc = load_vd(op, f.no);
      if (rc == 0) base = reinterpret_cast<unsigned char *>(&*g_rows.vd);
      break;
    case Slot::ET:
      rc = load_et(op, f.no);
      if (rc == 0) base = reinterpret_cast<unsigned char *>(&*g_rows.et);
      break;
    case Slot::XX:
      return RPSCCH_REFUSED;  // resolved above
  }
  if (rc != 0) return rc;
  *at = base + offset;
  return 0;
}

size_t width(const Field &f) {
  switch (f.kind) {
    case Kind::I16: return 2;
    case Kind::I32: return 4;
    case Kind::I64: return 8;
    case Kind::Text: break;
  }
  return f.size;
}

// Copies a value into the cached field: numbers by width, texts up to their
// NUL, cut to the field (always terminated).
void store(const Field &f, unsigned char *at, const void *value) {
  if (f.kind != Kind::Text) {
    std::memcpy(at, value, width(f));
    return;
  }
  const char *text = static_cast<const char *>(value);
  const size_t n = ::strnlen(text, f.size - 1);
  std::memcpy(at, text, n);
  std::memset(at + n, 0, f.size - n);
}

int originator(int op, char *out) {
  const char *type = nullptr;
  if (const int rc = command_type(op, RPS_XX_ORIGINATOR, &type); rc != 0) return rc;
  if (std::strcmp(type, "QS") == 0) {
    std::strcpy(out, "ZYN");  // an end-to-end response is sent by the system itself
    return 0;
  }
  if (std::strcmp(type, "SK") != 0) return RPSCCH_REFUSED;
  if (const int rc = load_se(op, RPS_XX_ORIGINATOR); rc != 0) return rc;
  const SEelem &se = *g_rows.se;
  if (se.CNIE != 0)
    std::strcpy(out, "ZYN");
  else if (se.UIDSENDER[0] != '\0')
    std::snprintf(out, RPS_ORIGINATOR_SIZE, "user: %s", se.UIDSENDER);
  else if (se.CIDSENDER[0] != '\0')
    std::snprintf(out, RPS_ORIGINATOR_SIZE, "oper: %s", se.CIDSENDER);
  else
    std::strcpy(out, "unknown");
  return 0;
}

// Writes the updated column of the cached row to its table.
int write_column(int field) {
  int rc = 0;
  const char *what = "";
  switch (field) {
    case RPS_KT_ERRORCODE: rc = updKTErrorcode(&*g_rows.kt); what = "updKTErrorcode"; break;
    case RPS_KT_STATUS: rc = updKTStatus(&*g_rows.kt); what = "updKTStatus"; break;
    case RPS_KT_DTSCHEDULE: rc = updKTDtschedule(&*g_rows.kt); what = "updKTDtschedule"; break;
    case RPS_SK_CNTBYTE: rc = updSKCntbyte(&*g_rows.sk); what = "updSKCntbyte"; break;
    case RPS_SK_CNTRECORD: rc = updSKCntrecord(&*g_rows.sk); what = "updSKCntrecord"; break;
    case RPS_SK_CODE: rc = updSKCode(&*g_rows.sk); what = "updSKCode"; break;
    default: return RPSCCH_REFUSED;
  }
  if (rc != 0) LPDIAG(kWord, "m", 1, "rpscch: %s failed with %d cn = %d", what, rc, Ecn_send);
  return rc;
}

int refuse(int op, int field) {
  LPDIAG(kWord, "m", 1, "rpsch invalid : %d %d %d", Ecn_send, op, field);
  return RPSCCH_REFUSED;
}

}  // namespace

extern "C" {

int32_t rpsEcnSend(void) { return Ecn_send; }
void rpsSetEcnSend(int32_t cn) { Ecn_send = cn; }

int rpscch(int operation, int field, void *value, int size) {
  (void)size;  // the field's own width is used
  if (Ecn_send == 0 && operation != RPSCCH_NEW && operation != RPSCCH_END) {
    LPDIAG(kWord, "o", 1, "rpscch : Ecn_send = 0 !");
    return RPSCCH_NO_COMMAND;
  }
  switch (operation) {
    case RPSCCH_NEW:
      g_rows.clear();
      (void)rpsSetCn(Ecn_send);  // the panel record's command number
      return RPSCCH_OK;
    case RPSCCH_END:
      g_rows.clear();
      return RPSCCH_OK;
    case RPSCCH_GET:
    case RPSCCH_SET:
    case RPSCCH_UPDATE:
      break;
    default:
      return RPSCCH_NO_COMMAND;
  }
  if (value == nullptr) return refuse(operation, field);
  if (operation == RPSCCH_GET && field == RPS_XX_ORIGINATOR) return originator(operation, static_cast<char *>(value));
  const Field *f = find_field(field);
  const int need = operation == RPSCCH_GET ? kGet : operation == RPSCCH_SET ? kSet : kUpdate;
  if (f == nullptr || (f->ops & need) == 0) return refuse(operation, field);
  unsigned char *at = nullptr;
  if (const int rc = locate(*f, operation, &at); rc != 0) return rc;
  if (operation == RPSCCH_GET) {
    std::memcpy(value, at, width(*f));
    return RPSCCH_OK;
  }
  store(*f, at, value);
  return operation == RPSCCH_UPDATE ? write_column(field) : RPSCCH_OK;
}

}  // extern "C"
