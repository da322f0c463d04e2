// The monitor's housekeeping: reload bits, stop modes and heartbeat of its
// running-instance row.
//
// Other processes set bits in the row's FLGFLUSH and STOPMODE while the
// monitor runs.  The monitor takes the FLGFLUSH bits with a read and a write
// of 0 inside one transaction bracket, which holds the table's lock from the
// read to the write, so no bit set by another process can fall between them;
// it then acts on the bits it took.  Stop mode 2 is removed with the merging
// resetStopmode, so other stop bits stay.
// Invariants:
//   1. Every bit that reaches the row is acted on exactly once: by the call
//      that took it, or (set after the take) by a later call.
//   2. A deleted own row is made again with a new ZYNID, which heads the
//      process's diagnostic lines from then on.
#include "server/mon/monhouse.h"

#include <unistd.h>

#include <cstring>
#include <ctime>

#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/followjob.h"
#include "core/monsvc/proccheck.h"
#include "core/monsvc/xmtctl.h"
#include "core/tables/identity.h"
#include "core/tables/re.h"
#include "core/tables/ri.h"
#include "core/tables/rpodat.h"
#include "server/mon/monsleep.h"
#include "server/mon/monsp.h"
#include "server/mon/monstate.h"

namespace {

constexpr const char* kWord = "rpm";

struct HouseState {
  int16_t sleep = 0;        // cached SLEEP, 0 until read
  int64_t heartbeat = 0;    // time of the last refresh, 0 until the first call
};
HouseState g_house;

void flush_log(const char* what) {
  (void)rpxlog("UTILS", "FLUSH_CACHE", 2, static_cast<int32_t>(::getpid()), what, 0);  // a report only
}

// Reads the own row into *row, re-creating it when it is gone, and takes its
// FLGFLUSH bits (the row then holds 0).  The bits taken, 0 when none; *have
// tells whether the row could be had.
int32_t take_flush_bits(RIelem* row, bool* have) {
  *have = false;
  zyn::sql::TxGuard tx;
  const int rc = getRIelemByZynid(zynid_get(), row);
  if (rc == RPDSQL_NO_ROW) {
    LPDIAG(kWord, "m", 1, "own RI row %d is gone, new row", static_cast<int>(zynid_get()));
    if (mon_insert_ri_row() != 0 || getRIelemByZynid(zynid_get(), row) != 0) {
      (void)tx.commit();  // what was written stays; the next call tries again
      return 0;
    }
  } else if (rc != 0) {
    LPDIAG(kWord, "m", 1, "own RI row %d unreadable (%d)", static_cast<int>(zynid_get()), rc);
    return 0;  // rolled back: nothing was written
  }
  *have = true;
  const int32_t bits = row->FLGFLUSH;
  if (bits != 0) {
    row->FLGFLUSH = 0;
    if (const int w = updRIFlgflush(row); w != 0) LPDIAG(kWord, "m", 1, "updRIFlgflush failed with %d", w);
  }
  if (const int c = tx.commit(); c != 0) LPDIAG(kWord, "m", 1, "housekeeping commit failed with %d", c);
  return bits;
}

void handle_flush(int32_t bits) {
  LPDIAG(kWord, "m", 2, "rpm flush");
  if ((bits & RI_FLUSH_RE) != 0) {
    flush_log("RE 1");
    (void)freeRErem();  // 0
  }
  if ((bits & RI_FLUSH_JS) != 0) {
    flush_log("JS 1");
    rpmjobs_reset_js_cache();
    (void)rpmxmt(XMT_FLUSH_JS);  // the transmitter may not run
  }
  if ((bits & RI_FLUSH_PARAMS) != 0) {
    flush_log("PT 1");
    (void)rpdprm_load();  // a failed load keeps the values
    (void)rpmxmt(XMT_FLUSH_PARAMS);
  }
  if ((bits & RI_FLUSH_STATIONS) != 0) {
    flush_log("ST 1");
    (void)rpodat(RPODAT_FLUSH, nullptr, nullptr, nullptr, nullptr);  // 0
    (void)rpmst(STUPDT, STSIDNEIGHB, nullptr, nullptr);
    (void)rpmst(STUPDT, STFLAGSUSPND, nullptr, nullptr);
    (void)rpmxmt(XMT_FLUSH_STATIONS);
  }
}

void handle_stopmode(const RIelem& row) {
  if (zynid_check_mode(row.STOPMODE, "2") != 0) {
    if (const int rc = resetStopmode(row.ZYNID, "2"); rc != 0) LPDIAG(kWord, "m", 1, "resetStopmode failed with %d", rc);
    (void)mon_xmt_stop(XMT_STOP);  // stopped, or not running
    return;
  }
  if (zynid_check_mode(row.STOPMODE, "4") != 0) {
    LPDIAG(kWord, "m", 1, "rpm got stopmode");
    mon_set_loop_end();
    char s[2] = "s";
    if (const int rc = rpdprm("set", "ZYNMODE", s); rc != 0) LPDIAG(kWord, "m", 1, "ZYNMODE s not set: %d", rc);
  }
}

void heartbeat(const RIelem& row) {
  if (g_house.sleep == 0) {
    int16_t value = 0;
    g_house.sleep = rpdprm("get", "SLEEP", &value) == 0 && value > 0 ? value : MON_SLEEP_DEFAULT;
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (g_house.heartbeat == 0) g_house.heartbeat = now;
  if (now - g_house.heartbeat <= g_house.sleep / 2) return;
  RIelem upd = row;
  if (rpxdt(DT_NOW, upd.DTLASTUSED) == 0) {
    if (const int rc = updRIDtlastused(&upd); rc != 0) LPDIAG(kWord, "m", 1, "updRIDtlastused failed with %d", rc);
  }
  g_house.heartbeat = now;  // moved on even after a failed write
}

}  // namespace

int mon_insert_ri_row(void) {
  int32_t zynid = 0;
  if (const int rc = rpddcn(&zynid); rc != 0) return rc;
  RIelem row{};
  row.ZYNID = zynid;
  std::strncpy(row.MNAME, zynid_nodename(), sizeof row.MNAME - 1);
  std::strcpy(row.PTYPE, "M");
  row.PID = static_cast<int32_t>(::getpid());
  if (const int rc = rpxdt(DT_NOW, row.DTLASTUSED); rc != 0) return rc;
  std::strcpy(row.STOPMODE, " ");
  row.FLGFLUSH = 0;
  if (const int rc = insRIelem(&row); rc != 0) return rc;
  zynid_set(zynid);
  lpdiag_reinit();  // the new ZYNID heads the trace lines from now on
  return 0;
}

void monitor_housekeeping(void) {
  RIelem row{};
  bool have = false;
  const int32_t bits = take_flush_bits(&row, &have);
  if (bits != 0) handle_flush(bits);
  if (have) {
    handle_stopmode(row);
    heartbeat(row);
  }
  watch_service_provider();
}

void mon_house_reset(void) { g_house = HouseState{}; }
