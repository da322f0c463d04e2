// User notifications.  rpmcbb turns a catalogue message of group MONITOR
// about a command of a user into a notification row (BB) with a command of
// type BB; the monitor later runs "execBB" for it, and rpmbb hands the text
// to the user-message exit and ends the command.
//
// Invariants:
//   1. The BB row and its KT command are inserted in one transaction
//      bracket: no KT command without its BB row, no BB row without its
//      command.  While notifications are held (a command end), they are
//      inserted later in the bracket of the step that records the end, so
//      an end that runs again after a stop makes each once.
//   2. The stored text is at most 254 bytes, cut at a character boundary of
//      UTF-8 text, and MSGLENBB is the length of the stored text.
//   3. A notification whose exit fails is held ("hn" with the exit's code
//      in ERRORCODE), so it never stays taken.
//
// Uses: the parameter service, the environment service (LANGUAGE), the
// message catalogue, the command field cache, the date service, the SQL
// entry point (numbers, bracket), the user-message exit, the table modules
// BB and KT, the monitor log (peers.h) and the direct end of this folder.
#include "core/monsvc/notify.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/userexit2.h"
#include "core/tables/fieldcache.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/cmdend_int.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/peers.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"

using zyn::monsvc::func_failed;
using zyn::monsvc::new_command;
using zyn::monsvc::put;

