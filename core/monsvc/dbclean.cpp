// Database cleanup of the monitor.
//
// Ended commands stay in the database until the cleanup removes them with
// every row that belongs to them: the type's own rows (send entry, incoming
// file with its file description and recipient rows, deliveries, responses,
// operator commands, entries ...), then the error record and last the KT row,
// so that an interrupted cleanup meets the command again and removes what is
// left.  The commands of one pass are collected in a hash table keyed by the
// command number first (a command listed twice is deleted once), then the
// table is walked with rpmdcm.
//
// Decisions beyond the plain walk:
//   1. An age that is no number is refused (nothing is deleted), instead of
//      counting as 0 days, which would delete every ended command.
//   2. A send entry or incoming file whose own row is gone would otherwise
//      stay for good: its recipient rows that belong to no other command,
//      its error record and its KT row are removed.  A row that cannot be
//      read for another reason keeps the command for the next cleanup.
//   3. Recipient rows of a forwarding send entry (CNIE set) belong to the
//      incoming file and stay; those of an incoming file that went on into
//      a send job (CNSK set) stay with that job.
// Uses: the monitor log (group MONITOR), the parameter, date and hash-table
// services, the value conversions, the SQL entry point and the table modules.
#include "core/monsvc/dbclean.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpht.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/cmdend_int.h"
#include "core/monsvc/monlog.h"
#include "core/tables/et.h"
#include "core/tables/fkfs.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/lmlt.h"
#include "core/tables/lockorder.h"
#include "core/tables/okecbb.h"
#include "core/tables/qsqe.h"
#include "core/tables/re.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/sl.h"
#include "core/tables/tabfw.h"
#include "core/tables/vd.h"
#include "util/kox_dattim.h"

static_assert(sizeof(RPMDCM_ITEM) == 28, "the work item is 28 bytes");

namespace {

constexpr const char *kWord = "ZYNMON";
constexpr long kBuckets = 20;
constexpr const char *kIeCleanDefault = "00/00/14 00:00:00";

using zyn::monsvc::put;
using zyn::tabfw::not_found;

RPMDCM_ITEM item_of(const KTelem &kt, bool report) {
  RPMDCM_ITEM it{};
  put(it.CMDTYPE, kt.CMDTYPE);
  put(it.STATUS, kt.STATUS);
  put(it.DTDONE, kt.DTDONE);
  it.REPORT = report ? 1 : 0;
  return it;
}

// A hash table of work items for one pass, destroyed at the end of scope.
class Items {
 public:
  Items() { rc_ = lphtct(kBuckets, &table_); }
  ~Items() {
    if (table_ != nullptr) (void)lphtdt(table_);
  }
  Items(const Items &) = delete;
  Items &operator=(const Items &) = delete;
  int rc() const { return rc_; }
  // Adds the item of cn; a second item of the same command is not added.
  void add(int32_t cn, const RPMDCM_ITEM &item) {
    if (table_ == nullptr) return;
    char key[16];
    std::snprintf(key, sizeof key, "%d", cn);
    (void)lphtce(table_, key, &item, sizeof item);  // 2: listed already
  }
  void walk() {
    if (table_ != nullptr) (void)lpht_walk(table_, rpmdcm);  // each deletion reports its own trouble
  }

