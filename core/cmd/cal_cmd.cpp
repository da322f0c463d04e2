// Call interface: command texts through the user-command entry, command
// states, station-id and ODETTE-id look-ups.
//
// zyncal runs one command text in the caller's process through zyncmd with a
// reply record of its own (allocated on the first call, text capacity 200).
// The caller's buffers are only read or written within their sizes: the
// command text is copied up to the given length (the caller's buffer is not
// written), and the reply is cut to the caller's capacity with its NUL inside
// it; the capacity then tells the reply's full length.  A password given in
// a command text never reaches the trace.
//
// Uses: the user-command entry, the date service, the SQL entry point, the
// table modules KT and OP.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/cmdlang.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/rpxdt.h"
#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/tables/kt.h"
#include "core/tables/station.h"

namespace {

constexpr const char *kWord = "ZYNCAL";
constexpr int kReplyRecordSize = 380;
constexpr int16_t kReplyCapacity = 200;

LPMSGTEXT *g_reply = nullptr;

// dt replaces cur when the date service orders it after cur.
bool later(const char *dt, const char *cur) {
  short r = 0;
  return rpxdt(DT_COMPARE, &r, dt, cur) == 0 && r > 0;
}

template <size_t N>
void set_date(char (&dst)[N], const char *src) {
  const size_t n = strnlen(src, N - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// A new text of size bytes holding at most size - 1 characters of src.
char *new_text(const char *src, size_t size) {
  char *out = static_cast<char *>(std::calloc(1, size));
  if (out != nullptr) std::memcpy(out, src, strnlen(src, size - 1));
  return out;
}

}  // namespace

extern "C" {

int zyncal(const char *text, int32_t *length, char *msgclass, char *reply, int32_t *capacity, int32_t *cn) {
  if (text == nullptr || length == nullptr || *length < 0 || msgclass == nullptr || reply == nullptr ||
      capacity == nullptr || cn == nullptr)
    return ZYNCAL_PARAMETER_CHECK;
  if (g_reply == nullptr) {
    g_reply = static_cast<LPMSGTEXT *>(std::calloc(1, kReplyRecordSize));
    if (g_reply == nullptr) {
      LPDIAG(kWord, "c", 1, "zyncal : MALLOC1 ( %d ) failed ", kReplyRecordSize);
      return ZYNCAL_INTERNAL_ERROR;
    }
    g_reply->capacity = kReplyCapacity;
  }
  const std::string command(text, strnlen(text, static_cast<size_t>(*length)));
  *msgclass = '?';
  if (*capacity >= 2) {
    reply[0] = '?';
    reply[1] = '\0';
  } else if (*capacity == 1) {
    reply[0] = '\0';
  }

  const int rc = zyncmd(command.c_str(), g_reply);
  const std::string shown = rpxci_masked(command.c_str());
  LPDIAG(kWord, "c", rc != 0 ? 1 : 7, "zyncal zyncmd %s returns %d", shown.c_str(), rc);

  *msgclass = g_reply->msgclass[0];
  const int32_t full = g_reply->length > 0 ? g_reply->length : 0;
  if (*capacity > 0) {
    size_t n = static_cast<size_t>(full);
    if (n > static_cast<size_t>(g_reply->capacity)) n = static_cast<size_t>(g_reply->capacity);
    n = strnlen(g_reply->text, n);
    if (n > static_cast<size_t>(*capacity) - 1) n = static_cast<size_t>(*capacity) - 1;
    std::memcpy(reply, g_reply->text, n);
    reply[n] = '\0';
  }
  *capacity = full;
  *cn = zyncmd_last_cn;
  LPDIAG(kWord, "c", 7, "zyncal return 2 %d", rc);
  return rc;
}

int cal_run_logged(const char *text, char *reply, int32_t capacity) {
  int32_t len = static_cast<int32_t>(std::strlen(text)) + 1;
  int32_t cap = capacity;
  int32_t out_cn = 0;
  char cls = 0;
  const int rc = zyncal(text, &len, &cls, reply, &cap, &out_cn);
  if (rc == 0) (void)rpxlog_client("UTILS", "CMD_EXECUTED", 1, text);  // a report of what was done
  return rc;
}

int zynlistcmd(int32_t cn, ZYNCMD *cmd) {
  if (cmd == nullptr) return ZYNCAL_PARAMETER_CHECK;
  char status[3] = "";
  int16_t errorcode = 0;
  int rc = zyn::sql::exec({"DECLARE GETCMD CURSOR FOR ", "SELECT STATUS, ERRORCODE", "FROM KT", "WHERE CN = ?"},
                        zyn::sql::in(cn), zyn::sql::out(status, errorcode));
  (void)zyn::sql::exec("CLOSE GETCMD");  // the one row is read
  if (rc == RPDSQL_NO_ROW) return ZYNCAL_END_FETCH;
  if (rc != 0) return rc;
  cmd->status = status[0];
  cmd->errorcode = errorcode;
  return 0;
}

int zynlistcmd2(int32_t cn, ZYNCMD2 *cmd) {
  if (cmd == nullptr) return ZYNCAL_PARAMETER_CHECK;
  KTelem kt{};
  const int rc = getKTelemByCn(cn, &kt);
  if (rc != 0) return rc;
  char now[RPXDT_DATELEN] = "";
  (void)rpxdt(DT_NOW, now);  // an empty now lets no schedule count

  char last[RPXDT_DATELEN];
  set_date(last, kt.DTCREATED);
  for (const char *dt : {kt.DTDONE, kt.DTHOLD, kt.DTFREE})
    if (later(dt, last)) set_date(last, dt);
  if (later(kt.DTSCHEDULE, last) && later(now, kt.DTSCHEDULE)) set_date(last, kt.DTSCHEDULE);
  LPDIAG(kWord, "c", 7, "kt_elem.dtlastused=%s, tmp_dt_lastchange=%s", kt.DTLASTUSED, last);
  short r = 0;
  (void)rpxdt(DT_COMPARE, &r, kt.DTLASTUSED, last);  // two date texts always compare
  LPDIAG(kWord, "c", 7, "tmp_dt_lastchange=%s, compare_result=%d", last, r);
  if (r > 0) set_date(last, kt.DTLASTUSED);

  cmd->status = kt.STATUS[0];
  std::memset(cmd->dt_lastchange, 0, sizeof cmd->dt_lastchange);
  std::memcpy(cmd->dt_lastchange, last, std::strlen(last));
  cmd->errorcode = kt.ERRORCODE;
  return 0;
}

char *zyngetodid(const char *sid) {
  if (sid == nullptr) return nullptr;
  OPelem op{};
  if (getOPelemBySid(sid, &op) != 0) return nullptr;
  return new_text(op.ODETTEID, 27);  // null without memory: the caller sees "none"
}

char *zyngetsid(const char *odid) {
  if (odid == nullptr) return nullptr;
  OPelem head{};
  const int rc = getOPelemByOid(odid, &head);
  for (OPelem *r = head.next; r != nullptr;) {  // further rows of the same id are not used
    OPelem *n = r->next;
    std::free(r);
    r = n;
  }
  if (rc != 0) return nullptr;
  return new_text(head.SID, 17);
}

}  // extern "C"
