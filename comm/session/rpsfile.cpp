// The sender's start of a file, its end and the sending of an end-to-end
// response: O_start_ds, O_close and O_EERP.
//
// Each fills the engine's request record from the current command's rows
// (through the row cache), asks the session layer for the request and
// turns the answer into the next internal command: a refusal becomes a
// status whose text carries the reason ("SFNA Y 3", "EFNA 7"), a failed
// request a status that ends the run.  The restart position the partner
// accepts at the start is kept for the data handler.
//
// Invariants:
//   1. Without negotiated restart the offered position is 0, whatever the
//      SK counters hold.
//   2. The accepted position is written only after SFPA (the partner
//      cannot accept more than offered: the engine ends such a session).
#include "comm/session/rpsfile.h"

#include <cstdio>
#include <cstring>

#include "comm/oftp/rpodata.h"
#include "comm/oftp/rporeq.h"
#include "comm/session/rps.h"
#include "comm/session/rps_int.h"
#include "comm/session/rpscache.h"
#include "comm/session/rpscmd.h"
#include "comm/session/rpsjob.h"
#include "comm/session/rpso.h"
#include "comm/session/rpstat.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/rpxdt.h"

namespace {

using namespace zyn::rps;

int32_t g_accepted_restart = 0;

// A date-time text of the cache into odt (YYMMDD and HHMMSS).  0 or the
// date conversion's code; *read_failed when the field could not be read.
int odt_of(int field, OdtAvail *odt, bool *read_failed) {
  char dt[RPXDT_DATELEN] = "";
  *read_failed = get_text(field, dt, sizeof dt) != 0;
  if (*read_failed) return -1;
  char out[RPXDT_ODTLEN] = {};
  const int rc = rpxdt(DT_TO_ODT, out, dt);
  if (rc != 0) return rc;
  std::memcpy(odt->date, out, sizeof odt->date);
  std::memcpy(odt->time, out + sizeof odt->date, sizeof odt->time);
  odt->date[sizeof odt->date - 1] = '\0';
  odt->time[sizeof odt->time - 1] = '\0';
  return 0;
}

// The restart position to offer for the job's format; false after an
// internal error (pushed).
bool restart_offer(int64_t *offer) {
  *offer = 0;
  if (rpsNegotiatedRestart() == 0) return true;
  const char recf = rpsSendJob()->Es_recf[0];
  if (recf == 'F' || recf == 'V') {
    int32_t records = 0;
    if (get_i32(RPS_SK_CNTRECORD, &records) != 0) {
      (void)get_failed("SK_CNTRECORD", "&tmp_record");
      return false;
    }
    *offer = records;
    return true;
  }
  if (recf == 'T' || recf == 'U') {
    int64_t bytes = 0;
    if (get_i64(RPS_SK_CNTBYTE, &bytes) != 0) {
      (void)get_failed("SK_CNTBYTE", "&tmp_restart");
      return false;
    }
    *offer = bytes / 1024;
    return true;
  }
  (void)invalid_value("rpsosd", "Es_recf", rpsSendJob()->Es_recf);
  return false;
}

}  // namespace

