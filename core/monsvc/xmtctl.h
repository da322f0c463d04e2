/* Transmitter control: the monitor starts the transmitter zynxmt, wakes it,
   asks it to reload its caches and stops it, by single command bytes
   written into the transmitter's pipe.  Process-wide state (stopped flag,
   pipe handle), one thread at a time. */
#ifndef ZYN_CORE_MONSVC_XMTCTL_H
#define ZYN_CORE_MONSVC_XMTCTL_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of rpmxmt. */
#define XMT_WAKE 0          /* 'f'; starts the transmitter when it does not run */
#define XMT_END 1           /* 'e'; waits up to 5 seconds for a running transmitter */
#define XMT_START 2         /* start unless it runs; waits up to 10 seconds for it */
#define XMT_STOP 3          /* 's'; waits up to 50 seconds for a running transmitter */
#define XMT_RUNNING 4       /* 1 running, 0 not */
#define XMT_FLUSH_ALL 5     /* 'a' */
#define XMT_FLUSH_PARAMS 6  /* 'p' */
#define XMT_FLUSH_STATIONS 7 /* 'n' */
#define XMT_FLUSH_JS 8      /* 'j' */
#define XMT_RECONNECT 9     /* reconnect this process to the log gateway */

/* Results. */
#define XMT_ACTIVE_RC 4   /* xmt_start: it runs already */
#define XMT_STOPPED_RC 8  /* the transmitter was stopped by this process */
#define XMT_NONE_RC 12    /* no transmitter ran within the wait */
#define XMT_BAD_CODE 16
#define XMT_FAIL 99

#define XMT_NAME_MAX 254   /* longest pipe name */
#define XMT_NAME_SIZE 256  /* buffer of a pipe or event name */

/* rpmxmt (code), by code:
     0, 5-8  8 when stopped; else the result of xmt_send with the code's
             byte when the transmitter runs, or of xmt_start when not;
     1       8 when stopped; 12 when none ran within 5 waits of 1 second;
             else the result of xmt_send('e'); on 0 the stopped flag is set;
     2       xmt_start;
     3       as 1 with 's' and waits of 10 seconds; 8 also logs XMT_STOPPED;
     4       1 or 0;
     9       0 (the gateway connection is closed, and opened again a second
             later with the sender letter "X");
     other   16.
   The stopped flag is set at process start: nothing but 2, 4 and 9 acts
   until the first start attempt. */
ZYN_NODISCARD int rpmxmt(int code);

ZYN_NODISCARD int xmt_wake(void);
ZYN_NODISCARD int xmt_flush_all(void);
ZYN_NODISCARD int xmt_flush_params(void);
ZYN_NODISCARD int xmt_flush_stations(void);
ZYN_NODISCARD int xmt_flush_js(void);
ZYN_NODISCARD int xmt_end(void);
ZYN_NODISCARD int xmt_stop(void);
/* 4 it runs already (XMT_ACTIVE); 99 it could not be started; 0 after a
   start (XMT_START), whether or not it came up within 10 seconds: the wait
   ends as soon as the transmitter says it is ready (xmt_tell_ready) or
   ends.  Clears the stopped flag in every case. */
ZYN_NODISCARD int xmt_start(void);
/* The transmitter's side of the start: the descriptor its starter waits
   on, taken from the environment (the variable is removed, the descriptor
   closes on exec); -1 when it was not started that way. */
int xmt_ready_channel(void);
/* Says "ready" through fd (from xmt_ready_channel) once the transmitter's
   pipe takes bytes, and closes it.  0 (also for fd -1); 99 the write
   failed. */
ZYN_NODISCARD int xmt_tell_ready(int fd);
/* 1 when the unique-process name "ZYNXMT" is held, else 0. */
int xmt_running(void);
/* Writes byte into the transmitter's pipe (opened on first use and kept);
   a write that fails closes the pipe, opens it again and is tried once
   more.  0 written, 99 any failure (traced). */
ZYN_NODISCARD int xmt_send(char byte);
/* Starts "zynxmt /e<ZYNENV> [/t]" (program DSN_PGM "zynxmt"; "/t" when
   TESTMODE is not 0) detached, after closing the pipe, with the write end
   of a ready pipe that xmt_start waits on.  0; 99 a setting is
   missing (PARM_UNAVAILABLE or FUNCTION_FAILED); else the system's error
   number of the failed start. */
ZYN_NODISCARD int xmt_spawn(void);
/* The pipe name "\\.\pipe\<DB>\zynxmt" with every ':' turned into 'q'
   (XMT_NAME_SIZE bytes).  0; 99 when DB cannot be read or the name would be
   longer than 254 characters. */
ZYN_NODISCARD int make_qname(char *name);
/* The pipe's event name: the pipe name with every '\' turned into '/'
   (XMT_NAME_SIZE bytes).  0; 99 for a null or over-long name. */
ZYN_NODISCARD int xmt_event_name(const char *qname, char *event_name);

/* The length of one "second" of the waits above in milliseconds (1000;
   tests shorten it).  Values below 1 give 1000. */
void xmt_set_second_ms(int ms);

#ifdef __cplusplus
}
#endif
#endif
