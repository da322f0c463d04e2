/* The log gateway program zynlgw: its command line, the start of the
   server, the table of client slots and the accept loop.  Process-wide
   state; lgwmain and rpwlgw run in the program's main thread. */
#ifndef ZYN_SERVER_LGW_LGWMAIN_H
#define ZYN_SERVER_LGW_LGWMAIN_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LGW_CLIENT_SLOTS 64
#define LGW_DEFAULT_PORT 2956
#define LGW_BIND_RETRIES 20
#define LGW_BACKLOG 11

/* The program: options "-" or "/" in either case: E<file> the environment
   file, T no check whether the monitor runs; anything else is reported
   ("print: E: <INVALID_PARM> <option>") and start-up goes on.  Opens the
   database (57 when ZYNENV names no installation, the reason on standard
   error, or when it cannot), starts the console output ZYNCNS, runs the
   server and returns its result as the exit code (0 after a stop through
   the stop event, SIGINT or SIGTERM). */
ZYN_NODISCARD int lgwmain(int argc, char **argv);

/* The server: presence event, stop event, writer threads, listening socket
   (SERVER and PORT of the environment file: SERVER as a dotted address or a
   name; without it the address of this host's name when that is a loopback
   address, else loopback; PORT default 2956), then the accept loop until
   the stop event is set.  0 after an orderly stop, else the code of the
   failed step (lgwutil.h). */
ZYN_NODISCARD int rpwlgw(int no_monitor_check);

/* 1 when the monitor holds its unique-process name MONITOR, else 0. */
int monitor_running(void);

#ifdef __cplusplus
}
#endif
#endif