namespace {

constexpr const char *kWord = "RPMBB";
constexpr const char *kUser = "user: ";
constexpr size_t kTextMax = 254;

bool g_params_loaded = false;

// Notifications made while they are held: stored by rpmcbb_store_held.
struct Held {
  BBelem bb;
  KTelem kt;
};
bool g_hold = false;
std::vector<Held> g_held;

// The length of text cut to at most max bytes, never inside a UTF-8
// sequence.
size_t cut_length(const char *text, size_t max) {
  size_t n = std::strlen(text);
  if (n <= max) return n;
  n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

bool blank(const char *text) {
  for (; *text != '\0'; ++text)
    if (*text != ' ') return false;
  return true;
}

int build_and_store(int32_t cn_orig, const std::string &uid, const char *name, int nargs, va_list *ap) {
  char language[LPENV_VALUE_SIZE] = "";
  (void)zyn::msg::language(language, "E");  // the fallback is in language
  zyn::msg::Text msg;
  const int mrc = zyn::msg::alloc(&msg, language, "MONITOR", name, nargs, ap);
  if (mrc != 0 || msg == nullptr) {
    LPDIAG(kWord, "b", 1, "rpmcbb: message %s cannot be built (%d)", name, mrc);
    return 99;
  }
  char now[RPXDT_DATELEN] = "";
  int rc = rpxdt(DT_NOW, now);
  if (rc != 0) {
    func_failed("rpmcbb", "rpxdt(DT_NOW, dt_now)", rc);
    return 99;
  }
  int32_t cn = 0;
  if ((rc = rpddcn(&cn)) != 0) {
    func_failed("rpmcbb", "rpddcn(ADDR(cn_new))", rc);
    return 99;
  }
  BBelem bb{};
  bb.CN = cn;
  bb.CNORIGIN = cn_orig;
  put(bb.UID, uid.c_str());
  put(bb.SID, rpdprm_values.LID);
  const size_t len = cut_length(msg->text, kTextMax);
  std::memcpy(bb.MSGTEXTBB, msg->text, len);
  bb.MSGTEXTBB[len] = '\0';
  bb.MSGLENBB = static_cast<int32_t>(len);
  KTelem kt = new_command(cn, "BB", rpdprm_values.BBPRIO, now, "qn");
  if (g_hold) {
    g_held.push_back(Held{bb, kt});
    return 0;
  }

  zyn::sql::TxGuard tx;  // a failed opening shows in the inserts
  if ((rc = insBBelem(&bb)) != 0) {
    LPDIAG(kWord, "b", 1, "BB: insBB failed with %d", rc);
    return zyn::monsvc::end_change(tx, rc, "rpmcbb", "insBBelem(&bbelem)");
  }
  return zyn::monsvc::end_change(tx, insKTelem(&kt), "rpmcbb", "insKTelem(&elem)");
}

}  // namespace

extern "C" {

int rpmcbb(int32_t cn_orig, const char *name, int nargs, ...) {
  if (!g_params_loaded) {
    g_params_loaded = true;
    (void)rpdprm_load();  // a failed load leaves the values as they were
  }
  if (rpdprm_values.BBCREATE == 0) return 0;
  char s_cn[12] = "";
  int rc = rpxcns(s_cn, &cn_orig);
  if (rc != 0) {
    func_failed("rpmcbb", "rpxcns(s_cn_orig, &(cn_orig))", rc);
    return 99;
  }
  char originator[DBC_ORIGINATOR_SIZE] = "";
  if ((rc = rpdcch(DBCGET, s_cn, DBC_ORIGINATOR, originator, sizeof originator)) != 0) {
    func_failed("rpmcbb", "rpdcch(DBCGET, s_cn_orig, \"Originator\", s_originator, 0)", rc);
    return 99;
  }
  std::string uid;
  if (std::strncmp(originator, kUser, std::strlen(kUser)) == 0) {
    uid = originator + std::strlen(kUser);
  } else {
    char kt[3] = "";
    if ((rc = rpdcch(DBCGET, s_cn, "CMDTYPE", kt, sizeof kt)) != 0) {
      func_failed("rpmcbb", "rpdcch(DBCGET, s_cn_orig, \"CMDTYPE\", kt, 0)", rc);
      return 99;
    }
    if (std::strcmp(kt, "IZ") != 0) {
      LPDIAG(kWord, "b", 3, "BB: return");
      return 0;
    }
    char izuid[21] = "";
    if ((rc = rpdcch(DBCGET, s_cn, "UID", izuid, sizeof izuid)) != 0) {
      func_failed("rpmcbb", "rpdcch(DBCGET, s_cn_orig, \"UID\", uid, 0)", rc);
      return 99;
    }
    if (izuid[0] == '\0' || blank(izuid)) return 0;
    uid = izuid;
  }
  va_list ap;
  va_start(ap, nargs);
  rc = build_and_store(cn_orig, uid, name, nargs, &ap);
  va_end(ap);
  return rc;
}

void rpmcbb_hold(int on) {
  g_hold = on != 0;
  g_held.clear();
}

int rpmcbb_store_held(void) {
  zyn::sql::TxGuard tx;  // joins the caller's bracket
  for (Held &h : g_held) {
    int rc = insBBelem(&h.bb);
    if (rc != 0) {
      LPDIAG(kWord, "b", 1, "BB: insBB failed with %d", rc);
      func_failed("rpmcbb", "insBBelem(&bbelem)", rc);
      return 99;
    }
    if ((rc = insKTelem(&h.kt)) != 0) {
      func_failed("rpmcbb", "insKTelem(&elem)", rc);
      return 99;
    }
  }
  g_held.clear();
  if (const int rc = tx.commit(); rc != 0) {
    func_failed("rpmcbb", "sqlSetAutocommOn()", rc);
    return 99;
  }
  return 0;
}

int rpmbb(const char *params) {
  int32_t cn = 0;
  int rc = params != nullptr ? rpxscn(&cn, params) : 99;
  BBelem bb{};
  if (rc == 0) rc = getBBelemByCn(cn, &bb);
  if (rc != 0) {
    func_failed("rpmbb", "getBBelem", rc);
    return 99;
  }
  const long len = bb.MSGLENBB >= 0 && static_cast<size_t>(bb.MSGLENBB) <= std::strlen(bb.MSGTEXTBB)
                       ? bb.MSGLENBB
                       : static_cast<long>(std::strlen(bb.MSGTEXTBB));
  const int urc = zynums(bb.UID, len, bb.MSGTEXTBB);
  if (urc != 0) {
    (void)zyn::mo::peers().log("BB_FAILED", 4, params, bb.UID, bb.SID, static_cast<int32_t>(urc), 0);
    KTelem hold{};
    hold.CN = cn;
    put(hold.STATUS, "hn");
    hold.ERRORCODE = static_cast<int16_t>(urc > 32767 || urc < -32768 ? 99 : urc);
    const int hrc = updKTStatusErr(&hold);
    if (hrc != 0) LPDIAG(kWord, "b", 1, "rpmbb: %d not held (%d)", cn, hrc);
    return 0;
  }
  if ((rc = rpmecp(cn, "e", " ", " ")) != 0) {
    func_failed("rpmbb", "rpmecp(atoi(s_cnbb), \"e\", S_BLANK, S_BLANK)", rc);
    return 99;
  }
  (void)zyn::mo::peers().log("BB_DONE", 3, params, bb.UID, bb.SID, 0);
  return 0;
}

}  // extern "C"
