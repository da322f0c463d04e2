// The user commands RECV and EERP: delete, hold, release or move the priority
// of one queued command named by CMDID: RECV a delivery of a received file to
// a local user (table IZ), EERP an end-to-end response waiting to go back to
// a partner (a command of type QS).
//
// Both act only on the caller's own commands unless the caller holds
// privilege A or O: a delivery belongs to its recipient user (IZ.UID), an
// end-to-end response to the users its incoming file was delivered to (the IZ
// rows of the QS row's CNIE).  A command with no such user is left to A and O.
//
// Invariants: every refusal replies (group UTILS) and gives 99; deletions go
// through the command-end request (rpxec), status changes through
// zyncmd_set_cmd_status, one bracket each.
//
// Uses: the user-command state, the command-end requests
// (core/monsvc/cmdendreq), the SQL entry point and the tables IZ, QS and KT.
#include "core/cmd/recveerp.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/cmd/cmddetail.h"
#include "core/cmd/send_int.h"
#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/cmdendreq.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"

namespace {

using zyn::send::keyword;
using zyn::send::reply_msg;

constexpr const char *kWord = "ZYNCMD";
constexpr const char *kStates = "hqapedsficwxy ";

bool same_user(const char *a, const char *b) {
  for (;; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    if (*a == '\0') return true;
  }
}

bool privileged() {
  char priv[2] = "";
  (void)zyncmd_user_priv(priv);  // "U" when the user row cannot be read
  return priv[0] == 'A' || priv[0] == 'O';
}

// Whether the current user received the delivery n.
bool owns_delivery(int32_t n) {
  IZelem iz{};
  return getIZelemByCn(n, &iz) == 0 && same_user(iz.UID, zyncmd_user());
}

// Whether the current user is a recipient of the incoming file that the
// end-to-end response n confirms.
bool owns_response(int32_t n) {
  QSelem qs{};
  if (getQSelemByCn(n, &qs) != 0 || qs.CNIE == 0) return false;
  char uid[21] = "";
  int rc = zyn::sql::exec("DECLARE eerpown CURSOR FOR SELECT uid FROM iz WHERE cnie == ?", zyn::sql::in(qs.CNIE),
                        zyn::sql::out(uid));
  bool own = false;
  while (rc == 0 && !own) {
    own = same_user(uid, zyncmd_user());
    if (!own) rc = zyn::sql::exec("FETCH eerpown", zyn::sql::out(uid));
  }
  (void)zyn::sql::exec("CLOSE eerpown");
  return own;
}

enum class Kind { kRecv, kEerp };

int32_t run(CMDITEMS *items, void *reply_buffer, Kind kind) {
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  const char *cmd = items->cmdname;
  if (zyncmd_started() == 0) {
    const int rc = zyncmd_start(reply);
    if (rc != 0) return rc;
  }
  const char *opt = items->i_npos > 0 ? items->pos[0] : nullptr;
  if (opt == nullptr || opt[0] != '/' || opt[1] == '\0' || std::strchr("DHILR", opt[1]) == nullptr) {
    (void)reply_msg(reply, "SYNTAX_RECV", 0);
    (void)zyncmd_option_detail(reply, cmd, opt);
    return ZYNCMD_REFUSED;
  }
  const char letter = opt[1];
  const char *v = keyword(items->p_keytab, "CMDID");
  if (v == nullptr) {
    (void)reply_msg(reply, "SYNTAX_RECV", 0);
    return ZYNCMD_REFUSED;
  }
  const auto n = static_cast<int32_t>(std::atol(v));
  if (n == 0) return zyn::send::parm_err(reply, cmd, "CMDID", v);
  zyncmd_last_cn = n;
  if (kind == Kind::kEerp) {
    KTelem kt{};
    if (getKTelemByCn(n, &kt) != 0 || std::strcmp(kt.CMDTYPE, "QS") != 0) return zyn::send::parm_err(reply, cmd, "CMDID", v);
  }
  if (!privileged() && !(kind == Kind::kRecv ? owns_delivery(n) : owns_response(n))) {
    (void)reply_msg(reply, "INSUFF_PRIV", 3, cmd, zyncmd_user(), "CMDID");
    return ZYNCMD_REFUSED;
  }

  switch (letter) {
    case 'D': {
      int32_t ie = 0;
      if (kind == Kind::kRecv) {
        IZelem iz{};
        if (getIZelemByCn(n, &iz) == 0) ie = iz.CNIE;
      }
      bool pending = false;
      const int32_t targets[2] = {n, ie};
      for (int i = 0; i < (kind == Kind::kRecv ? 2 : 1); ++i) {
        const int rc = rpxec(targets[i], "d", "U", zyncmd_user());
        if (rc == RPXEC_PENDING) {
          pending = true;
        } else if (rc != 0) {
          (void)zyncmd_msg(reply, ZYNCMD_GROUP, "SYS_ERR", 2, "rpxex", static_cast<int32_t>(rc), 0);
          return ZYNCMD_REFUSED;
        }
      }
      const char *done = kind == Kind::kRecv ? "RECV /DELETE" : "EERP /DELETE";
      if (pending) {
        if (kind == Kind::kRecv)
          (void)zyncmd_msg(reply, ZYNCMD_GROUP, "CMD_ALREADY_ENDED", 1, n, 0);
        else
          (void)zyncmd_msg(reply, ZYNCMD_GROUP, "CMD_EXECUTED", 1, done, 0);
        return RPXEC_PENDING;
      }
      (void)zyncmd_msg(reply, ZYNCMD_GROUP, "CMD_EXECUTED", 1, done, 0);
      return 0;
    }
    case 'H':
    case 'R': {
      if (zyncmd_set_cmd_status(n, letter == 'H' ? "hn" : "qn") == 0) return 0;
      KTelem kt{};
      const char *p = getKTStatusByCn(n, &kt) == 0 && kt.STATUS[0] != '\0' ? std::strchr(kStates, kt.STATUS[0]) : nullptr;
      const int index = p != nullptr ? static_cast<int>(p - kStates) : 99;
      (void)zyncmd_msg(reply, ZYNCMD_GROUP, "CANNOT_PROCESS", 2, cmd, static_cast<int32_t>(index), 0);
      return ZYNCMD_REFUSED;
    }
    default: {  // I and L
      const int rc = zyn::send::change_priority(n, letter);
      if (rc != 0) LPDIAG(kWord, "c", 2, "%s: priority of %d returns %d", cmd, n, rc);
      return rc;
    }
  }
}

}  // namespace

extern "C" {

int32_t RECV(CMDITEMS *items, void *reply) { return run(items, reply, Kind::kRecv); }

int32_t EERP(CMDITEMS *items, void *reply) { return run(items, reply, Kind::kEerp); }

}  // extern "C"
