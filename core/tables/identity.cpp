// Process identity: ZYNID, node and host name, pid text, stop modes.
//
// The ZYNID is the number under which a process registered its running-
// instance row; it is -1 until the owner sets it and after it resets it.  The
// trace points read it through zynid_trace_source (installed by
// zyn_core_start) and write it as the first column of their lines.  The node name (ZYNNODENAME of the environment, else
// the host name) and the host name share one cached text: whichever question
// is asked first fixes it for the life of the process.
//
// Stop modes are one hexadecimal digit in STOPMODE of an RI row whose bits
// are requests (2 stop the transmitter at once, 4 end the monitor).  A set
// ORs the given bits in and a reset clears them, so asking twice for the same
// stop is the same as asking once, and clearing a bit that is not set leaves
// the row as it is.  The read, the heartbeat stamp and the write run inside
// one transaction bracket, so two processes changing one row's mode at the
// same time both get their bits.
// Invariants:
//   1. The stored mode is always one lower-case hexadecimal digit 0 to f.
//   2. Every path of setStopmode / resetStopmode closes the bracket it opened.
// Uses: the running-instance module, the SQL utilities (bracket), the date
// service (now), the environment service (ZYNNODENAME), the trace points.
#include "core/tables/identity.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpxdt.h"
#include "core/db/txguard.h"
#include "core/tables/ri.h"

namespace {

int32_t g_zynid = -1;
bool g_name_fixed = false;
char g_name[ZYNID_NODENAME_MAX + 1] = "";
char g_pid_text[24] = "";

void fix_name(const char *name) {
  std::snprintf(g_name, sizeof g_name, "%s", name);
  g_name_fixed = true;
}

// The host name as the socket layer reports it, or "UNKNOWN".
std::string host_name() {
  char buf[129] = {};
  if (::gethostname(buf, 128) != 0 || buf[0] == '\0') return "UNKNOWN";
  return buf;
}

// One hexadecimal digit as text -> 0..15; -1 for anything else.  An empty
// text (a fresh row) reads as 0.
int hex_mode(const char *text) {
  if (text == nullptr || text[0] == '\0') return 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 16);
  if (end == text || *end != '\0' || v < 0 || v > 15) return -1;
  return static_cast<int>(v);
}

// The shared steps of setStopmode and resetStopmode.
int change_stopmode(int32_t zynid, const char *mode, bool set) {
  const char *fn = set ? "setStopmode" : "resetStopmode";
  const char *given_text = mode != nullptr ? mode : "";
  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  RIelem row{};
  if (getRIelemByZynid(zynid, &row) != 0) {
    LPDIAG("zynlib", "m", 1, "%s ( %s ) for %d failed ( not found ) !", fn, given_text, zynid);
    return 99;
  }
  (void)rpxdt(DT_NOW, row.DTLASTUSED);
  int rc = updRIDtlastused(&row);
  if (rc == 0) rc = getRIelemByZynid(zynid, &row);
  if (rc != 0) {
    LPDIAG("zynlib", "m", 1, "%s ( %s ) for %d failed ( not found ) !", fn, given_text, zynid);
    return 99;
  }
  const int current = hex_mode(row.STOPMODE);
  const int given = (mode != nullptr && mode[0] != '\0') ? hex_mode(mode) : -1;
  int next = -1;
  if (current >= 0 && given >= 0) next = set ? (current | given) : (current & ~given);
  if (current < 0 || given < 0 || next < 0 || next > 15) {
    LPDIAG("zynlib", "m", 1, "%s ( %s ) for %d failed invalid mode ( %d %d %d ) ! ", fn, given_text, zynid, current,
           given, next);
    return 99;
  }
  std::snprintf(row.STOPMODE, sizeof row.STOPMODE, "%x", static_cast<unsigned>(next));
  rc = updRIStopmode(&row);
  LPDIAG("zynlib", "m", 11, "%s ( %s ) for %d ", fn, row.STOPMODE, zynid);
  if (rc != 0) return 99;  // the mode stays as it was, and so does DTLASTUSED
  return tx.commit();
}

}  // namespace

extern "C" {

void zynid_set(int32_t zynid) {
  g_zynid = zynid;
}

long zynid_trace_source(void) { return g_zynid; }

int32_t zynid_get(void) { return g_zynid; }

void zynid_reset(void) { g_zynid = -1; }

const char *zynid_nodename(void) {
  if (!g_name_fixed) {
    char value[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "ZYNNODENAME", value) == 0 && value[0] != '\0')
      fix_name(value);
    else
      fix_name(host_name().c_str());
  }
  return g_name;
}

const char *zynid_hostname(void) {
  if (!g_name_fixed) fix_name(host_name().c_str());
  return g_name;
}

const char *zynid_pid_text(void) {
  std::snprintf(g_pid_text, sizeof g_pid_text, "%ld", static_cast<long>(::getpid()));
  return g_pid_text;
}

int setStopmode(int32_t zynid, const char *mode) { return change_stopmode(zynid, mode, true); }

int resetStopmode(int32_t zynid, const char *mode) { return change_stopmode(zynid, mode, false); }

int zynid_check_mode(const char *mode, const char *mask) {
  const int m = mode != nullptr ? std::atoi(mode) : 0;
  const int k = mask != nullptr ? std::atoi(mask) : 0;
  const int result = m & k;
  LPDIAG("zynlib", "m", 11, "Check mode %d %d %d", m, k, result);
  return result;
}

}  // extern "C"