 private:
  LPHT *table_ = nullptr;
  int rc_ = 0;
};

// The type's own rows after VD and the recipients (SE and IE handled by
// the caller).
void delete_own_rows(const std::string &type, int32_t cn) {
  int rc = 0;
  if (type == "LM") rc = delLMelem(cn);
  else if (type == "QE") rc = delQEelem(cn);
  else if (type == "QS") rc = delQSelem(cn);
  else if (type == "OK") rc = delOKelem(cn);
  else if (type == "SK") rc = delSKelem(cn);
  else if (type == "IZ") rc = delIZelem(cn);
  else if (type == "JS") rc = delJSelem(cn);
  else if (type == "RE") rc = delREelem(cn);
  else if (type == "EC") rc = delECelem(cn);
  else {
    LPDIAG(kWord, "m", 3, "ToBeDone ! DELETE from %s", type.c_str());
    return;
  }
  if (rc != 0 && !not_found(rc)) LPDIAG(kWord, "m", 2, "rpmdcm: delete of %s %d returns %d", type.c_str(), cn, rc);
}

// The send entry or incoming file: its file description, its recipients as
// the table says, its own row.  false when the command must stay (its row
// could not be read for another reason than "none").
bool delete_parent(const std::string &type, int32_t cn) {
  (void)delVDelem(cn);  // a missing description is no trouble
  const bool se = type == "SE";
  int rc = 0;
  int32_t link = 0;  // CNIE of the send entry, CNSK of the incoming file
  if (se) {
    SEelem row{};
    rc = getSEelemByCn(cn, &row);
    link = row.CNIE;
  } else {
    IEelem row{};
    rc = getIEelemByCn(cn, &row);
    link = row.CNSK;
  }
  if (rc != 0 && !not_found(rc)) {
    (void)rpmlog("CLNUP_ERR_CMD", 3, type.c_str(), cn, static_cast<int32_t>(rc), 0);
    return false;
  }
  if (rc != 0) {
    // The row itself is gone: only recipients that no other command owns.
    const int drc = se ? zyn::sql::exec("DELETE FROM ET WHERE CNSE = ? AND CNIE = 0", zyn::sql::in(cn))
                       : zyn::sql::exec("DELETE FROM ET WHERE CNIE = ? AND CNSK = 0 AND CNSE = 0", zyn::sql::in(cn));
    if (drc != 0 && !not_found(drc)) LPDIAG(kWord, "m", 2, "rpmdcm: leftovers of %s %d: %d", type.c_str(), cn, drc);
    return true;
  }
  if (link == 0) (void)(se ? delETelemByCnse(cn) : delETelemByCnie(cn));  // none is no trouble
  (void)(se ? delSEelem(cn) : delIEelem(cn));  // a failure shows in the next cleanup
  return true;
}

// A whole decimal number in -32768..32767 (blanks around it allowed).
bool read_days(const char *text, int16_t *out) {
  if (text == nullptr) return false;
  while (*text == ' ') ++text;
  const char *p = text;
  if (*p == '-' || *p == '+') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  while (*end == ' ') ++end;
  if (*end != '\0' || errno != 0 || v < -32768 || v > 32767) return false;
  *out = static_cast<int16_t>(v);
  return true;
}

}  // namespace

