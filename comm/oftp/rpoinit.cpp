// The initiator actions of the OFTP engine.  Each action builds its command
// with the builders of rpofmt, sends it through ConvertAndSend, reads the
// answer through ReceiveAndConvert, fills the caller's request record and
// logs the events of group ODETT.  The session values negotiated in the SSID
// exchange go into rpo_session, where the data path and the responder read
// them.
// Invariants:
//   1. Every answer is checked for its exact length and fields before one of
//      its values is taken.
//   2. A refused login always answers with an ESID before 99 is returned,
//      and the passwords never reach a trace or a message.
//   3. A file is counted as accepted or ended only on a valid SFPA or EFPA;
//      an ESID in their place ends the session without confirming the file.
#include "comm/oftp/rpoinit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/line/rpl.h"
#include "comm/line/rplcrypt.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpodata.h"
#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rpofmt.h"
#include "comm/oftp/rpoinit_int.h"
#include "comm/session/rpstat.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/redolog.h"
#include "core/base/rpxdt.h"
#include "core/cmd/zyncal.h"
#include "core/tables/qsqe.h"
#include "core/tables/rpodat.h"
#include "util/kox_dattim.h"

namespace {

namespace act = zyn::oftp::act;
using act::now_text;
using act::number;
using act::send;
using act::trimmed;
using act::yes_letter;

// Offsets and widths of the SSID fields read here.
constexpr int kSsidLev = 1;
constexpr int kSsidCode = 2, kSsidCodeLen = 25;
constexpr int kSsidSdeb = 35;
constexpr int kSsidSr = 40, kSsidCmpr = 41, kSsidRest = 42, kSsidSpec = 43;
constexpr int kSsidCred = 44;
constexpr int kSsidUser = 52;
constexpr int kSfidUser = 48;
constexpr int kSfpaCount = 1;

// ESID reasons of the refusals of an answer SSID.
constexpr int kEsidProtocol = 2, kEsidUnknownId = 3, kEsidPassword = 4, kEsidInvalid = 6, kEsidResources = 8,
              kEsidNoPartner = 99;
// Online encryption needs this much buffer, and takes this much of it.
constexpr int32_t kCryptMinBuffer = 478, kCryptOverhead = 350;

struct InitState {
  RpoReceiver receiver = nullptr;
  bool check_only = false;
  // The texts of the current file's messages.
  act::FileTexts texts;
};

InitState &state() {
  static InitState s;
  return s;
}







int32_t now_seconds() { return kox_time(nullptr); }

void statistics_of_file(const char *vds, int32_t fsize, char direction_bits) {
  RPO_SESSION *s = rpo_session();
  (void)rpsSetDirection(direction_bits);         // always 0
  if (rpsSetVdsn(vds) != 0) (void)rpsSetVdsn("");  // a name too long shows as empty
  (void)rpsSetBufSize(s->buffer_size);
  (void)rpsSetCredit(static_cast<int16_t>(s->credit_counter));
  (void)rpsSetFileLength(fsize);
  (void)rpsSetBytesSent(0);
  (void)rpsSetStartTime(now_seconds());
  (void)rpsSetLastCmd('H');
  (void)rpsSetKind('F');
  (void)rpssam();  // a panel record that does not reach the gateway is not sent again
}

// The keys of online encryption: both halves valid now.
bool keys_valid(const char *sid) {
  const std::string now = now_text();
  KeyEntry pub{}, priv{};
  return GetKeyEntryBySid(sid, now.c_str(), 1, &pub) == 0 && GetKeyEntryBySid(sid, now.c_str(), 0, &priv) == 0;
}

int refuse_login(int reason) {
  (void)SendESID(reason);  // the session ends with 99 whether the ESID went out or not
  return RPO_RC_ERROR;
}

// Checks and takes over the answer SSID (61 bytes in buf).
int take_answer(SessionConnectParms *rec, char *buf) {
  RPO_SESSION *s = rpo_session();
  const char *sid = s->partner_sid;
  s->level = static_cast<int16_t>(buf[kSsidLev] - '0');
  s->credit = number(buf + kSsidCred, 3);
  s->credit_counter = s->credit;
  s->buffer_size = number(buf + kSsidSdeb, 5);
  s->special_logic = buf[kSsidSpec];
  s->compression = buf[kSsidCmpr];
  s->restart = buf[kSsidRest];
  s->own_role = act::own_role_of(buf[kSsidSr]);
  rec->c_mode = s->own_role;
  rec->flg_restart = static_cast<int16_t>(s->restart);
  rec->j_abort_reason = 0;
  s->file_format = 'T';
  std::memcpy(rec->c_ssiduser, buf + kSsidUser, RPO_SSIDUSER_SIZE);
  s->z_allowed = buf[kSsidUser] == 'Z' ? 1 : 0;
  int xsfid = 0, compress = 0;
  (void)rpofmtRfFlagsRead(buf + kSsidUser, 1, &xsfid, &compress);  // no flags: both off
  s->online_compression = static_cast<int16_t>(s->online_compression != 0 && compress != 0);
  s->xsfid = static_cast<int16_t>(s->xsfid != 0 && xsfid != 0);

  RPODATREC op{};
  if (rpodat(RPODAT_GET, sid, op.ODETTEID, op.PSWFROM, nullptr) != 0) return refuse_login(kEsidNoPartner);
  const std::string code = trimmed(buf + kSsidCode, kSsidCodeLen);
  if (code != trimmed(op.ODETTEID, sizeof op.ODETTEID)) {
    (void)rpxlog("ODETT", "INV_OID", 3, sid, code.c_str(), op.ODETTEID, 0);  // event; ESID 03 follows
    return refuse_login(kEsidUnknownId);
  }
  if (rpoPasswordMatches(sid, buf + RPOFMT_SSID_PSWD_OFF, RPOFMT_SSID_PSWD_LEN, op.PSWFROM) == 0) {
    (void)rpxlog("ODETT", "INV_PSW", 2, sid, rplTcpParms()->INADDR, 0);  // event; ESID 04 follows
    return refuse_login(kEsidPassword);
  }
  return 0;
}

}  // namespace

