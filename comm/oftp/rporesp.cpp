// The responder indications of the OFTP engine.  Connect_IND accepts a call
// and checks who calls (ODETTE id, password in constant time, parallel
// sessions); StartFile_IND checks the offered file (date, destination,
// originator, transit routes, file-name rule; an empty, blank, "." or ".."
// name is no file name) before the receiver decides;
// CloseFile_IND records the received file before it confirms it;
// EndToEnd_IND and ChangeDirect_IND pass the partner's EERP and turn on.
// Invariants:
//   1. A refused login always answers with an ESID and logs the peer's
//      address (on its own, or counted in the listener's line of a burst
//      of failed logins); the password never reaches a trace or a message.
//   2. A file is refused before the receiver sees it unless its originator
//      is the partner itself or the partner's transit routes name it.
//   3. The end of a received file is recorded (IE row, command "qn") before
//      EFPA goes out: a file confirmed to the partner is never lost here.
#include "comm/oftp/rporesp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/line/rpl.h"
#include "comm/line/rplchk.h"
#include "comm/line/rplcrypt.h"
#include "comm/line/rpltlsn.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpodata.h"
#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rpofmt.h"
#include "comm/oftp/rpoinit_int.h"
#include "comm/oftp/rpoinit.h"
#include "comm/session/rpscmd.h"
#include "comm/session/rpstat.h"
#include "core/base/eventlog.h"
#include "core/base/hexdump.h"
#include "core/base/lpdiag.h"
#include "core/base/msgcat.h"
#include "core/base/redolog.h"
#include "core/base/rpxdt.h"
#include "core/base/rpxunq.h"
#include "core/base/stopreq.h"
#include "core/db/txguard.h"
#include "core/tables/btav.h"
#include "core/tables/identity.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/re.h"
#include "core/tables/routing.h"
#include "core/tables/rpodat.h"
#include "core/tables/sk.h"
#include "core/tables/station.h"
#include "core/tables/tabfw.h"
#include "util/kox_dattim.h"