extern "C" {

int rpmdcm(const char *key, void *data, long /*size*/) {
  int32_t cn = 0;
  int crc = key != nullptr && key[0] != '\0' ? rpxcnv(S_TO_CN, &cn, key) : CNV_RANGE;
  if (crc == 0 && data == nullptr) crc = 99;
  if (crc != 0) {
    (void)rpmlog("FUNCTION_FAILED", 3, "rpmdcm", "rpxcnv(S_TO_CN, &(cn), s_cn)", static_cast<int32_t>(crc), 0);
    return 99;
  }
  const auto *item = static_cast<const RPMDCM_ITEM *>(data);
  const std::string type(item->CMDTYPE, strnlen(item->CMDTYPE, sizeof item->CMDTYPE));
  if (item->REPORT != 0) (void)rpmlog("CLNUP_DEL", 4, type.c_str(), cn, item->STATUS, item->DTDONE, 0);
  if (type == "SE" || type == "IE") {
    if (!delete_parent(type, cn)) return 0;
  } else {
    // The command's own rows and its KT row go together: an end run again
    // after a stop finds the whole command or none of it.  The three tables
    // are taken in the global lock order first (core/tables/lockorder.h):
    // KT comes after the command's own table and FK, except for the log
    // rows of LM, which come after it.
    zyn::sql::TxGuard tx;
    if (tab_lock_rank(type.c_str()) >= 0) zyn::tabfw::take_early({type.c_str(), "FK", "KT"});
    delete_own_rows(type, cn);
    (void)delFKelem(cn);  // most commands have no error record
    (void)delKTelem(cn);  // a failure shows in the next cleanup
    if (const int rc = tx.commit(); rc != 0) LPDIAG(kWord, "m", 1, "rpmdcm: commit of %d returns %d", cn, rc);
    return 0;
  }
  (void)delFKelem(cn);  // most commands have no error record
  (void)delKTelem(cn);  // a failure shows in the next cleanup
  return 0;
}

int rpmdbc(const char *days_text) {
  int16_t days = 0;
  if (!read_days(days_text, &days)) {
    (void)rpmlog("INVALID_VALUE_S", 3, "rpmdbc", "days", days_text != nullptr ? days_text : "", 0);
    return 99;
  }
  if (days < 0) {
    // Room for whatever type the row has; KEEPDAYS is a 16-bit number.
    alignas(8) char buf[256] = {};
    int16_t keep = 0;
    const int prc = rpdprm("get", "KEEPDAYS", buf);
    std::memcpy(&keep, buf, sizeof keep);
    if (prc != 0) {
      (void)rpmlog("PARM_UNAVAILABLE", 2, "rpmdbc", "KEEPDAYS", 0);
      return 99;
    }
    days = keep;
  }
  char interval[RPXDT_INTLEN];
  std::snprintf(interval, sizeof interval, "00/00/%hd 00:00:00", days);
  char cutoff[RPXDT_DATELEN] = "";
  int rc = rpxdt(DT_NOW, cutoff);
  if (rc != 0) {
    (void)rpmlog("FUNCTION_FAILED", 3, "rpmdbc", "rpxdt(DT_NOW, dt_del)", static_cast<int32_t>(rc), 0);
    return 99;
  }
  rc = rpxdt(DT_SUB, cutoff, interval);
  if (rc != 0) {
    (void)rpmlog("FUNCTION_FAILED", 3, "rpmdbc", "rpxdt(DT_SUB, dt_del, tint_keep)", static_cast<int32_t>(rc), 0);
    return 99;
  }
  (void)rpmlog("CLNUP_START", 1, cutoff, 0);

  rc = delSLelemListOld(cutoff);
  if (rc != 0 && !not_found(rc)) (void)rpmlog("CLNUP_ERR_SL", 1, static_cast<int32_t>(rc), 0);

  int32_t t = 0;
  (void)tab_date_to_long(cutoff, &t);  // made by the date service: always a date
  KTelem head{};
  rc = getKTDelList(t, &head);
  if (rc != 0) {
    if (!not_found(rc)) LPDIAG(kWord, "m", 1, "rpmdbc: getKTDelList returns %d", rc);
    (void)freeKTlist(&head);
    (void)rpmlog("CLNUP_NONE", 0, 0);
    return 0;
  }
  Items items;
  for (const KTelem *r = &head; r != nullptr; r = r->next) {
    (void)rpmlog("CLNUP_DEL", 4, r->CMDTYPE, r->CN, r->STATUS, r->DTDONE, 0);
    items.add(r->CN, item_of(*r, true));
  }
  (void)freeKTlist(&head);
  items.walk();
  return 0;
}

int rpmdok(void) {
  KTelem head{};
  const int rc = getKTOKList(&head);
  if (rc != 0) {
    (void)freeKTlist(&head);
    return 0;
  }
  Items items;
  for (const KTelem *r = &head; r != nullptr; r = r->next) {
    KTelem ok = *r;
    put(ok.CMDTYPE, "OK");
    items.add(r->CN, item_of(ok, false));
  }
  (void)freeKTlist(&head);
  items.walk();
  (void)delKTOKList();  // what is left of them; none is the usual answer
  return 0;
}

int checkIE(void) {
  int32_t now = 0;
  (void)kox_time(&now);
  char clean[256] = "";
  if (rpdprm("get", "IECLEANTIME", clean) != 0 || clean[0] == '\0') put(clean, kIeCleanDefault);
  int64_t secs = 0;
  if (rpxdt_interval_to_seconds(clean, &secs) != 0) {
    put(clean, kIeCleanDefault);
    (void)rpxdt_interval_to_seconds(clean, &secs);
  }
  KTelem head{};
  const int rc = getKTelemListByCmdtype("IE", &head);
  if (rc != 0) {
    if (!not_found(rc)) LPDIAG(kWord, "m", 1, "checkIE : getKTelemListByCT failed with %d", rc);
    (void)freeKTlist(&head);
    return 0;
  }
  for (const KTelem *r = &head; r != nullptr; r = r->next) {
    if (std::strcmp(r->STATUS, "pn") != 0) continue;
    ETelem et{};
    if (getETelemByCnie(r->CN, &et) != 0) continue;
    if (et.CNIZ != 0 || et.CNSE != 0 || et.CNSK != 0) continue;
    // An empty DTLASTUSED reads as 0, the start of the clock: its time is up.
    // A date that cannot be read keeps the row.
    int32_t last = 0;
    if (tab_date_to_long(r->DTLASTUSED, &last) != 0) continue;
    if (static_cast<int64_t>(static_cast<uint32_t>(last)) + secs > static_cast<int64_t>(static_cast<uint32_t>(now)))
      continue;
    IEelem ie{};
    if (getIEelemByCn(r->CN, &ie) != 0) continue;
    char key[16];
    std::snprintf(key, sizeof key, "%d", r->CN);
    KTelem kt = *r;
    put(kt.CMDTYPE, "IE");
    RPMDCM_ITEM item = item_of(kt, false);
    (void)rpmdcm(key, &item, sizeof item);
    (void)rpmlog("CLNUP_IE", 5, r->CN, ie.SIDSENDER, ie.VDSN, ie.DTAVAIL, clean, 0);
  }
  return freeKTlist(&head);
}

int rpmdsp(const char *text) {
  LPDIAG(kWord, "m", 2, "rpmdsp (parameter '%s'): calling rpdprm (OPSETPRM).", text != nullptr ? text : "");
  return rpdprm("opset", " ", const_cast<char *>(text != nullptr ? text : ""));
}

}  // extern "C"
