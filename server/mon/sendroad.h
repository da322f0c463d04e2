/* What the handlers of the monitor's send road share (send entries to send
   jobs, local send jobs, send preparation, send errors): the neighbouring
   services they call through one replaceable table, the FUNCTION_FAILED
   report, reads and writes of command fields through the field cache, and
   the status changes that keep a command's mode letter.  The monitor's
   thread only. */
#ifndef ZYN_SERVER_MON_SENDROAD_H
#define ZYN_SERVER_MON_SENDROAD_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#include <cstring>
#include <string>

namespace zyn::mon {

// The services of other modules that the send road calls, replaceable as a
// whole (their checks record the calls).  Defaults: rpmxmt, rpmjobs,
// zynuee, rpmst, rpmecp, rpmcbb.
struct SendPeers {
  int (*xmt)(int code);
  int (*jobs)(int32_t cn, int16_t success, int16_t force);
  int (*uee)(int32_t code, const char *text1, const char *text2, const char *text3, const char *text4);
  int (*st)(int operation, int cache, const char *key, void *value);
  int (*ecp)(int32_t cn, const char *request, const char *deletedby, const char *xiddeleted);
  int (*cbb)(int32_t cn, const char *name, int nargs, ...);
};
const SendPeers &send_peers();
// Installs p (null fields keep the defaults); null: the defaults again.
void set_send_peers(const SendPeers *p);

// Logs FUNCTION_FAILED (function, call, rc) of group MONITOR.
void func_failed(const char *function, const std::string &call, int rc);

// rpdcch DBCGET of field of command cn into data (length bytes at most, 0:
// the field's size).  A failure is reported as FUNCTION_FAILED of function
// with the call text "rpdcch(DBCGET, <cnname>, QUOTE(<field>), <var>, 0)".
// 0 or the cache's code.
int get_field(const char *function, const char *cnname, const char *cn, const char *field, const char *var,
              void *data, int length);

// The two-letter status of letter and the mode letter of old ('n' when old
// has none).
std::string with_mode(char letter, const char *old);

// Writes STATUS of command cn as letter followed by the mode letter of its
// cached STATUS (DBCUPDT).  0 or the cache's code (the read's or the
// write's).
int set_status_letter(const char *cn, char letter);

// Where a handler of the send road could not finish a command that the
// monitor holds ("a"), the command is held: its STATUS becomes "h" with
// its mode letter and its last error (FK) records the handler's code, so
// that it does not wait in "a" unseen.  A command no longer in "a" is left
// alone.  The code is passed through.
int hold_unfinished(const char *cn, int code);

// Copies text (null: empty) into a text field, cut to the field.
template <size_t N>
void put(char (&field)[N], const char *text) {
  const char *t = text != nullptr ? text : "";
  const size_t n = strnlen(t, N - 1);
  std::memcpy(field, t, n);
  field[n] = '\0';
}

// The command number of text (0 when it is none).
int32_t cn_of(const char *text);

}  // namespace zyn::mon
#endif

#endif
