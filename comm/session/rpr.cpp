// The receiver's frame (rpr): a small state machine over the indications of
// the engine, the line log of each indication, the connect, change of
// direction, release and abort, and the receipt of end-to-end responses.
// Starting a file is rprsta.cpp, data and the end of a file rprdat.cpp.
//
// Invariants:
//   1. A handler result below RPR_RC_BASE is a failure of the current file
//      only: it is stored as the command's KT ERRORCODE (plus 500) and the
//      protocol goes on; results from RPR_RC_BASE upwards reach the engine.
//   2. An abort first flushes and closes the open file, then stores the
//      counts of the incoming file, so that a restart never starts beyond
//      what the file holds.
//   3. A received end-to-end response becomes its QE row and KT command in
//      one transaction.
#include "comm/session/rpr.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/line/rplchk.h"
#include "comm/oftp/rporesp.h"
#include "comm/session/rpr_int.h"
#include "comm/session/rprdat.h"
#include "comm/session/rprsta.h"
#include "core/base/dbcodes.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/rpxunq.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/rpodat.h"
#include "core/tables/sk.h"
#include "util/kox_fileio.h"

namespace zyn::rpr {

namespace {

constexpr const char *kWord = "rpr";
constexpr const char *kSource = "rpr.cpp";
// The offset of a handler's failure in KT ERRORCODE.
constexpr int32_t kErrorOffset = 500;
// KT.ERRORCODE is written as an int16_t, so rpr cuts the sum at this limit. A result of 40000 plus
// 500 would be 40500 and would wrap to a negative number; it is stored as 32767.
constexpr int32_t kErrorCodeMax = 32767;

// The handlers in the other receiver sources work on this same object through state(), so a field
// set by one indication, such as cn or partner, is what the next one sees.
RprState g_state;

// One field line of the dump: "\t%-16.16s= " and the value in quotes.
void field(std::string &out, const char *name, const std::string &value) {
  // The longest line head is a tab, 16 characters and "= ", 19 in all, so it fits. Names are
  // padded or cut to 16 characters; the longest one used below, sid_destination, has 15.
  char head[40];
  std::snprintf(head, sizeof head, "\t%-16.16s= ", name);
  out += head;
  out += '"';
  out += value;
  out += "\"\n";
}
// The record's text fields have a fixed size and may fill it without a terminating null. The
// bounded length keeps the copy inside the field.
std::string text_of(const char *s, size_t max) { return std::string(s, ::strnlen(s, max)); }
std::string num(long long v) { return std::to_string(v); }

// The record's fields for the line log: inputs (flag 1) or outputs (2).
std::string dump_of(int32_t code, const void *record, int flag, int32_t rc) {
  std::string d;
  if (flag == 2) field(d, "rc", num(rc));
  // A change of direction, a release or an abort may come without a record. The dump then holds no
  // more than the rc line, and the casts below can rely on a record being there.
  if (record == nullptr) return d;
  switch (code) {
    case RPR_CONNECT: {
      const auto &r = *static_cast<const SessionConnectParms *>(record);
      if (flag == 1) field(d, "sid_neighb", text_of(r.sid_neighb, sizeof r.sid_neighb));
      field(d, "flg_restart", num(r.flg_restart));
      field(d, "c_mode", std::string(1, r.c_mode));
      field(d, "c_ssiduser", text_of(r.c_ssiduser, sizeof r.c_ssiduser));
      if (flag == 2) field(d, "j_abort_reason", num(r.j_abort_reason));
      break;
    }
    case RPR_TEXT:
    case RPR_DATA: {
      const auto &r = *static_cast<const SessionDataParms *>(record);
      if (flag == 1) {
        field(d, "cnt", num(r.cnt));
        // This runs before dispatch, on a record no handler has checked yet, so a null pointer or
        // a negative count must give an empty text here. At most 40 bytes are shown: a count of
        // 128 shows 40, a count of 12 shows 12.
        const size_t n = r.p_data != nullptr && r.cnt > 0 ? std::min<size_t>(static_cast<size_t>(r.cnt), 40) : 0;
        field(d, "p_data", std::string(r.p_data != nullptr ? r.p_data : "", n));
      } else {
        field(d, "j_abort_reason", num(r.j_abort_reason));
      }
      break;
    }
    case RPR_STARTFILE: {
      const auto &r = *static_cast<const SessionStartFileParms *>(record);
      if (flag == 1) {
        field(d, "vds", text_of(r.vds, sizeof r.vds));
        field(d, "odt_avail.date", text_of(r.odt_avail.date, 6));
        field(d, "odt_avail.time", text_of(r.odt_avail.time, 6));
        field(d, "sid_destination", text_of(r.sid_destination, sizeof r.sid_destination));
        field(d, "sid_originator", text_of(r.sid_originator, sizeof r.sid_originator));
        field(d, "s_recf", std::string(1, r.s_recf));
        field(d, "cnt_lrecl", num(r.cnt_lrecl));
        field(d, "cnt_fsize", num(r.cnt_fsize));
      } else {
        field(d, "j_cause", num(r.j_cause));
        field(d, "flg_retry", num(r.flg_retry));
        field(d, "j_abort_reason", num(r.j_abort_reason));
      }
      break;
    }
    case RPR_ENDFILE: {
      const auto &r = *static_cast<const SessionCloseFileParms *>(record);
      if (flag == 1) {
        field(d, "cnt_recs", num(r.cnt_recs));
      } else {
        field(d, "j_cause", num(r.j_cause));
        field(d, "j_abort_reason", num(r.j_abort_reason));
      }
      break;
    }
    case RPR_EERP: {
      const auto &r = *static_cast<const SessionEerpParms *>(record);
      if (flag == 1) {
        field(d, "vds", text_of(r.vds, sizeof r.vds));
        field(d, "odt_avail", text_of(r.odt_avail.date, 6) + " " + text_of(r.odt_avail.time, 6));
        field(d, "sid_destination", text_of(r.sid_destination, sizeof r.sid_destination));
        field(d, "sid_originator", text_of(r.sid_originator, sizeof r.sid_originator));
      } else {
        field(d, "j_abort_reason", num(r.j_abort_reason));
      }
      break;
    }
    case RPR_CD:
    case RPR_ABORT:
      // For these two codes the record is a bare int32_t reason and not a structure, so it is read
      // through a plain pointer.
      if (flag == 2) field(d, "j_abort_reason", num(*static_cast<const int32_t *>(record)));
      break;
    default:
      break;
  }
  return d;
}

// Appends text to the line log: 0, or RPR_RC_LINELOG.
int line_log(const std::string &text) {
  // The log is opened and closed again for each call, so no stream stays open between indications.
  // The result of the close counts too, because buffered text may reach the file only then.
  FILE *fp = kox_fopen(g_state.line_log.c_str(), "a");
  if (fp == nullptr) return RPR_RC_LINELOG;
  const bool written = kox_fwrite(text.data(), 1, text.size(), fp) == text.size();
  const bool closed = kox_fclose(fp) == 0;
  return written && closed ? 0 : RPR_RC_LINELOG;
}

// The first call's settings: 0 or the code plus RPR_RC_BASE.
int32_t first_call() {
  // The settings are gathered in locals and stored together at the end, with the first flag
  // cleared last. If one of them cannot be read, the state is unchanged and the next indication
  // tries again from the start.
  char lid[64] = "";
  if (int rc = rpdprm("get", "LID", lid); rc != 0) return internal_error(kSource, __LINE__, rc);
  int16_t level = 0;
  if (int rc = rpdprm("get", "ODTRACELVL", &level); rc != 0) return internal_error(kSource, __LINE__, rc);
  KONTEXT k{};
  // The filter gets the level by pointer and may change it for this station. Without a readable
  // context the level stays as the parameter gave it.
  if (rpxkontext_get(&k) == 0) rplCheckSidTrace(k.KONTEXTSID, &level);
  char name[LPENV_VALUE_SIZE] = "";
  if (int rc = lpenv(LPENV_GETENV, "DSN_ODT_LOG", name); rc != 0) return internal_error(kSource, __LINE__, rc);
  g_state.lid = lid;
  g_state.trace_level = level;
  g_state.pid_text = std::to_string(static_cast<long>(::getpid()));
  g_state.line_log = name;
  g_state.first = false;
  return 0;
}

// The table of which state takes which indication. A connect is also taken in CONNECTED, since a
// release leaves that state as it is, and in ENDED after an abort. In FAILED nothing but an abort
// is taken.
bool accepted(int32_t code, int16_t st) {
  switch (code) {
    case RPR_CONNECT: return st == RPR_ST_IDLE || st == RPR_ST_CONNECTED || st == RPR_ST_ENDED;
    case RPR_STARTFILE:
    case RPR_CD:
    case RPR_EERP:
    case RPR_RELEASE: return st == RPR_ST_CONNECTED;
    case RPR_DATA:
    case RPR_ENDFILE: return st == RPR_ST_RECEIVING;
    case RPR_ABORT: return true;
    default: return false;  // RPR_TEXT: never
  }
}

// A missing record counts as reason 0, the same as a normal end.
int32_t reason_of(const void *record) { return record != nullptr ? *static_cast<const int32_t *>(record) : 0; }

// Keeps what later indications need from the connect. The interval steers the checkpoints in
// rprdat: with 5 the counts are stored after every fifth piece, with 0 or 1 after each piece. If
// the partner's value cannot be read, kNever turns these periodic checkpoints off; the session is
// connected all the same.
int32_t rpr_connect(SessionConnectParms *rec) {
  g_state.partner = text_of(rec->sid_neighb, sizeof rec->sid_neighb);
  g_state.mode = rec->c_mode;
  int32_t blocks = 0;
  g_state.checkpoint = rpodat(RPODAT_RECVBLOCKS, g_state.partner.c_str(), &blocks, nullptr, nullptr) == 0 ? blocks
                                                                                                          : kNever;
  rec->j_abort_reason = 0;
  return 0;
}

// The end of a file does not clear the name, so this stays true after RPR_ENDFILE until a start of
// file, a change of direction, an end-to-end response or rprReset clears it.
bool file_current() { return g_state.vds != kNone; }

// The counts of the current incoming file into its IE row (the abort).
void store_abort_counts() {
  if (g_state.cn == 0) return;
  KTelem kt{};
  // The counts belong to an IE row, so a command that is gone or of another type has nothing to
  // update.
  if (getKTCmdtypByCn(g_state.cn, &kt) != 0 || std::strcmp(kt.CMDTYPE, "IE") != 0) return;
  if (g_state.complete) return;  // the counts of a file received whole stay as recorded
  // close_file leaves held_cr set, so counted_bytes can still leave out a CR that did not reach
  // the file. With 1000 bytes of a T file received and the last one a held CR, 999 is stored.
  if (int rc = store_counts(g_state.records, counted_bytes()); rc != 0)
    LPDIAG(kWord, "r", 1, "rpr: updIECntRecByt failed with %d ( %lld )", rc, static_cast<long long>(g_state.bytes));
}

// The reason is handed back as a handler result on purpose: rpr then records it with the command.
// Reason 8 with a current command becomes ERRORCODE 508, and the engine gets 0.
int32_t rpr_abort(int32_t reason) {
  if (file_current()) (void)rpxlog("RECEIVER", "SESSION_ENDED", 1, reason, 0);  // event
  return reason;
}

// un_eerp: an end-to-end response for a file this station sent.
int32_t un_eerp(SessionEerpParms *rec) {
  rec->j_abort_reason = 0;
  const std::string orig = text_of(rec->sid_originator, sizeof rec->sid_originator);
  const std::string dest = text_of(rec->sid_destination, sizeof rec->sid_destination);
  const std::string vds = text_of(rec->vds, sizeof rec->vds);
  char eerp_in[10] = "";
  // An unreadable setting counts as empty, so the response is recorded without the look-up below.
  if (rpodat(RPODAT_EERP_IN, orig.c_str(), eerp_in, nullptr, nullptr) != 0) eerp_in[0] = '\0';
  char dt[RPXDT_DATELEN] = "";
  if (int rc = rpxdt(DT_FROM_ODT, dt, reinterpret_cast<const char *>(&rec->odt_avail)); rc != RPXDT_OK)
    return internal_error(kSource, __LINE__, rc);
  // With NEVER a response is taken only when it matches a sent file by station, name and
  // availability time and that file's command has status "yn". The station that originates the
  // response is the destination of the file, hence orig in SIDDEST. A response without a match is
  // logged and dropped with 0, so the session goes on.
  if (std::strncmp(eerp_in, "NEVER", 5) == 0) {
    SKelem sk{};
    std::snprintf(sk.SIDDEST, sizeof sk.SIDDEST, "%s", orig.c_str());
    std::snprintf(sk.VDSN, sizeof sk.VDSN, "%s", vds.c_str());
    std::snprintf(sk.DTAVAIL, sizeof sk.DTAVAIL, "%s", dt);
    LPDIAG(kWord, "r", 3, "getSK >%s< >%s< >%s<", sk.SIDDEST, sk.VDSN, sk.DTAVAIL);
    KTelem kt{};
    const int rs = getSKCnBySVD(&sk);
    // When the SK look-up fails, its code stands for both results and kt stays zeroed, which the
    // trace and the test below can read without harm.
    const int rk = rs == 0 ? getKTelemByCn(sk.CN, &kt) : rs;
    LPDIAG(kWord, "r", 3, "un_eerp %d %d %s", rs, rk, kt.STATUS);
    if (rs != 0 || rk != 0 || std::strcmp(kt.STATUS, "yn") != 0) {
      char when[16];
      std::snprintf(when, sizeof when, "%6s %6s", rec->odt_avail.date, rec->odt_avail.time);
      (void)rpxlog("ODETTE", "OFTP_UN_EERP", 4, vds.c_str(), orig.c_str(), dest.c_str(), when, 0);  // event
      return 0;
    }
  }
  // The command number, the time and the priority are fetched before the transaction opens. A
  // failure among them returns with no QE or KT row written.
  int32_t cn = 0;
  if (int rc = rpddcn(&cn); rc != 0) return internal_error(kSource, __LINE__, rc);
  char now[RPXDT_DATELEN] = "";
  if (int rc = rpxdt(DT_NOW, now); rc != RPXDT_OK) return internal_error(kSource, __LINE__, rc);
  int16_t prio = 0;
  if (int rc = param_i16("QEPRIO", &prio); rc != 0) return internal_error(kSource, __LINE__, rc);
  QEelem qe{};
  qe.CN = cn;
  std::snprintf(qe.SIDNEIGHB, sizeof qe.SIDNEIGHB, "%s", g_state.partner.c_str());
  // The two stations change places, because the row describes the file and not the response. For a
  // file from A to B the response arrives with originator B and destination A; the row gets
  // SIDORIG A and SIDDEST B.
  std::snprintf(qe.SIDORIG, sizeof qe.SIDORIG, "%s", dest.c_str());
  std::snprintf(qe.SIDDEST, sizeof qe.SIDDEST, "%s", orig.c_str());
  std::snprintf(qe.VDSN, sizeof qe.VDSN, "%s", vds.c_str());
  std::snprintf(qe.DTAVAIL, sizeof qe.DTAVAIL, "%s", dt);
  KTelem kt{};
  // The shared number ties the command to its QE row, and the schedule time is the creation time,
  // so the command does not wait for a later moment.
  kt.CN = cn;
  std::snprintf(kt.CMDTYPE, sizeof kt.CMDTYPE, "QE");
  std::snprintf(kt.STATUS, sizeof kt.STATUS, "qn");
  std::snprintf(kt.DTCREATED, sizeof kt.DTCREATED, "%s", now);
  std::snprintf(kt.DTSCHEDULE, sizeof kt.DTSCHEDULE, "%s", now);
  kt.PRIORITY = prio;
  {
    // Both inserts come before the one commit. An early return leaves the block uncommitted, so a
    // QE row cannot stay behind without its command.
    zyn::sql::TxGuard tx;
    if (int rc = insQEelem(&qe); rc != 0) return internal_error(kSource, __LINE__, rc);
    if (int rc = insKTelem(&kt); rc != 0) return internal_error(kSource, __LINE__, rc);
    if (int rc = tx.commit(); rc != 0) return internal_error(kSource, __LINE__, rc);
  }
  (void)rpx_wake_monitor(RPX_WAKE_RELEASE);  // the monitor also finds the command at its next cycle
  g_state.send_attempts = 1;
  return 0;
}

int32_t dispatch(int32_t code, void *record) {
  const int16_t st = g_state.state;
  if (code == RPR_CD) reset_file();  // in any state
  if (code < RPR_CONNECT || code > RPR_ABORT) {
    LPDIAG(kWord, "r", 1, "\t test printout for %d NYI", static_cast<int>(code));
    return RPR_RC_LINELOG;
  }
  // The state is checked before a handler runs, so a handler may rely on it: rprdat, for example,
  // is reached only after a start of file was accepted. rpr moves to FAILED on the refusal.
  if (!accepted(code, st)) {
    (void)rpxlog("RECEIVER", "INV_INDICATOR", 2, code, static_cast<int32_t>(st), 0);  // event; 1050 follows
    return RPR_RC_INV_INDICATOR;
  }
  // The remaining handlers use the record without testing it, so a null one must stop here. The
  // three codes let through either ignore the record or read it with reason_of.
  if (record == nullptr && code != RPR_CD && code != RPR_RELEASE && code != RPR_ABORT) return RPR_RC_INV_INDICATOR;
  switch (code) {
    case RPR_CONNECT: {
      const int32_t rc = rpr_connect(static_cast<SessionConnectParms *>(record));
      if (rc == 0) g_state.state = RPR_ST_CONNECTED;
      return rc;
    }
    case RPR_STARTFILE: {
      // The previous file is forgotten first, so that a failure early in rprsta is not stored with
      // the command of the file before.
      reset_file();
      int32_t refusal = 0;
      const int32_t rc = rprsta(static_cast<SessionStartFileParms *>(record), &refusal);
      // A refusal is not a failure: rc is 0 and the cause is set. With cause 13 the state is
      // CONNECTED, so data for this file is not accepted but the next offer is.
      if (rc == 0) g_state.state = refusal == 0 ? RPR_ST_RECEIVING : RPR_ST_CONNECTED;
      return rc;
    }
    case RPR_DATA:
      return rprdat(static_cast<SessionDataParms *>(record));
    case RPR_ENDFILE: {
      int32_t refusal = 0;
      const int32_t rc = rprclo(static_cast<SessionCloseFileParms *>(record), &refusal);
      (void)close_file();  // closed by rprclo already; this releases what a failure left open
      // A refused end also goes back to CONNECTED, so refusal is not looked at here; the partner
      // learns the cause from the record's j_cause.
      if (rc == 0) g_state.state = RPR_ST_CONNECTED;
      return rc;
    }
    case RPR_CD:
      return 0;
    case RPR_EERP: {
      // With cn cleared, a failure of un_eerp cannot be written to the command of the file
      // received before it.
      reset_file();
      const int32_t rc = un_eerp(static_cast<SessionEerpParms *>(record));
      if (rc == 0) g_state.state = RPR_ST_CONNECTED;
      return rc;
    }
    // Unlike an abort, a release logs its reason but returns 0, so no ERRORCODE is stored and the
    // state stays CONNECTED.
    case RPR_RELEASE: {
      const int32_t reason = reason_of(record);
      if (reason != 0 && file_current()) (void)rpxlog("RECEIVER", "SESSION_ENDED", 1, reason, 0);  // event
      return 0;
    }
    case RPR_ABORT: {
      (void)close_file();  // flushed before the counts are stored
      store_abort_counts();
      const int32_t rc = rpr_abort(reason_of(record));
      g_state.state = RPR_ST_ENDED;
      return rc;
    }
    default:
      return RPR_RC_INV_INDICATOR;
  }
}

}  // namespace

RprState &state() { return g_state; }

// Clears the identity of the file but not its counts, its local name or an open stream; the stream
// is the business of close_file and drop_file. Once cn is 0, rpr has no command to store a failure
// with, and store_abort_counts does nothing.
void reset_file() {
  g_state.vds = kNone;
  g_state.avail = kNone;
  g_state.write_error = false;
  g_state.cn = 0;
  g_state.complete = false;
  rporSetIncomingCn(0);
}

// The offset lifts a positive code over the limit below which rpr swallows results. Code 57
// becomes 1057, which reaches the engine; with a current command it is also stored as ERRORCODE
// 1557.
int32_t internal_error(const char *file, int line, int32_t code) {
  (void)rpxlog("RECEIVER", "INTERNAL_ERROR_RC", 3, file, static_cast<int32_t>(line), code, 0);  // event
  return code + RPR_RC_BASE;
}

void internal_error_text(const char *file, int line, const char *text) {
  (void)rpxlog("RECEIVER", "INTERNAL_ERROR_TEXT", 3, file, static_cast<int32_t>(line), text, 0);  // event
}

void transmit_error(int32_t code) {
  (void)rpxlog("RECEIVER", "TRANSMIT_ERROR", 4, code, "ESID_RES_NOT_AVAIL", g_state.partner.c_str(), g_state.cn,
               0);  // event; abort reason 8 follows
}

void show_cause(int16_t cause) {
  (void)rpxlog("RECEIVER", "SHOW_CAUSE", 2, static_cast<int32_t>(cause), "receiver", 0);  // event
}

int param_i32(const char *name, int32_t *out) {
  // rpdprm writes through an untyped pointer, so the value goes into a roomy, aligned and zeroed
  // buffer first and cannot overrun the caller's variable. On a failure *out is left as it was.
  alignas(8) char value[64] = {};
  if (int rc = rpdprm("get", name, value); rc != 0) return rc;
  std::memcpy(out, value, sizeof *out);
  return 0;
}

int param_i16(const char *name, int16_t *out) {
  alignas(8) char value[64] = {};
  if (int rc = rpdprm("get", name, value); rc != 0) return rc;
  // Takes the first two bytes of what rpdprm wrote, so the caller must choose the function whose
  // width matches the parameter's stored type.
  std::memcpy(out, value, sizeof *out);
  return 0;
}

int absolute_local(char *out) { return R2ATmpFname(g_state.local.c_str(), out); }

// The row is found by the current command number, so this must run before reset_file clears it.
// Callers pass totals and not increments; 0 and 0 make a later offer start afresh.
int store_counts(int32_t records, int64_t bytes) {
  IEelem ie{};
  ie.CN = g_state.cn;
  ie.CNTRECORD = records;
  ie.CNTBYTE = bytes;
  return updIECntRecByt(&ie);
}

}  // namespace zyn::rpr

