// Call interface: the end-to-end responses owed for received files (QS rows
// with their commands) and the transfer history (table SS).
//
// Responses are read afresh on every call; releasing and deleting one runs
// the EERP command in the caller's process, so that its owner check and its
// command-end request apply.  The history list (one per process) holds the
// SS rows of its last build in ascending CN, of one user or of all; it is
// replaced whole by a build and paged by number.
//
// Invariants:
//  1. A caller without privilege A or O removes only history entries whose
//     user is himself (18, nothing deleted, otherwise).
//  2. The reply buffer of a response command (1024 bytes) always ends with
//     a NUL at its last byte.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpstr.h"
#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/ss.h"
#include "core/tables/userutil.h"
#include "util/kox_dattim.h"

static_assert(sizeof(ZynCalQsInfo) == 68 && offsetof(ZynCalQsInfo, i_qsid) == 64);
static_assert(sizeof(ZynCalStatisticEntry) == 2668 && offsetof(ZynCalStatisticEntry, delreason) == 653 &&
              offsetof(ZynCalStatisticEntry, errorcode) == 2664);

namespace {

constexpr const char *kWord = "ZYNCAL";
constexpr int kNoResponse = 90;  // no QS row answers the request
constexpr int16_t kReplyCapacity = 1024;
constexpr size_t kUidMax = 20;

using zyn::cal::put;

// The response rows, freed on every way out.
struct QsRows {
  QSelem head{};
  int rc = 0;
  QsRows() { rc = getQSelemList(&head); }
  ~QsRows() {
    if (rc == 0) (void)freeQSlist(&head);  // nothing to report: the rows were read
  }
  QsRows(const QsRows &) = delete;
  QsRows &operator=(const QsRows &) = delete;
};

bool same_user(const char *a, const char *b) {
  for (;; ++a, ++b) {
    const auto la = static_cast<unsigned char>(*a >= 'A' && *a <= 'Z' ? *a - 'A' + 'a' : *a);
    const auto lb = static_cast<unsigned char>(*b >= 'A' && *b <= 'Z' ? *b - 'A' + 'a' : *b);
    if (la != lb) return false;
    if (*a == '\0') return true;
  }
}

// Runs "eerp/<option> cmdid=<cn>" and copies its reply into reply (1024
// bytes).
int response_command(const char *option, int32_t cn, char *reply) {
  if (reply == nullptr) return ZYNCAL_PARAMETER_CHECK;
  char text[64];
  std::snprintf(text, sizeof text, "eerp/%s cmdid=%ld", option, static_cast<long>(cn));
  std::unique_ptr<char[]> buf(new (std::nothrow) char[sizeof(LPMSGTEXT) + kReplyCapacity + 1]());
  if (buf == nullptr) {
    LPDIAG(kWord, "c", 1, "%s: no memory for the reply", text);
    return ZYNCAL_INTERNAL_ERROR;
  }
  auto *rec = reinterpret_cast<LPMSGTEXT *>(buf.get());
  rec->capacity = kReplyCapacity;
  const int rc = zyncmd(text, rec);
  size_t n = rec->length > 0 ? static_cast<size_t>(rec->length) + 1 : 1;
  if (n > static_cast<size_t>(kReplyCapacity)) n = kReplyCapacity;
  std::memcpy(reply, rec->text, n);
  reply[kReplyCapacity - 1] = '\0';
  LPDIAG(kWord, "c", rc != 0 ? 1 : 15, "%s returns %d", text, rc);
  return rc;
}

// ---- the history list ----------------------------------------------------------

bool g_have_ss = false;
std::vector<ZynCalStatisticEntry> g_ss;

int build_history(const char *uid) {
  g_ss.clear();
  g_have_ss = true;
  ZynCalStatisticEntry e{};
  int32_t created = 0, ended = 0;
  char bytes[16] = "", delreason[246] = "";
  auto out = [&] {
    return zyn::sql::out(e.cn, e.cnsk, e.uid, e.direction, e.label, e.vdsn, e.dsn, e.siddest, e.sidorig, created,
                         ended, bytes, e.zynsize, e.sendatt, e.format, e.status, delreason, e.action, e.errorcode);
  };
  auto take = [&] {
    (void)long2dattim(created, e.dtcreat);  // a stored value always converts
    (void)long2dattim(ended, e.dtend);
    const long long n = std::strtoll(bytes, nullptr, 10);
    e.bytes = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
    put(e.delreason, delreason);
    g_ss.push_back(e);
    e = ZynCalStatisticEntry{};
    created = ended = 0;
    bytes[0] = delreason[0] = '\0';
  };
  int rc = uid != nullptr
               ? zyn::sql::exec({"DECLARE ss CURSOR FOR SELECT cn, cnsk, uid, direction, label, vdsn, dsn, siddest, "
                                 "sidorig, dtcreat, dtend, bytes, zynsize, sendatt, format, status, delreason, action, "
                                 "errorcode FROM ss WHERE uid == ? ORDER BY CN"},
                                zyn::sql::in(uid), out())
               : zyn::sql::exec({"DECLARE ss CURSOR FOR SELECT cn, cnsk, uid, direction, label, vdsn, dsn, siddest, "
                                 "sidorig, dtcreat, dtend, bytes, zynsize, sendatt, format, status, delreason, action, "
                                 "errorcode FROM ss ORDER BY CN"},
                                zyn::sql::in(), out());
  while (rc == 0) {
    take();
    rc = zyn::sql::exec({"FETCH ss"}, out());
  }
  (void)zyn::sql::exec({"CLOSE ss"});  // read-only cursor
  if (rc != RPDSQL_NO_ROW) {
    LPDIAG(kWord, "c", 1, "zynGetNextSS: SS read returns %d", rc);
    return calsnd(rc, "ss");
  }
  return g_ss.empty() ? ZYNCAL_END_FETCH : 0;
}

}  // namespace

