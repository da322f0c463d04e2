/* The monitor's start, watch and end of the post-processing service zynsp.
   The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONSP_H
#define ZYN_SERVER_MON_MONSP_H

#include <stddef.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The named event that tells zynsp to abort its workers. */
#define MON_SP_ABORT_EVENT "ZYNSP_SIGABRT"

/* Least seconds between two restarts of a service that has ended. */
#define MON_SP_RESTART_GAP 10

/* The service's argument vector after the program: "-d", the keep option
   "-k" (SPKEEP a non-zero number), the debug option "-g<SPDEBUG>" (when the
   key is there), "-t<SPTIMEOUT>" ("1" when missing), "-i<SPINDIR>",
   "-o<SPOUTDIR>", "-a<SPFILESDIR>"; empty options are left out.  The
   program is DSN_PGM of "zynsp".  line (size bytes) gets the command line
   as text: program, "-d" and the six options joined by single blanks, the
   empty ones as empty words ("... -d   -t1 ...").  0, or 99 when a
   directory or the program name cannot be had (FUNCTION_FAILED). */
ZYN_NODISCARD int sp_command(char *line, size_t size);

/* start_service_provider: closes the database, starts zynsp detached with
   the vector above, opens the database again.  0; 99 (sp_command); the
   errno of the failed start (SP_START_FAILED logged); the open's code. */
ZYN_NODISCARD int start_service_provider(void);

/* watch_service_provider: when the zynsp this monitor started has ended, it
   is started again (at most once per MON_SP_RESTART_GAP seconds). */
void watch_service_provider(void);

/* abort_service_provider: when this monitor started zynsp, sets the named
   event ZYNSP_SIGABRT (when it exists) and waits up to mon_child_wait_ms for zynsp to
   end, then SIGTERM, then SIGKILL (mon_child_grace_ms each).  0. */
int abort_service_provider(void);

/* The pid of the zynsp this monitor started, 0 when none. */
int service_provider_pid(void);

/* How long the end of the run waits for a child to end on its own, then
   after SIGTERM and again after SIGKILL, in milliseconds (tests shorten
   it).  Values below 1 restore the default. */
#define MON_CHILD_WAIT_MS 10000
#define MON_CHILD_GRACE_MS 3000
void mon_set_child_wait_ms(int wait_ms, int grace_ms);
int mon_child_wait_ms(void);
int mon_child_grace_ms(void);

#ifdef __cplusplus
}
#endif
#endif