namespace {

namespace act = zyn::oftp::act;
using act::now_text;
using act::number;
using act::send;
using act::trimmed;
using act::yes_letter;

// Receiver function codes.
constexpr int32_t kRprConnect = 10, kRprStartFile = 12, kRprEndFile = 14, kRprChangeDirect = 15, kRprEerp = 16,
                  kRprAbort = 18;

// ESID reasons of the refusals of a call.
constexpr int kEsidUnknownId = 3, kEsidPassword = 4, kEsidInvalid = 6, kEsidResources = 8, kEsidOther = 99;
// SFNA reasons.
constexpr int kSfnaInvalidName = 1, kSfnaInvalidDest = 2, kSfnaInvalidOrigin = 3, kSfnaOther = 99;
// EFNA reason when the received file cannot be recorded.
constexpr int kEfnaOther = 99;
// The pending ESID reason of a forced end.
constexpr int kForcedEnd = 5;

// SSID offsets.
constexpr int kSsidLev = 1, kSsidCode = 2, kSsidCodeLen = 25, kSsidSdeb = 35, kSsidSr = 40, kSsidCmpr = 41,
              kSsidRest = 42, kSsidSpec = 43, kSsidCred = 44, kSsidUser = 52;
// SFID offsets.
constexpr int kSfidDsn = 1, kSfidDate = 36, kSfidTime = 42, kSfidUser = 48, kSfidDest = 56, kSfidOrig = 81,
              kSfidFmt = 106, kSfidLrecl = 107, kSfidFsiz = 112, kSfidRest = 119;
constexpr int kNameLen = 26, kOidLen = 25;
// EFID and EERP offsets.
constexpr int kEfidRcnt = 1, kEfidUcnt = 10;
constexpr int kEerpDsn = 1, kEerpDate = 36, kEerpTime = 42, kEerpDest = 56, kEerpOrig = 81;

struct RespState {
  std::string calling = " ";
  int32_t incoming_cn = 0;
  // The incoming file's texts for messages.
  act::FileTexts texts;
};

RespState &state() {
  static RespState s;
  return s;
}




int32_t receiver(int32_t code, void *record) {
  const RpoReceiver r = rpoGetReceiver();
  return r != nullptr ? r(code, record) : RPO_RC_ERROR;
}



std::string param_text(const char *name) {
  char v[41] = "";
  if (rpodat(RPODAT_PARAM, name, v, nullptr, nullptr) != 0) return std::string();
  return v;
}

// A system parameter that is a 32-bit number, or fallback when it is
// missing.
int32_t param_number(const char *name, int32_t fallback) {
  int32_t v = 0;
  return rpodat(RPODAT_PARAM, name, &v, nullptr, nullptr) == 0 ? v : fallback;
}

// The SID of an ODETTE id; 0 or the lookup's code.
int sid_of(const std::string &oid, char *sid) { return rpodat(RPODAT_SID_OF_OID, oid.c_str(), sid, nullptr, nullptr); }

// A station's local identifier override names this station.
void local_override(char *sid) {
  char local[26] = "";
  if (rpodat(RPODAT_LOCAL_ODID, sid, local, nullptr, nullptr) != 0) return;
  const std::string lid = param_text("LID");
  if (!lid.empty()) std::snprintf(sid, RPO_SID_SIZE, "%s", lid.c_str());
}

int refuse_call(int reason, int result) {
  (void)SendESID(reason);  // the call ends with result whether the ESID went out or not
  return result;
}

// The wait of a failed line connect for a stop request of the transmitter;
// an interrupt (SIGINT, SIGTERM) ends it too.
void wait_for_stop() {
  int otimeout = com_otimeout();
  if (otimeout <= 0) otimeout = RPSCMD_DEFAULT_TIMEOUT;
  for (int i = 0; i < otimeout && rplAborted() == 0; ++i) {
    const int rc = CheckStopRequest(STOPREQ_TRANSMITTER, 1000);
    if (rc != 0) return;
  }
}

// RF flags of the answer SSID; online compression for the session.
void answer_flags(const char *sid, const char *partner_user, SessionConnectParms *rec) {
  RPO_SESSION *s = rpo_session();
  std::memset(rec->c_ssiduser, ' ', RPO_SSIDUSER_SIZE);
  int xsfid = 0, compress = 0;
  if (rpofmtRfFlagsRead(partner_user, 0, &xsfid, &compress) == 0) return;
  int answer_compress = 0;
  if (compress != 0) {
    int16_t comp = 0;
    if (rpodat(RPODAT_FLAGCOMP, sid, &comp, nullptr, nullptr) == 0 && comp == 1) {
      s->compression = 'N';
    } else if (comp == 2) {
      s->compression = 'Y';
      s->online_compression = 1;
      answer_compress = 1;
    }
  }
  int answer_xsfid = 0;
  if (xsfid != 0) {
    char usersep[2] = "";
    if (rpodat_text(RPODAT_USERSEP, sid, usersep, sizeof usersep) != 0) usersep[0] = 'n';
    answer_xsfid = yes_letter(usersep[0]) ? 1 : 0;
  }
  s->xsfid = static_cast<int16_t>(answer_xsfid);
  rpofmtRfFlags(rec->c_ssiduser, 1, answer_xsfid, answer_compress);
}

// Refuses a file: SFNA with reason and retry letter.
int refuse_file(int reason, int16_t retry, const char *why) {
  LPDIAG("ZYNCOM", "o", 3, "StartFile refused: reason %d (%s)", reason, why);
  (void)rpxlog("RECEIVER", "SHOW_CAUSE", 2, reason, why, 0);  // event; SFNA follows
  SessionStartFileParms sf{};
  sf.j_cause = static_cast<int16_t>(reason);
  sf.flg_retry = retry;
  char sfna[RPOFMT_SFNA_LEN];
  if (MakeSFNA(sfna, &sf, rpo_session()->partner_sid) == nullptr) {
    (void)rpxlog("ODETT", "MakeXX_FAILED", 1, "SFNA", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  const int rc = send(sfna, RPOFMT_SFNA_LEN, "StartFile (SFNA)");
  return rc != 0 ? rc : RPO_RC_REFUSED;
}

// The characters a file-name rule allows.
bool allowed(const std::string &rule, unsigned char c) {
  if (rule == "OFTPUNIX") return std::isupper(c) || std::isdigit(c) || c == '-' || c == '.';
  if (rule == "UNIX") return std::isalnum(c) || std::strchr("#+-._", c) != nullptr;
  return std::isupper(c) || std::isdigit(c) || std::strchr(" &()-./", c) != nullptr;  // ODETTE
}

// The file-name rule of the originator: 0 when the name passes.
int check_name(const char *orig, const std::string &name) {
  LPDIAG("ZYNCOM", "o", 5, "get vdsn");
  LPDIAG("ZYNCOM", "o", 5, "sid=%s", orig);
  char rule[10] = "";
  if (int rc = rpodat(RPODAT_VDSNCHAR, orig, rule, nullptr, nullptr); rc != 0) {
    LPDIAG("ZYNCOM", "o", 1, "get vdsn failed rc = %d", rc);
    return 1;
  }
  const std::string r = trimmed(rule, std::strlen(rule));
  LPDIAG("ZYNCOM", "o", 5, "VDSN=%s", r.c_str());
  if (r == "CHECK_RE") return find_re(orig, name.c_str()) == 1 ? 0 : 1;
  if (r != "OFTPUNIX" && r != "UNIX" && r != "ODETTE") return 0;  // "ALL" and others: no check
  if (r == "ODETTE") LPDIAG("ZYNCOM", "o", 5, "check ODETTE >%s<", name.c_str());
  int bad = 0;
  for (unsigned char c : name) {
    if (!allowed(r, c)) {
      LPDIAG("ZYNCOM", "o", 3, "check >%d< invalid char", c);
      ++bad;
    }
  }
  return bad;
}

// The transit routes of the partner: whether it has any, and whether one
// fits the file.
struct Routes {
  bool any = false;
  bool fits = false;
};
Routes routes_for(const char *partner, const std::string &name, const char *orig, const char *dest) {
  Routes r;
  TRelem head{};
  if (getTRelemListByDirNeighb("R", partner, &head) != 0) return r;
  r.any = true;
  for (const TRelem *t = &head; t != nullptr; t = t->next) {
    if (lp_wildcard_match(name.c_str(), t->VDSN) != 0 && std::strcmp(t->SIDORG, orig) == 0 &&
        std::strcmp(t->SIDDEST, dest) == 0)
      r.fits = true;
  }
  (void)zyn::tabfw::free_list(&head);  // always 0
  return r;
}

// The end of the received file, before EFPA: DTRECEIVED and the command
// scheduled for the monitor, together.  0 or the first failure.
int record_received(int32_t cn) {
  if (cn <= 0) return 0;
  IEelem ie{};
  if (int rc = getIEelemByCn(cn, &ie); rc != 0) return rc;
  if (ie.DTRECEIVED[0] != '\0') return 0;  // a re-offer of a file recorded whole: recorded once
  const std::string now = now_text();
  std::snprintf(ie.DTRECEIVED, sizeof ie.DTRECEIVED, "%s", now.c_str());
  zyn::sql::TxGuard tx;
  if (int rc = updIEDtreceived(&ie); rc != 0) return rc;
  KTelem kt{};
  kt.CN = cn;
  std::snprintf(kt.STATUS, sizeof kt.STATUS, "%s", "qn");
  std::snprintf(kt.DTSCHEDULE, sizeof kt.DTSCHEDULE, "%s", now.c_str());
  if (int rc = updKTStatusSch(&kt); rc != 0) return rc;
  if (int rc = tx.commit(); rc != 0) return rc;
  (void)rpredolog_ie_cmd(cn, "", ie.VDSN, ie.SIDSENDER, rpo_session()->partner_sid, "", "", "", 0,
                         ie.DTAVAIL);  // the redo log is advisory
  return 0;
}

// A synchronous EERP: waits until the monitor has made the response.
void wait_for_eerp(int32_t cn, const std::string &mode) {
  const int delay = std::max<int32_t>(param_number("SYNCDL", 1000), 0);
  const int tries = param_number("SYNCTO", 120);
  bool found = false;
  for (int i = 0; i < tries; ++i) {
    QSelem qs{};
    if (getQSelemByCnie(cn, &qs) == 0) {
      found = true;
      KTelem kt{};
      if (mode != "HOLDSYNC" || (getKTelemByCn(qs.CN, &kt) == 0 && kt.STATUS[0] == 'f')) {
        LPDIAG("ZYNCOM", "o", 3, "Syncronisation for IE %d succeeded after %d tries ( delay %d )", cn, i, delay);
        return;
      }
    }
    const int rc = CheckStopRequest(STOPREQ_TRANSMITTER, delay);
    if (rc == STOPREQ_RC_STOP_NOW || rc == STOPREQ_RC_STOP) {
      LPDIAG("ZYNCOM", "o", 1, found ? "Syncronisation stopped 3 for IE %d , zyn going down ( %d )"
                                     : "Syncronisation 1 stopped for IE %d , zyn going down ( %d ) ",
             cn, rc);
      return;
    }
    if (rc != 0) {
      LPDIAG("ZYNCOM", "o", 1, "CheckStopRequest failed with %d", rc);
      (void)kox_sleep(delay >= 1000 ? delay / 1000 : 1);  // a wait that ends early only shortens the pause
    }
  }
  LPDIAG("ZYNCOM", "o", 1, found ? "Syncronisation 4 failed for IE %d ( %d %d ) ( %d) "
                                 : "Syncronisation 2 failed for IE %d ( %d %d ) ( %d) ( %d %d )",
         cn, tries, delay, 0, 0, 0);
}

}  // namespace

extern "C" {

void rporSetCallingAddress(const char *address) { state().calling = address != nullptr && *address ? address : " "; }
const char *rporCallingAddress(void) { return state().calling.c_str(); }
void rporSetIncomingCn(int32_t cn) { state().incoming_cn = cn; }
int32_t rporIncomingCn(void) { return state().incoming_cn; }

int Connect_IND(SessionConnectParms *rec, long handle) {
  if (rec == nullptr) return RPO_RC_ERROR;
  RPO_SESSION *s = rpo_session();
  (void)rpssamReset();  // always 0
  LPDIAG("ZYNCOM", "o", 7, "Connect_IND (event handle 0x%lx) entered.", handle);
  LPDIAG("ZYNCOM", "o", 7, "Connect_IND (): calling rplcon (ev handle 0x%lx) to connect linedriver.", handle);
  const int con = rplcon(s->line_target, RPL_RESPONDER, handle);
  if (con == RPO_RC_STOP) return RPO_RC_STOP;
  if (con == RPL_RC_NO_ADDRESS) return RPO_RC_ERROR;
  if (con != 0) {
    (void)rpoConnectFailed(con, "network");  // logs by the error's band
    LPDIAG("ZYNCOM", "o", 1, "rplcon (recv) failed with %d", con);
    if (s->esid_sent == 0 && s->esid_received == 0) wait_for_stop();
    return RPO_RC_ERROR;
  }
  const char *calling = state().calling.c_str();  // the line's connect has set it
  (void)rpxlog("ODETT", "INCOMING_CALL", 1, calling, 0);  // event
  char ssrm[RPOFMT_SSRM_LEN];
  if (MakeSSRM(ssrm) == nullptr) return RPO_RC_ERROR;
  if (int rc = send(ssrm, RPOFMT_SSRM_LEN, "Connect (SSRM)"); rc != 0) return rc;
  char offer[RPOFMT_SSID_LEN + 1];
  int32_t len = RPOFMT_SSID_LEN;
  if (int rc = ReceiveAndConvert(s->line_target, offer, &len, "Connect (SSID)"); rc != 0) return rc;
  if (offer[0] == 'F' && CheckESID(offer, len, nullptr, nullptr) == 0) return RPO_RC_ESID;
  if (len != RPOFMT_SSID_LEN || offer[0] != 'X' || CheckSSID(offer, len) != 0) {
    (void)rpxlog("ODETT", "INV_PDU", 1, "SSID", 0);  // event; ESID 06 follows
    return refuse_call(kEsidInvalid, RPO_RC_INVALID);
  }

  const std::string code = trimmed(offer + kSsidCode, kSsidCodeLen);
  char sid[RPO_SID_SIZE] = "";
  if (int rc = sid_of(code, sid); rc != 0) {
    // The listener counts failed logins per address: beyond its limit the
    // answer waits and its burst line counts the refusal.
    if (rplLoginFailed() != 0)
      (void)rpxlog("ODETT", "ODTID_UNKNOWN", 3, code.c_str(), rc, calling, 0);  // event; ESID 03 follows
    return refuse_call(kEsidUnknownId, RPO_RC_ERROR);
  }
  std::snprintf(s->partner_sid, sizeof s->partner_sid, "%s", sid);
  RPODATREC op{};
  char lid[41] = "";
  if (rpodat(RPODAT_PARAM, "LID", lid, nullptr, nullptr) != 0 ||
      rpodat(RPODAT_GET, sid, op.ODETTEID, op.PSWFROM, nullptr) != 0) {
    (void)rpxlog("ODETT", "DB_ERROR", 3, "Connect", "SELECT PSWFROM", static_cast<int32_t>(RPO_RC_ERROR), 0);
    return refuse_call(kEsidOther, RPO_RC_ERROR);
  }
  if (rpoPasswordMatches(sid, offer + RPOFMT_SSID_PSWD_OFF, RPOFMT_SSID_PSWD_LEN, op.PSWFROM) == 0) {
    if (rplLoginFailed() != 0) {
      (void)rpxlog("ODETT", "INCOMING_CALL", 1, calling, 0);  // event
      (void)rpxlog("ODETT", "INV_PSW", 2, sid, calling, 0);   // event; ESID 04 follows
    }
    return refuse_call(kEsidPassword, RPO_RC_ERROR);
  }

  const std::string maxp = param_text("CHECKMAXPSESSIONS");
  const bool limit = !maxp.empty() && (maxp[0] == '1' || maxp[0] == 'Y' || maxp[0] == 'J');
  if (limit) {
    AVelem av{};
    std::snprintf(av.SID, sizeof av.SID, "%s", sid);
    av.ZYNID = zynid_get();
    if (insAVelem(&av) != 0) LPDIAG("ZYNCOM", "o", 1, "Connect_IND: the active-session row of %s failed", sid);
  }
  if (rplCheckCallingNumber(sid, calling) == 0) return refuse_call(kEsidOther, RPO_RC_ERROR);
  if (limit && rplcheckcount(sid) == 0) return refuse_call(kEsidResources, RPO_RC_ERROR);
  // Only now does the call count against the channel's sessions (MAX_IN).
  if (rplLoginAdmit(sid) != 0) return refuse_call(kEsidResources, RPO_RC_ERROR);

  (void)rpsSetSid(sid);  // at most 16 characters: it fits
  (void)rpssam();        // a panel record that does not reach the gateway is not sent again
  std::snprintf(rec->sid_neighb, sizeof rec->sid_neighb, "%s", sid);
  rec->flg_restart = offer[kSsidRest] == 'Y' ? 1 : 0;
  std::memcpy(rec->c_ssiduser, offer + kSsidUser, RPO_SSIDUSER_SIZE);
  const char own = act::own_role_of(offer[kSsidSr]);
  rec->c_mode = own;
  if (receiver(kRprConnect, rec) != 0) {
    (void)rpxlog("ODETT", "INCOMING_CALL", 1, sid, 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }

  s->z_allowed = offer[kSsidUser] == 'Z' ? 1 : 0;
  s->online_compression = 0;
  s->xsfid = 0;
  answer_flags(sid, offer + kSsidUser, rec);
  char answer[RPOFMT_SSID_LEN];
  if (MakeSSID(answer, rec, own, offer, 'N') == nullptr) {
    (void)rpxlog("ODETT", "MakeXX_FAILED", 1, "SSID", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  rec->flg_restart = static_cast<int16_t>(answer[kSsidRest]);
  std::memcpy(rec->c_ssiduser, answer + kSsidUser, RPO_SSIDUSER_SIZE);
  rec->j_abort_reason = 0;
  s->level = static_cast<int16_t>(answer[kSsidLev] - '0');
  s->credit = number(answer + kSsidCred, 3);
  s->credit_counter = s->credit;
  s->buffer_size = number(answer + kSsidSdeb, 5);
  s->special_logic = answer[kSsidSpec];
  s->compression = answer[kSsidCmpr];
  s->restart = answer[kSsidRest];
  s->own_role = own;

  const std::string testbreak = std::string("TESTBREAK_") + sid;
  if (const char *pause = std::getenv(testbreak.c_str()); pause != nullptr) {
    rplSetTestBreak(static_cast<int16_t>(std::atoi(pause)));
    LPDIAG("ZYNCOM", "o", 3, "set testbreak %d", std::atoi(pause));
  }
  int16_t crypt = 0;
  if (rpodat(RPODAT_FLAGCRYP, sid, &crypt, nullptr, nullptr) != 0) crypt = 0;
  s->online_encryption = crypt != 0 ? 1 : 0;
  const int32_t mode = s->online_compression != 0 ? 2 : (s->compression == 'Y' ? 1 : 0);
  (void)rpxlog("ODETT", "CONNECT_IND", 4, sid, s->credit, s->buffer_size, mode, 0);  // event
  if (int rc = rpoOnlineEncryption(sid); rc != 0) return rc;
  rplSetOnline(s->online_compression, s->online_encryption);
  rplcryptSetPartner(sid);
  if (rpodBeginSession() != 0) return refuse_call(kEsidResources, RPO_RC_ERROR);
  rpoSetConnected(1);
  return send(answer, RPOFMT_SSID_LEN, "Connect (SSID)");
}

int StartFile_IND(const char *sfid, int32_t len) {
  RPO_SESSION *s = rpo_session();
  if (sfid == nullptr || len < RPOFMT_SFID_LEN) return RPO_RC_ERROR;
  char date[7], time[7];
  std::memcpy(date, sfid + kSfidDate, 6);
  date[6] = '\0';
  std::memcpy(time, sfid + kSfidTime, 6);
  time[6] = '\0';
  if (CheckDate(date) != 0 || CheckTime(time) != 0) return refuse_file(kSfnaOther, 0, "date or time");
  const std::string name = trimmed(sfid + kSfidDsn, kNameLen);
  // An empty or blank name, "." and ".." name no file: refused before any
  // rule or the receiver sees them.
  if (name.empty() || name == "." || name == "..") return refuse_file(kSfnaInvalidName, 0, "no file name");
  const std::string dest_oid = trimmed(sfid + kSfidDest, kOidLen);
  const std::string orig_oid = trimmed(sfid + kSfidOrig, kOidLen);
  char dest[RPO_SID_SIZE] = "", orig[RPO_SID_SIZE] = "";
  if (sid_of(dest_oid, dest) != 0) {
    (void)rpxlog("RECEIVER", "INVALID_DEST", 1, dest_oid.c_str(), 0);  // event; SFNA 02 follows
    return refuse_file(kSfnaInvalidDest, 0, "destination");
  }
  local_override(dest);
  if (sid_of(orig_oid, orig) != 0) {
    (void)rpxlog("RECEIVER", "INVALID_ORIGIN", 1, orig_oid.c_str(), 0);  // event; SFNA 03 follows
    return refuse_file(kSfnaInvalidOrigin, 0, "originator");
  }
  const Routes routes = routes_for(s->partner_sid, name, orig, dest);
  char useuls[9] = "";
  const bool strict = rpodat(RPODAT_USEULS, s->partner_sid, useuls, nullptr, nullptr) == 0 &&
                      std::strcmp(useuls, "STRICT") == 0;
  if ((routes.any || strict) && !routes.fits) return refuse_file(kSfnaInvalidName, 0, "no route");
  if (!routes.any && std::strcmp(orig, s->partner_sid) != 0) {
    // Only a partner with transit routes may pass on files of others.
    (void)rpxlog("RECEIVER", "INVALID_ORIGIN", 1, orig_oid.c_str(), 0);  // event; SFNA 03 follows
    return refuse_file(kSfnaInvalidOrigin, 0, "originator is not the partner");
  }
  const std::string lid = param_text("LID");
  if (lid != dest) {
    STelem st{};
    if (getSTelemBySid(dest, &st) != 0) return refuse_file(kSfnaInvalidDest, 0, "destination without station");
    const char typ = static_cast<char>(std::toupper(static_cast<unsigned char>(st.SIDTYP[0])));
    if (typ != 'V' && typ != 'U') {
      char routing[2] = "";
      if (int rc = rpodat(RPODAT_ROUTING, orig, routing, nullptr, nullptr); rc != 0) {
        LPDIAG("ZYNCOM", "o", 1, "get routing failed rc = %d", rc);
        return refuse_file(kSfnaInvalidDest, 0, "routing");
      }
      if (routing[0] != 'B' && routing[0] != 'I') return refuse_file(kSfnaInvalidDest, 0, "routing");
    }
  }
  if (check_name(orig, name) != 0) return refuse_file(kSfnaInvalidName, 0, "file name");

  SessionStartFileParms sf{};
  std::snprintf(sf.vds, sizeof sf.vds, "%s", name.c_str());
  std::memcpy(sf.odt_avail.date, date, sizeof date);
  std::memcpy(sf.odt_avail.time, time, sizeof time);
  sf.s_recf = sfid[kSfidFmt];
  s->file_format = sf.s_recf;
  int xsfid = 0, compress = 0;
  (void)rpofmtRfFlagsRead(sfid + kSfidUser, 0, &xsfid, &compress);  // no flags: both off
  s->file_online_compression = static_cast<int16_t>(s->online_compression != 0 && compress != 0);
  sf.cnt_lrecl = number(sfid + kSfidLrecl, 5);
  sf.cnt_fsize = number(sfid + kSfidFsiz, 7);
  sf.cnt_restart = act::digits(sfid + kSfidRest, 9);
  std::snprintf(sf.sid_destination, sizeof sf.sid_destination, "%s", dest);
  std::snprintf(sf.sid_originator, sizeof sf.sid_originator, "%s", orig);
  sf.j_cause = 0;
  if (int32_t rc = receiver(kRprStartFile, &sf); rc != 0) {
    std::printf("rpr rturns %d\n", static_cast<int>(rc));
    return RPO_RC_ERROR;
  }
  if (sf.j_cause != 0) return refuse_file(sf.j_cause, sf.flg_retry, "receiver");
  char sfpa[RPOFMT_SFPA_LEN];
  if (MakeSFPA(sfpa, &sf) == nullptr) {
    (void)rpxlog("ODETT", "MakeXX_FAILED", 1, "SFPA", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  if (rpodBeginRecvFile(sf.s_recf, sf.cnt_lrecl) != 0) return refuse_file(kSfnaOther, 0, "record format");
  if (int rc = send(sfpa, RPOFMT_SFPA_LEN, "StartFile (SFPA)"); rc != 0) return rc;
  (void)rpsSetDirection(RPS_DIR_RECEIVE);  // always 0
  if (rpsSetVdsn(sf.vds) != 0) (void)rpsSetVdsn("");  // a name too long shows as empty
  (void)rpsSetCn(0);
  (void)rpsSetBufSize(s->buffer_size);
  (void)rpsSetCredit(static_cast<int16_t>(s->credit));
  (void)rpsSetFileLength(sf.cnt_fsize);
  (void)rpsSetStartTime(kox_time(nullptr));
  (void)rpsSetLastCmd('H');
  (void)rpsSetKind('F');
  (void)rpsSetBytesSent(0);
  (void)rpssam();  // a panel record that does not reach the gateway is not sent again
  s->credit_counter = s->credit;
  RespState &t = state();
  t.texts.set(sf.vds, &sf.odt_avail, orig, dest);
  (void)rpxkontext_set_typ("R");  // a one-letter text always fits
  (void)rpxkontext_set_id(t.incoming_cn);
  char restart[24];
  std::snprintf(restart, sizeof restart, "%lld", static_cast<long long>(sf.cnt_restart));
  const char format[2] = {sf.s_recf, '\0'};
  if (rpxlog("ODETT", "OFTP_RCV", 6, t.incoming_cn, t.texts.file, orig, dest, format, restart, 0) != 0)
    LPDIAG("ZYNCOM", "o", 1, "rpxlog OFTP_RCV 1 failed ( >%d< >%s< >%s< >%s< >%s< >%d<", t.incoming_cn, t.texts.file,
           orig, dest, format, static_cast<int>(sf.cnt_restart));
  return 0;
}

int CloseFile_IND(const char *efid, int32_t len) {
  RPO_SESSION *s = rpo_session();
  if (efid == nullptr || len < RPOFMT_EFID_LEN) return RPO_RC_ERROR;
  RespState &t = state();
  SessionCloseFileParms cf{};
  cf.cnt_recs = number(efid + kEfidRcnt, 9);
  cf.cnt_bytes = act::digits(efid + kEfidUcnt, 12);
  int result = 0;
  if (s->esid_reason == kForcedEnd) return RPO_RC_ESID;
  if (s->esid_reason == 0 && receiver(kRprEndFile, &cf) != 0) result = RPO_RC_ERROR;
  if (s->esid_reason == kForcedEnd) return RPO_RC_ESID;
  if (result == 0 && s->esid_reason == 0 && cf.j_cause == 0) {
    if (record_received(t.incoming_cn) != 0) {
      LPDIAG("ZYNCOM", "o", 1, "CloseFile_IND: the end of IE %d cannot be recorded", t.incoming_cn);
      cf.j_cause = kEfnaOther;
    }
  }
  if (result == 0 && s->esid_reason == 0 && cf.j_cause == 0) {
    char efpa[RPOFMT_EFPA_LEN];
    if (MakeEFPA(efpa, &cf) == nullptr) {
      (void)rpxlog("ODETT", "MakeXX_FAILED", 1, "EFPA", 0);  // event; 99 follows
      result = RPO_RC_ERROR;
    } else if (int rc = send(efpa, RPOFMT_EFPA_LEN, "CloseFile (EFPA)"); rc != 0) {
      LPDIAG("ZYNCOM", "o", 1, "ConvertAndSend failed with %d", rc);
      result = rc;
    }
    (void)rpx_wake_monitor(RPX_WAKE_RELEASE);  // the monitor also finds the command at its next cycle
    (void)rpxkontext_set_typ("R");             // a one-letter text always fits
    (void)rpxkontext_set_id(t.incoming_cn);
    (void)rpxlog("ODETT", "OFTP_RCV_END", 4, t.incoming_cn, t.texts.file, t.texts.originator, t.texts.destination, 0);  // event
    (void)rpxkontext_reset_typ();  // always 0
    char eerp_out[10] = "";
    if (result == 0 && rpodat(RPODAT_EERP_OUT, s->partner_sid, eerp_out, nullptr, nullptr) == 0) {
      const std::string mode = trimmed(eerp_out, std::strlen(eerp_out));
      if (mode == "SYNC" || mode == "HOLDSYNC" || mode == "SYNCIMMED") wait_for_eerp(t.incoming_cn, mode);
    }
  } else if (result == 0) {
    char efna[RPOFMT_EFNA_LEN];
    if (cf.j_cause == 0) cf.j_cause = static_cast<int16_t>(s->esid_reason != 0 ? s->esid_reason : kEfnaOther);
    if (MakeEFNA(efna, &cf, t.incoming_cn) == nullptr) {
      (void)rpxlog("ODETT", "MakeXX_FAILED", 1, "EFNA", 0);  // event; 99 follows
      result = RPO_RC_ERROR;
    } else if (int rc = send(efna, RPOFMT_EFNA_LEN, "CloseFile (EFNA)"); rc != 0) {
      LPDIAG("ZYNCOM", "o", 1, "EFNA ConvertAndSend failed with %d", rc);
      result = rc;
    } else {
      result = RPO_RC_REFUSED;
    }
  }
  (void)rpsSetLastCmd('T');
  (void)rpssam();  // a panel record that does not reach the gateway is not sent again
  return result;
}

int EndToEnd_IND(const char *eerp, int32_t len) {
  if (eerp == nullptr || len < RPOFMT_EERP_LEN) return RPO_RC_ERROR;
  SessionEerpParms ep{};
  const std::string name = trimmed(eerp + kEerpDsn, kNameLen);
  std::snprintf(ep.vds, sizeof ep.vds, "%s", name.c_str());
  std::memcpy(ep.odt_avail.date, eerp + kEerpDate, 6);
  std::memcpy(ep.odt_avail.time, eerp + kEerpTime, 6);
  if (sid_of(trimmed(eerp + kEerpDest, kOidLen), ep.sid_destination) != 0) return RPO_RC_ERROR;
  local_override(ep.sid_destination);
  if (sid_of(trimmed(eerp + kEerpOrig, kOidLen), ep.sid_originator) != 0) return RPO_RC_ERROR;
  char dt[RPXDT_DATELEN] = "";
  SKelem sk{};
  int32_t cnse = 0;
  if (rpxdt(DT_FROM_ODT, dt, reinterpret_cast<const char *>(&ep.odt_avail)) == RPXDT_OK) {
    std::snprintf(sk.SIDDEST, sizeof sk.SIDDEST, "%s", ep.sid_originator);
    std::snprintf(sk.VDSN, sizeof sk.VDSN, "%s", ep.vds);
    std::snprintf(sk.DTAVAIL, sizeof sk.DTAVAIL, "%s", dt);
    sk.CN = 0;
    SKelem row{};
    if (getSKCnBySVD(&sk) == 0 && getSKelemByCn(sk.CN, &row) == 0) {
      cnse = row.CNSE;
      (void)rpredolog_finished(cnse, ep.sid_originator, "(file sent)");  // the redo log is advisory
    }
  }
  (void)rpxkontext_set_typ("R");  // a one-letter text always fits
  (void)rpxkontext_set_id(cnse);
  char when[16];
  std::snprintf(when, sizeof when, "%6s %6s", ep.odt_avail.date, ep.odt_avail.time);
  (void)rpxlog("ODETT", "OFTP_RCVEERP", 4, ep.vds, ep.sid_originator, ep.sid_destination, when, 0);  // event
  if (receiver(kRprEerp, &ep) != 0) return RPO_RC_ERROR;
  char rtr[RPOFMT_RTR_LEN];
  if (MakeRTR(rtr) == nullptr) {
    (void)rpxlog("ODETT", "MakeXX_FAILED", 1, "RTR", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  return send(rtr, RPOFMT_RTR_LEN, "RTR");
}

int ChangeDirect_IND(void) {
  if (rpo_session()->esid_reason != 0) return RPO_RC_ERROR;
  return receiver(kRprChangeDirect, nullptr) == 0 ? 0 : RPO_RC_ERROR;
}

int Abort_IND(int32_t reason) {
  int32_t r = reason;
  (void)receiver(kRprAbort, &r);  // the receiver only takes note
  return 0;
}

int find_re(const char *sid, const char *vdsn) {
  if (sid == nullptr || vdsn == nullptr) return 0;
  LPDIAG("ZYNCOM", "o", 5, "search re sid=%s,vdsn=%s", sid, vdsn);
  REelem head{};
  if (getREelemList(&head) != 0) {
    LPDIAG("ZYNCOM", "o", 5, "find_re no RE's found");
    return 0;
  }
  int found = 0;
  for (const REelem *r = &head; r != nullptr && found == 0; r = r->next) {
    LPDIAG("ZYNCOM", "o", 5, "check re cn=%d,vdsn=%s,sid=%s", r->CN, r->VDSN, r->SIDSENDER);
    if (lp_wildcard_match(sid, r->SIDSENDER) == 0 || lp_wildcard_match(vdsn, r->VDSN) == 0) continue;
    KTelem kt{};
    if (getKTelemByCn(r->CN, &kt) == 0 && std::strcmp(kt.STATUS, "pn") == 0) found = 1;
  }
  (void)zyn::tabfw::free_list(&head);  // always 0
  return found;
}

}  // extern "C"