extern "C" {

int zynGetQsInfo(int32_t cn_ie, ZynCalQsInfo *info) {
  if (info == nullptr) return ZYNCAL_PARAMETER_CHECK;
  LPDIAG(kWord, "c", 15, "zynGetQsInfo(): Entered function (cn_ie=%d).", cn_ie);
  int rc = 0;
  {
    QsRows rows;
    LPDIAG(kWord, "c", 15, "zynGetQsInfo(): called getQSelemList: rc=%d", rows.rc);
    rc = rows.rc;
    if (rc == 0) {
      const QSelem *q = &rows.head;
      while (q != nullptr && q->CNIE != cn_ie) q = q->next;
      if (q == nullptr) {
        rc = kNoResponse;
      } else {
        put(info->s_status, "dd");
        info->i_qsid = q->CN;
        KTelem kt{};
        rc = getKTelemByCn(q->CN, &kt);
        if (rc == 0) {
          put(info->s_status, kt.STATUS);
          put(info->dt_created, kt.DTCREATED);
          put(info->dt_schedule, kt.DTSCHEDULE);
          put(info->dt_done, kt.DTDONE);
        }
      }
    }
  }
  if (rc != 0) {
    LPDIAG(kWord, "c", 15, "zynGetQsInfo(): will call getSSelemByCnSk with cn=%d", cn_ie);
    SSelem ss{};
    rc = getSSelemByCnSk(cn_ie, &ss);
    LPDIAG(kWord, "c", 15, "zynGetQsInfo(): getSSelemByCnSk returned %d", rc);
    if (rc == 0) {
      info->i_qsid = ss.CN;
      put(info->s_status, ss.STATUS);
      put(info->dt_created, ss.DTCREAT);
      put(info->dt_done, ss.DTEND);
    }
  }
  LPDIAG(kWord, "c", 15, "zynGetQsInfo(): Leave function.");
  return rc;
}

int zynGetNextQsInfo(int32_t prev_qs, ZynCalQsInfo *info) {
  if (info == nullptr) return ZYNCAL_PARAMETER_CHECK;
  LPDIAG(kWord, "c", 15, "zynGetNextQs(): Entered function (prev_cn_qs=%d).", prev_qs);
  QsRows rows;
  LPDIAG(kWord, "c", 15, "zynGetNextQs(): called getQSelemList: rc=%d", rows.rc);
  int rc = kNoResponse;
  if (rows.rc == 0) {
    const QSelem *q = &rows.head;
    while (q != nullptr && q->CN <= prev_qs) q = q->next;
    if (q != nullptr) {
      put(info->s_status, "dd");
      info->i_qsid = q->CN;
      KTelem kt{};
      if (getKTelemByCn(q->CN, &kt) == 0) put(info->s_status, kt.STATUS);
      rc = 0;
    }
  }
  LPDIAG(kWord, "c", 15, "zynGetNextQs(): Leave function.");
  return rc;
}

int zynQsRelease(int32_t cn, char *reply) { return response_command("r", cn, reply); }

int zynQsDelete(int32_t cn, char *reply) { return response_command("d", cn, reply); }

int zynGetNextSS(int32_t cn, const char *uid, ZynCalStatisticEntry *entry) {
  if (entry == nullptr || (uid != nullptr && std::strlen(uid) > kUidMax)) return ZYNCAL_PARAMETER_CHECK;
  if (cn == 0 || !g_have_ss) {
    int rc = 0;
    try {
      rc = build_history(uid);
    } catch (const std::bad_alloc &) {
      (void)zyn::sql::exec({"CLOSE ss"});  // the cursor may be open
      LPDIAG(kWord, "c", 1, "zynGetNextSS: no memory for the history list");
      rc = ZYNCAL_INTERNAL_ERROR;
    }
    if (rc != 0) return rc;
  }
  if (!g_have_ss) return ZYNCAL_INTERNAL_ERROR;
  for (const ZynCalStatisticEntry &e : g_ss) {
    if (e.cn > cn) {
      *entry = e;
      return 0;
    }
  }
  return ZYNCAL_END_FETCH;
}

int zynRemoveSsEntry(int32_t cn) {
  if (cal_privileged("zynRemoveSsEntry") == 0) {
    SSelem ss{};
    const int rc = getSSelemByCn(cn, &ss);
    if (rc != 0 && rc != RPDSQL_NO_ROW) return rc;
    char *user = nullptr;
    (void)lp_nt_user(&user);  // always 0
    // A missing row is left to the delete, which reports it.
    if (rc == 0 && (rpxpriv("U") != 1 || user == nullptr || !same_user(ss.UID, user))) {
      LPDIAG(kWord, "p", 1, "zynRemoveSsEntry: entry %d belongs to another user", cn);
      return ZYNCAL_NOT_PRIVILEGED;
    }
  }
  const int rc = delSSelem(cn);
  LPDIAG(kWord, "c", rc != 0 ? 1 : 15, "zynRemoveSsEntry: delSSelem(%d) returns %d", cn, rc);
  return rc;
}

}  // extern "C"
