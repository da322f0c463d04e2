// What the modules of the command-end handling share (private to
// core/monsvc): the state of the command being ended, the report helpers,
// the removal of temporary files, the partner's end-to-end-response mode
// and the closing rule.  The state is valid during one run of execEC or
// end_cmd; one thread at a time (the monitor's).
#ifndef ZYN_CORE_MONSVC_CMDEND_INT_H
#define ZYN_CORE_MONSVC_CMDEND_INT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/db/txguard.h"
#include "core/monsvc/endwork.h"
#include "core/tables/kt.h"

namespace zyn::monsvc {

// Copies text into a fixed field of size bytes, cut to fit and always
// terminated; null is the empty text.
inline void put_n(char *field, size_t size, const char *text) {
  const size_t n = text != nullptr ? ::strnlen(text, size - 1) : 0;
  if (n > 0) std::memcpy(field, text, n);
  field[n] = '\0';
}
template <size_t N>
void put(char (&field)[N], const char *text) {
  put_n(field, N, text);
}

// A new command's KT row: CN, CMDTYPE and PRIORITY, created and scheduled
// now, in status (the rest cleared).
inline KTelem new_command(int32_t cn, const char *type, int16_t priority, const char *now, const char *status) {
  KTelem kt{};
  kt.CN = cn;
  put(kt.CMDTYPE, type);
  kt.PRIORITY = priority;
  put(kt.DTCREATED, now);
  put(kt.DTSCHEDULE, now);
  put(kt.STATUS, status);
  return kt;
}

// The command being ended.
extern int32_t Mcn_cmd;        // its number
extern char Ms_cncmd[12];      // its number as decimal text
extern char Mkt_cmd[3];        // its CMDTYPE
extern char Mdt_now[20];       // now, taken once per run
extern char Mrequest[3];       // "e", "d", or "wn" once put on wait
extern int32_t Mcn_ec;         // the EC command being processed (0 for end_cmd)
extern int16_t Mdelete_at_once; // CMDDELETE, or 1 for LM, BB and OK

// Loads the parameter values once per process.
void ensure_params();

// True when type is one of the ":"-separated types of list.
bool type_in(const char *list, const char *type);

// MONITOR "FUNCTION_FAILED" (function, call text, code).
void func_failed(const char *function, const std::string &call, int rc);

// Ends the change of tx: committed when rc is 0, else rolled back.  A
// failure is reported, after the rollback (the message may be stored), as
// FUNCTION_FAILED of function with the call text what, or with
// "sqlSetAutocommOn()" for a failed commit: 0, or 99.
int end_change(zyn::sql::TxGuard &tx, int rc, const char *function, const char *what);

// rpdcch DBCGET of field of command cn into data (length bytes at most, 0:
// the field's size); a failure is reported as FUNCTION_FAILED of function
// with the call text "rpdcch(DBCGET, <cnname>, QUOTE(<field>), ...)".  0 or
// the cache's code.
int cache_get(const char *function, const char *cnname, const char *cn, const char *field, void *data, int length);
// rpdcch DBCUPDT of a 32-bit field, reported like cache_get.
int cache_put_int(const char *function, const char *cn, const char *field, int32_t value);

// Removes a file and logs "DSN_DEL_FAILED" or "DSN_DELETED" (file, type,
// Ms_cncmd).  True when it was removed.
bool remove_logged(const char *path, const char *type);
// Removes the temporary file of a stored name: the name is made absolute
// (R2ATmpFname; failure FUNCTION_FAILED of function and 99), then removed
// unless the process environment variable ZYNNOTMPDEL is set.  0 or 99.
int remove_temp(const char *function, const char *stored, const char *type);

// The log context of the messages about the command being ended (R with
// the incoming file for QS, IZ and IE; S with the send entry for SK, SE).
void set_end_context();

// The partner's EERP_OUT (how end-to-end responses to it are sent) into
// out (11 bytes).  0, or the partner-parameter service's code.
int eerp_out(const char *sid, char *out);
bool eerp_held(const char *mode);  // "HOLD" or "HOLDIMMED"

// Deletes the command of that type with all its rows (the cleanup's
// deletion).
int delete_command(const char *s_cn, const char *type);

// Results of the closing rule.
constexpr int kCloseDone = 0;     // go on with the report
constexpr int kCloseWaiting = 1;  // an end-to-end response waits for its file
// The closing rule shared by execEC (direct false) and end_cmd (direct
// true): deletes at once or leaves the command for the cleanup, puts
// incoming files and deliveries whose partner holds end-to-end responses on
// wait, and releases them when their end-to-end response ends.  ec_dtdone
// is the EC command's DTDONE (execEC).  REQUIRES: Mdelete_at_once set by
// the caller.  kCloseDone, kCloseWaiting, or 99.
int close_command(bool direct, const char *ec_dtdone);

// True for a command that has gone through its end: ended ("e"), deleted
// ("d"), or waiting after its end for its end-to-end response ("w").
bool has_ended(const char *status);

// Ends parent (an incoming file, or with send_entry a send entry) with
// request ("e" or "d") once its count of ended children (CNTACKN) has
// reached CNTIZANDSE or CNTSK, unless it has ended already.  0 (also for a
// parent that is gone), 99 when its row cannot be read (FUNCTION_FAILED of
// function), else the code of rpmecp.
int end_parent(const char *function, int32_t parent, bool send_entry, const char *request);

// The serialisation label last read with a send entry (ReadSELine).
std::string &serial_label();

// How an end makes its once-only effects (ec_once) for a scope; at its end
// they are made at once again and what was kept is dropped.
struct OnceScope {
  explicit OnceScope(int mode) { ec_once(mode); }
  ~OnceScope() { ec_once(EC_ONCE_NOW); }
  OnceScope(const OnceScope &) = delete;
  OnceScope &operator=(const OnceScope &) = delete;
};

}  // namespace zyn::monsvc

#endif