extern "C" {

int32_t rpr(int32_t code, void *record) {
  using namespace zyn::rpr;
  RprState &s = state();
  LPDIAG("rpr", "r", 3, "rpr: %d called with: %d", static_cast<int>(code), static_cast<int>(s.state));
  // A failure here returns before the error handling below, so neither the state nor a command's
  // ERRORCODE is touched.
  if (s.first) {
    if (int32_t rc = first_call(); rc != 0) return rc;
  }
  if (s.trace_level > 0) {
    char head[96];
    // The number printed is the one before dispatch. For a start of file it can still be that of
    // the previous file, while the closing line shows the new one.
    std::snprintf(head, sizeof head, "E%ld<%s> %d\n", static_cast<long>(s.cn), s.pid_text.c_str(),
                  static_cast<int>(code));
    std::string text = head;
    if (s.trace_level > 1) text += dump_of(code, record, 1, 0);
    // If the line cannot be written, the indication is not handled at all and the state stays as
    // it was.
    if (line_log(text) != 0) return RPR_RC_LINELOG;
  }
  int32_t rc = dispatch(code, record);
  // A failed handler leaves the state FAILED whatever its code. With a current command, result 40
  // is stored as 540 and returned as 0, while 1008 is stored as 1508 and still returned as 1008.
  if (rc != 0) {
    s.state = RPR_ST_FAILED;
    if (s.cn == 0) {
      LPDIAG("rpr", "r", 1, "rpr : Mcn_xx = 0 !");
    } else {
      KTelem kt{};
      if (getKTelemByCn(s.cn, &kt) == 0) {
        kt.ERRORCODE = static_cast<int16_t>(std::min(rc + kErrorOffset, kErrorCodeMax));
        // A failure that could not be recorded must not vanish: the added 1000 lifts 40 to 1040,
        // past the test below, and the engine sees it.
        if (updKTErrorcode(&kt) != 0) rc += RPR_RC_BASE;
      }
    }
    // This also applies without a current command; the failure is then seen only in the trace and
    // in the state.
    if (rc < RPR_RC_BASE) rc = 0;
  }
  if (s.trace_level > 1) {
    char head[96];
    std::snprintf(head, sizeof head, "E%ld<%s> ... %d\n", static_cast<long>(s.cn), s.pid_text.c_str(),
                  static_cast<int>(rc));
    (void)line_log(head + dump_of(code, record, 2, rc));  // the result stands whether the log line went out or not
  }
  return rc;
}

int16_t rprState(void) { return zyn::rpr::state().state; }

void rprReset(void) {
  using namespace zyn::rpr;
  (void)close_file();  // a file left open keeps what it holds
  // The stream must be closed before this line, because the assignment overwrites the pointers to
  // it. The first flag is set again, so the next indication reads the settings anew.
  state() = RprState{};
  // The responder is told separately, since replacing the receiver's state does not reach the
  // number it was given.
  rporSetIncomingCn(0);
}

}  // extern "C"