extern "C" {

void rpoSetReceiver(RpoReceiver receiver) {
  state().receiver = receiver;
  rpodSetReceiver(receiver);
}

RpoReceiver rpoGetReceiver(void) { return state().receiver; }

void rpoSetCheckOnly(int16_t check_only) { state().check_only = check_only != 0; }

int rpoPasswordMatches(const char *sid, const char *received, int32_t len, const char *configured) {
  if (received == nullptr || configured == nullptr || len < 0) return 0;
  // Both sides padded with blanks to the whole field, every byte compared.
  char want[RPOFMT_SSID_PSWD_LEN];
  char got[RPOFMT_SSID_PSWD_LEN];
  std::memset(want, ' ', sizeof want);
  std::memset(got, ' ', sizeof got);
  const size_t clen = strnlen(configured, sizeof want + 1);
  if (clen > sizeof want) return 0;
  std::memcpy(want, configured, clen);
  const size_t rlen = strnlen(received, static_cast<size_t>(len) < sizeof got ? static_cast<size_t>(len) : sizeof got);
  std::memcpy(got, received, rlen);
  unsigned diff = 0;
  bool blank = true;
  for (size_t i = 0; i < sizeof want; ++i) {
    diff |= static_cast<unsigned char>(want[i] ^ got[i]);
    blank = blank && want[i] == ' ';
  }
  if (diff != 0) return 0;
  if (!blank) return 1;
  char allowed[30] = "";
  const char *name = "BLANKPSW";
  if (sid == nullptr || rpodat(RPODAT_EXTPARM, sid, const_cast<char *>(name), allowed, nullptr) != 0) return 0;
  return std::strcmp(allowed, "YES") == 0 ? 1 : 0;
}

void rpoFileText(char *out, int32_t size, const char *vds, const OdtAvail *odt) {
  if (out == nullptr || size < 1) return;
  char when[16];
  std::snprintf(when, sizeof when, "%6s %6s", odt != nullptr ? odt->date : "", odt != nullptr ? odt->time : "");
  std::snprintf(out, static_cast<size_t>(size), "%s(%s)", vds != nullptr ? vds : "", when);
}

int rpoOnlineEncryption(const char *sid) {
  RPO_SESSION *s = rpo_session();
  if (s->online_encryption == 0) return 0;
  if (s->buffer_size < kCryptMinBuffer) {
    (void)rpxlog("ODETT", "INV_OEXBUF", 1, sid, 0);  // event; ESID 08 follows
    return refuse_login(kEsidResources);
  }
  if (!keys_valid(sid)) {
    (void)rpxlog("ODETT", "INV_KEY", 1, sid, 0);  // event; ESID 08 follows
    return refuse_login(kEsidResources);
  }
  s->buffer_size -= kCryptOverhead;
  (void)rpxlog("ODETT", "ONLINE_ENCRYPTION", 2, sid, s->buffer_size, 0);  // event
  return 0;
}

int rpoCONNECT(SessionConnectParms *rec) {
  if (rec == nullptr) return RPO_RC_ERROR;
  RPO_SESSION *s = rpo_session();
  LPDIAG("ZYNCOM", "o", 7, "rpoCONNECT () entered.");
  std::snprintf(s->line_target, sizeof s->line_target, "%s", rec->sid_neighb);
  std::snprintf(s->partner_sid, sizeof s->partner_sid, "%s", rec->sid_neighb);
  const char *sid = s->partner_sid;
  (void)rpssamReset();  // always 0
  LPDIAG("ZYNCOM", "o", 7, "rpoCONNECT (): connect linedriver, calling rplcon ().");
  const int con = rplcon(s->line_target, RPL_INITIATOR, 0);
  if (con != 0) {
    (void)rpoConnectFailed(con, sid);  // logs by the error's band
    return RPO_RC_ERROR;
  }
  (void)rpsSetSid(sid);  // at most 16 characters: it fits
  (void)rpssam();        // a panel record that does not reach the gateway is not sent again

  char ssrm[RPOFMT_SSRM_LEN];
  int32_t len = sizeof ssrm;
  if (int rc = ReceiveAndConvert(s->line_target, ssrm, &len, "CONNECT"); rc != 0) return rc;
  if (CheckSSRM(ssrm, len) != 0) return RPO_RC_ERROR;
  s->ssrm_received = 1;
  if (state().check_only) {
    s->esid_reason = 0;
    return 0;
  }

  int16_t crypt = 0;
  if (rpodat(RPODAT_FLAGCRYP, sid, &crypt, nullptr, nullptr) != 0) crypt = 0;
  s->online_encryption = crypt != 0 ? 1 : 0;
  char cmpr = 'Y';
  int16_t comp = 0;
  s->online_compression = 0;
  if (int rc = rpodat(RPODAT_FLAGCOMP, sid, &comp, nullptr, nullptr); rc != 0) {
    LPDIAG("ZYNCOM", "o", 3, "rpodat (get FLAGCOMP) for %s failed with %d.", sid, rc);
  } else if (comp == 1) {
    cmpr = 'N';
  } else if (comp == 2) {
    s->online_compression = 1;
  }
  char usersep[2] = "";
  s->xsfid = rpodat_text(RPODAT_USERSEP, sid, usersep, sizeof usersep) == 0 && yes_letter(usersep[0]) ? 1 : 0;
  rpofmtRfFlags(rec->c_ssiduser, 0, s->xsfid, s->online_compression);

  char ssid[RPOFMT_SSID_LEN];
  if (MakeSSID(ssid, rec, rec->c_mode, nullptr, cmpr) == nullptr) {
    (void)rpxlog("ODETT", "MakeXX_FAILED", 1, "SSID", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  if (int rc = send(ssid, RPOFMT_SSID_LEN, "CONNECT"); rc != 0) return rc;

  char answer[RPOFMT_SSID_LEN + 1];
  std::memset(answer, ' ', sizeof answer);
  len = RPOFMT_SSID_LEN;
  if (int rc = ReceiveAndConvert(s->line_target, answer, &len, "CONNECT: SSID"); rc != 0) return rc;
  if (len != RPOFMT_SSID_LEN) {
    (void)rpxlog("ODETT", "INV_PDU", 1, "SSID", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  if (CheckSSID(answer, len) != 0) {
    rec->j_abort_reason = 1;
    return refuse_login(kEsidInvalid);
  }
  if (int rc = take_answer(rec, answer); rc != 0) return rc;

  const std::string testbreak = std::string("TESTBREAK_") + sid;
  if (const char *pause = std::getenv(testbreak.c_str()); pause != nullptr) {
    rplSetTestBreak(static_cast<int16_t>(std::atoi(pause)));
    LPDIAG("ZYNCOM", "o", 3, "set testbreak %d", std::atoi(pause));
  }
  const int32_t mode = s->online_compression != 0 ? 2 : (s->compression == 'Y' ? 1 : 0);
  (void)rpxlog("ODETT", "CONNECT", 4, sid, s->credit, s->buffer_size, mode, 0);  // event
  if (int rc = rpoOnlineEncryption(sid); rc != 0) return rc;
  rplSetOnline(s->online_compression, s->online_encryption);
  rplcryptSetPartner(sid);
  if (int rc = rpodBeginSession(); rc != 0) return refuse_login(kEsidResources);
  rpoSetConnected(1);
  return 0;
}

int rposSTARTFILE(SessionStartFileParms *rec) {
  if (rec == nullptr) return RPO_RC_ERROR;
  RPO_SESSION *s = rpo_session();
  const int restart = s->restart == 'Y' ? 1 : 0;
  char sfid[RPOFMT_XSFID_LEN];
  const int32_t sfid_len = s->xsfid != 0 ? RPOFMT_XSFID_LEN : RPOFMT_SFID_LEN;
  const char *built = s->xsfid != 0 ? MakeXSFID(sfid, rec, restart) : MakeSFID(sfid, rec, restart);
  if (built == nullptr) {
    (void)rpxlog("ODETT", "MakeXX_FAILED", 1, s->xsfid != 0 ? "XSFID" : "SFID", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  s->file_online_compression = s->online_compression;
  rpofmtRfFlags(sfid + kSfidUser, 0, s->xsfid, s->online_compression);
  if (send(sfid, sfid_len, "StartFile") != 0) {
    rec->j_cause = RPO_RC_ESID;
    return RPO_RC_ESID;
  }
  char answer[RPOFMT_SFPA_LEN];
  int32_t len = sizeof answer;
  if (int rc = ReceiveAndConvert(s->line_target, answer, &len, "StartFile"); rc != 0) {
    LPDIAG("ZYNCOM", "o", 1, "ReceiveAndConvert failed with %d", rc);
    rec->j_cause = RPO_RC_ESID;
    return RPO_RC_ESID;
  }
  const bool accepted = answer[0] == '2' && CheckSFPA(answer, len) == 0;
  const bool refused = !accepted && answer[0] == '3' && CheckSFNA(answer, len, s->send_cn) == 0;
  if (!accepted && !refused) {
    (void)rpxlog("ODETT", "INV_PDU", 1, "SFPA | SFNA", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  if (accepted) {
    const int64_t count = act::digits(answer + kSfpaCount, 9);
    if (count > rec->cnt_restart) {
      // The partner cannot restart beyond what was offered.
      LPDIAG("ZYNCOM", "o", 1, "SFPA restart %lld above the offered %lld", static_cast<long long>(count),
             static_cast<long long>(rec->cnt_restart));
      (void)SendESID(kEsidProtocol);  // the session ends with 99 either way
      return RPO_RC_ERROR;
    }
    s->credit_counter = s->credit;
    rec->cnt_restart = count;
    rec->j_cause = 0;
    rec->flg_retry = 0;
    if (int rc = rpodBeginSendFile(rec->s_recf, 0); rc != 0) return rc;
  } else {
    rec->cnt_restart = 0;
    rec->j_cause = static_cast<int16_t>(number(answer + 1, 2));
    rec->flg_retry = answer[3] == 'Y' ? 1 : 0;
  }
  rec->j_abort_reason = 0;
  s->file_format = rec->s_recf;
  statistics_of_file(rec->vds, rec->cnt_fsize, 0);
  InitState &t = state();
  t.texts.set(rec->vds, &rec->odt_avail, rec->sid_originator, rec->sid_destination);
  const char *file = t.texts.file;
  char restart_text[24];
  std::snprintf(restart_text, sizeof restart_text, "%lld", static_cast<long long>(rec->cnt_restart));
  const char format[2] = {rec->s_recf, '\0'};
  if (accepted) {
    (void)rpxlog("ODETT", "OFTP_SEND", 6, s->send_cn, file, rec->sid_originator, rec->sid_destination, format,
                 restart_text, 0);  // event
  } else {
    (void)rpxlog("ODETT", "OFTP_SEND_ERR", 7, s->send_cn, file, rec->sid_originator, rec->sid_destination, format,
                 restart_text, static_cast<int32_t>(rec->j_cause), 0);  // event
  }
  return 0;
}

int rposCLOSEFILE(SessionCloseFileParms *rec) {
  if (rec == nullptr) return RPO_RC_ERROR;
  RPO_SESSION *s = rpo_session();
  char efid[RPOFMT_EFID_LEN];
  if (MakeEFID(efid, rec) == nullptr) {
    (void)rpxlog("ODETT", "MakeXX_FAILED", 1, "EFID", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  if (int rc = send(efid, RPOFMT_EFID_LEN, "CloseFile"); rc != 0) return rc;
  char answer[RPOFMT_ESID_LEN];
  int32_t len = sizeof answer;
  const int rc = ReceiveAndConvert(s->line_target, answer, &len, "CloseFile");
  (void)rpsSetLastCmd('T');
  (void)rpssam();  // a panel record that does not reach the gateway is not sent again
  int reason = 0;
  const bool esid = (rc == 0 || rc == RPO_RC_ESID) && answer[0] == 'F' && CheckESID(answer, len, nullptr, &reason) == 0;
  if (rc != 0 && !esid) return rc;
  int result = 0;
  if (esid) {
    // The partner ended the session instead of confirming the file.
    rec->j_cause = static_cast<int16_t>(reason != 0 ? reason : RPO_RC_ERROR);
    rec->j_abort_reason = 0;
    rec->flg_speaker = 0;
    result = RPO_RC_ESID;
  } else if (answer[0] == '4' && CheckEFPA(answer, len) == 0) {
    rec->j_cause = 0;
    rec->j_abort_reason = 0;
    rec->flg_speaker = (s->own_role == 'S' || answer[1] == 'N') ? 1 : 0;
  } else if (answer[0] == '5' && CheckEFNA(answer, len, s->send_cn) == 0) {
    rec->j_cause = static_cast<int16_t>(number(answer + 1, 2));
    rec->j_abort_reason = 0;
    rec->flg_speaker = 0;
  } else {
    (void)rpxlog("ODETT", "INV_PDU", 1, "EFXA", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  const InitState &t = state();
  (void)rpxlog("ODETT", rec->j_cause == 0 ? "OFTP_END" : "OFTP_END_ERR", 5, s->send_cn, t.texts.file, t.texts.originator,
               t.texts.destination, static_cast<int32_t>(rec->j_cause), 0);  // event
  return result;
}

int rposENDTOEND(SessionEerpParms *rec) {
  if (rec == nullptr) return RPO_RC_ERROR;
  RPO_SESSION *s = rpo_session();
  char eerp[RPOFMT_EERP_LEN];
  if (MakeEERP(eerp, rec) == nullptr) {
    (void)rpxlog("ODETT", "MakeXX_FAILED", 1, "EERP", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  if (int rc = send(eerp, RPOFMT_EERP_LEN, "EERP"); rc != 0) {
    LPDIAG("ZYNCOM", "o", 1, "rposENDTOEND ConvertAndSend retun %d", rc);
    return rc;
  }
  (void)rpsSetCn(0);
  (void)rpsSetKind('Q');
  (void)rpsSetDirection(0);
  (void)rpsSetFileLength(0);
  (void)rpsSetStartTime(now_seconds());
  (void)rpsSetLastCmd('H');
  if (rpsSetVdsn(rec->vds) != 0) (void)rpsSetVdsn("");  // a name too long shows as empty
  (void)rpssam();  // a panel record that does not reach the gateway is not sent again
  char when[16];
  std::snprintf(when, sizeof when, "%6s %6s", rec->odt_avail.date, rec->odt_avail.time);
  (void)rpxlog("ODETT", "OFTP_SNDEERP", 4, rec->vds, rec->sid_destination, rec->sid_originator, when, 0);  // event
  char answer[RPOFMT_ESID_LEN];
  int32_t len = sizeof answer;
  if (int rc = ReceiveAndConvert(s->line_target, answer, &len, "RTR"); rc != 0) {
    LPDIAG("ZYNCOM", "o", 1, "rposENDTOEND ReceiveAndConvert retun %d", rc);
    return rc;
  }
  if (len != RPOFMT_RTR_LEN || answer[0] != 'P') return RPO_RC_ERROR;
  (void)rpsSetLastCmd('T');
  (void)rpssam();  // a panel record that does not reach the gateway is not sent again
  char dt[RPXDT_DATELEN] = "";
  QSelem qs{};
  if (rpxdt(DT_FROM_ODT, dt, reinterpret_cast<const char *>(&rec->odt_avail)) == RPXDT_OK &&
      getQSelemByDtVd(dt, rec->vds, rec->sid_originator, &qs) == 0) {
    (void)rpredolog_finished(qs.CNIE, rec->sid_originator, "(file received)");  // the redo log is advisory
  }
  return 0;
}

int rposRELEASE(SessionReleaseParms *rec) {
  if (rec == nullptr) return RPO_RC_ERROR;
  (void)rpsSetStartTime(0);
  (void)rpsSetCn(0);
  (void)rpsSetLastCmd('F');
  (void)rpsSetVdsn("");  // the empty name always fits
  (void)rpsSetFileLength(0);
  (void)rpsSetBytesSent(0);
  (void)rpssam();  // a panel record that does not reach the gateway is not sent again
  const RPO_SESSION *s = rpo_session();
  if (s->esid_sent != 0 || s->esid_received != 0) {
    // An ESID has ended the session (and dropped its line) already.
    LPDIAG("ZYNCOM", "o", 3, "rposRELEASE: the session ended with ESID %02d before", static_cast<int>(s->esid_reason));
    return 0;
  }
  return SendESID(rec->j_reason);
}

int rposCHANGEDIRECT(SessionCdParms *rec, char **buf, int32_t *event, int32_t *len) {
  if (rec == nullptr || buf == nullptr || event == nullptr || len == nullptr) return RPO_RC_ERROR;
  RPO_SESSION *s = rpo_session();
  char cd[RPOFMT_CD_LEN];
  if (MakeCD(cd) == nullptr) {
    (void)rpxlog("ODETT", "MakeXX_FAILED", 1, "CD", 0);  // event; 99 follows
    return RPO_RC_ERROR;
  }
  (void)rpsSetLastCmd('R');
  (void)rpsSetFileLength(0);
  (void)rpsSetKind(' ');
  (void)rpsSetStartTime(0);
  (void)rpsSetBytesSent(0);
  (void)rpsSetVdsn("");  // the empty name always fits
  (void)rpssam();        // a panel record that does not reach the gateway is not sent again
  if (int rc = send(cd, RPOFMT_CD_LEN, "ChangeDirection"); rc != 0) return rc;

  int ev = static_cast<int>(*event);
  const int rc = rpogetbuf(s->line_target, s->partner_sid, s->buffer_size, s->xsfid, buf, &ev, len);
  *event = ev;
  RpoReceiver receiver = state().receiver;
  if (rc == RPO_RC_ESID && ev == ABORT_IND) {
    // The partner ended the session with a reason.
    int32_t reason = s->esid_reason;
    if (receiver == nullptr || receiver(18, &reason) != 0)
      (void)rpxlog("ODETT", "SND_ABORT_IND_FAILED", 1, static_cast<int32_t>(RPO_RC_ERROR), 0);  // event
    rec->j_status = 1;
    rec->j_abort_reason = static_cast<int16_t>(reason);
    return rc;
  }
  if (rc != 0) return rc;
  switch ((*buf)[0]) {
    case 'E':
    case 'H':
    case 'Z':
      return 0;
    case 'F': {
      int32_t reason = s->esid_reason;
      const int32_t code = reason == 0 ? 17 : 18;
      const int32_t answer = receiver != nullptr ? receiver(code, &reason) : RPO_RC_ERROR;
      if (answer != 0)
        (void)rpxlog("ODETT", reason == 0 ? "SND_RELEASE_IND_FAILED" : "SND_ABORT_IND_FAILED", 1, answer, 0);  // event
      rec->j_status = 1;
      rec->j_abort_reason = static_cast<int16_t>(reason);
      if (reason != 0) {
        (void)rpxlog("ODETT", "ESID_ERROR", 2, s->line_target, reason, 0);  // event; 99 follows
        return RPO_RC_ERROR;
      }
      return 0;
    }
    case 'R':
      // Both sides want to listen: the session cannot go on.
      return SendESID(kEsidProtocol);
    default: {
      const char letter[2] = {(*buf)[0], '\0'};
      (void)rpxlog("ODETT", "INV_CMD_RCVD", 1, letter, 0);  // event; 99 follows
      return RPO_RC_ERROR;
    }
  }
}

}  // extern "C"
