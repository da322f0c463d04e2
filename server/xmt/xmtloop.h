/* The transmitter's frame: its command line, start-up, main loop, the
   scheduling pass that starts senders for ready commands, and the two stop
   modes.  Process-wide state of the single-threaded transmitter. */
#ifndef ZYN_SERVER_XMT_XMTLOOP_H
#define ZYN_SERVER_XMT_XMTLOOP_H

#include <stdint.h>

#include "server/xmt/xmtpipe.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Exit codes of the transmitter besides a log-gateway connection's code. */
#define XMT_EXIT_OK 0
#define XMT_EXIT_NO_DB 57
#define XMT_EXIT_FAIL 99

/* The program: options "-" or "/" and a letter, case-insensitive: E<file>
   the environment file (glued to the letter), T test mode; anything else is
   logged as INVALID_PARM and ignored.  Runs until 'e' or 's' comes through
   the pipe (SIGINT and SIGTERM count as 'e', a second one as 's'), the
   monitor that started it ends, or an internal failure; the exit code (57
   also when ZYNENV names no installation, said on standard error). */
int xmt_main(int argc, char **argv);

/* Reads the command line: the result of the last value set (0 when none or
   it succeeded). */
int get_xmt_args(int argc, char **argv);

/* One scheduling pass over the ready commands (status "<state>n", "<state>t"
   in test mode) due now: at most 10 cycles, each starting senders in order
   of PRIORITY then DTSCHEDULE within the limits.  0 or 99. */
ZYN_NODISCARD int start_sub(char state);

/* The stop: sets the children's stop or end event, waits (bounded) for the
   running children, closes the queue.  0 or 99. */
ZYN_NODISCARD int quit(xmt_state *state);

/* The display text of a protocol letter: "TCP/IP", "X.25" ... (a
   process-wide buffer for an unknown letter). */
const char *protocol_text(char letter);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace zyn::xmt {

// Removes the started-list nodes of a sender; their command numbers.
std::vector<int32_t> started_remove(int32_t pid);
// The unhandled candidates of the current cycle that are send jobs of the
// station.
std::vector<int32_t> unhandled_send_jobs(const std::string& sid);
// The transmitter's state (stop flags) for tests.
xmt_state& state();
// Forgets the lists and counters of the scheduling pass (a fresh start).
void loop_reset();

}  // namespace zyn::xmt
#endif
#endif