extern "C" {

int32_t rpsAcceptedRestart(void) { return g_accepted_restart; }

int rpsosd(void) {
  SessionStartFileParms o_start{};
  bool read_failed = false;
  if (get_text(RPS_SK_VDSN, o_start.vds, sizeof o_start.vds) != 0) return get_failed("SK_VDSN", "o_start.vds");
  if (const int rc = odt_of(RPS_SK_DTAVAIL, &o_start.odt_avail, &read_failed); rc != 0) {
    if (read_failed) return get_failed("SK_DTAVAIL", "dt");
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "rpsosd", "rpxdt(DT_TO_ODT, &(o_start.odt_avail), dt)",
                 static_cast<int32_t>(rc), 0);
    return status_and_internal("SEND_ERROR");
  }
  if (get_text(RPS_SE_UIDSENDER, o_start.xsfidusr1, sizeof o_start.xsfidusr1) != 0)
    return get_failed("SE_UIDSENDER", "o_start.xsfidusr1");
  if (get_text(RPS_SE_SIDSENDER, o_start.sid_originator, sizeof o_start.sid_originator) != 0)
    return get_failed("SE_SIDSENDER", "o_start.sid_originator");
  if (get_text(RPS_SK_SIDDEST, o_start.sid_destination, sizeof o_start.sid_destination) != 0)
    return get_failed("SK_SIDDEST", "o_start.sid_destination");
  o_start.s_recf = rpsSendJob()->Es_recf[0];
  if (get_i32(RPS_VD_MAXRECL, &o_start.cnt_lrecl) != 0) return get_failed("VD_MAXRECL", "&(o_start.cnt_lrecl)");
  if (get_i32(RPS_VD_APPROXSIZE, &o_start.cnt_fsize) != 0)
    return get_failed("VD_APPROXSIZE", "&(o_start.cnt_fsize)");
  if (get_text(RPS_VD_FILETYPE, o_start.s_ftype, sizeof o_start.s_ftype) != 0)
    return get_failed("VD_FILETYPE", "&(o_start.s_ftype)");
  if (!restart_offer(&o_start.cnt_restart)) return kInternal;
  (void)rpsSetCn(rpsEcnSend());
  if (rpso(RPSO_STARTFILE, &o_start, 0) != 0) return push_or_fail("rpsosd", "status", "SEND_ERROR");
  g_accepted_restart = static_cast<int32_t>(o_start.cnt_restart & 0xffffffff);
  if (o_start.j_cause != 0) {
    char s_temp[RPSCMD_PARAMS_SIZE];
    std::snprintf(s_temp, sizeof s_temp, "SFNA %s %hd", o_start.flg_retry != 0 ? "Y" : "N", o_start.j_cause);
    return push_or_fail("rpsosd", "status", s_temp, "rpscmd(PUSH, \"status\", s_temp)");
  }
  // The data path packs a processed copy without compressed subrecords.
  if (rpsSendJob()->tmpfile != 0 && rpodBeginSendFile(o_start.s_recf, 1) != 0)
    return push_or_fail("rpsosd", "status", "SEND_ERROR");
  return 0;
}

int rpsocl(void) {
  SessionCloseFileParms o_close{};
  if (get_i32(RPS_SK_CNTRECORD, &o_close.cnt_recs) != 0) return get_failed("SK_CNTRECORD", "&(o_close.cnt_recs)");
  if (get_i64(RPS_SK_CNTBYTE, &o_close.cnt_bytes) != 0) return get_failed("SK_CNTBYTE", "&(o_close.cnt_bytes)");
  if (rpso(RPSO_CLOSEFILE, &o_close, 0) != 0) return push_or_fail("rpsocl", "status", "CLOSEFILE_ERROR");
  if (o_close.j_cause != 0) {
    char s_temp[RPSCMD_PARAMS_SIZE];
    std::snprintf(s_temp, sizeof s_temp, "EFNA %hd", o_close.j_cause);
    return push_or_fail("rpsocl", "status", s_temp, "rpscmd(PUSH, \"status\", s_temp)");
  }
  if (o_close.flg_speaker == 0) return push_or_fail("rpsocl", "O_EFPACD", " ");
  return 0;
}

int rpsoee(void) {
  SessionEerpParms o_eerp{};
  bool read_failed = false;
  if (get_text(RPS_QS_SIDORIG, o_eerp.sid_originator, sizeof o_eerp.sid_originator) != 0)
    return get_failed("QS_SIDORIG", "o_eerp.sid_originator");
  if (get_text(RPS_QS_SIDDEST, o_eerp.sid_destination, sizeof o_eerp.sid_destination) != 0)
    return get_failed("QS_SIDDEST", "o_eerp.sid_destination");
  if (get_text(RPS_QS_VDSN, o_eerp.vds, sizeof o_eerp.vds) != 0) return get_failed("QS_VDSN", "o_eerp.vds");
  if (const int rc = odt_of(RPS_QS_DTAVAIL, &o_eerp.odt_avail, &read_failed); rc != 0) {
    if (read_failed) return get_failed("QS_DTAVAIL", "dt");
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "rpsoee", "rpxdt(DT_TO_ODT, &(o_eerp.odt_avail), dt)",
                 static_cast<int32_t>(rc), 0);
    return status_and_internal("SEND_ERROR");
  }
  (void)rpsSetCn(rpsEcnSend());
  if (rpso(RPSO_EERP, &o_eerp, 0) != 0) return push_or_fail("rpsoee", "status", "SEND_ERROR");
  return 0;
}

}  // extern "C"

namespace zyn::rps {
void set_accepted_restart_for_test(int32_t position) { g_accepted_restart = position; }
}  // namespace zyn::rps
