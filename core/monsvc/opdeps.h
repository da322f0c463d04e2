/* Services of the neighbouring monitor-service modules that the operator
   commands call: the monitor log, the internal command stack, transmitter
   control, the monitor caches, the load check, the command end inside the
   monitor and the console control.  Declarations only, as those modules
   define them. */
#ifndef ZYN_CORE_MONSVC_OPDEPS_H
#define ZYN_CORE_MONSVC_OPDEPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Monitor log: catalogue message name of group MONITOR with nargs
   arguments (texts or 32-bit numbers). */
int rpmlog(const char *name, int nargs, ...);

/* Internal command stack of the process: op '[' PUSH, '\\' POP, ']' READ. */
int rpmcmd(int op, char *name, int16_t *priority, char *params);

/* Transmitter control by code (6 reload parameters, 7 reload stations). */
int rpmxmt(int code);

/* Monitor caches: operation STGET 3 / STUPDT 4, cache STFLAGSUSPND 5 /
   STSIDNEIGHB 6. */
int rpmst(int operation, int cache, const char *key, void *value);

/* Holding of log-table rows while on (1); 0 writes them. */
int rpm_defer_lt(int on);

/* Command end inside the monitor ("e", "q", or a request for rpxec). */
int rpmecp(int32_t cn, const char *request, const char *deletedby, const char *xiddeleted);

/* The load check. */
int rpmstat_loadcheck(void);

/* Console control: "start_cns" or "stop_cns" with a console name. */
int rpmoss(const char *action, const char *name);

#ifdef __cplusplus
}
#endif

/* Codes of rpmst and rpmxmt as their modules number them. */
#ifndef STGET
#define STGET 3
#define STUPDT 4
#define STFLAGSUSPND 5
#define STSIDNEIGHB 6
#endif
#ifndef RPMCMD_PUSH
#define RPMCMD_PUSH '['
#endif
#define RPMXMT_FLUSH_PARAMS 6
#define RPMXMT_FLUSH_STATIONS 7

#endif
