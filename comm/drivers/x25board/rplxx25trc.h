#pragma once
/* Traces and error logs of the X.25 board driver and the Eicon card driver
   (one process uses one of them): the trace level LITRACELVL, the process
   name "S_<pid>" or "R_<pid>" that heads their catalogue messages, the
   hexadecimal conversion of USERDATA and FACILITIES, and the waits' clock.
   One thread; the state is process-wide. */
#include <cstdint>

extern "C" {

/* Reads LITRACELVL and sets the process name to prefix and the process id.
   0, or 99 when the parameter cannot be read. */
int x25trc_init(const char *prefix);
int16_t x25trc_level(void);
const char *x25trc_process_name(void);

/* At LITRACELVL 4 or more (X25Trace) or 7 or more (X25TraceDetail): the
   text (at most 1024 characters) as "X25: text" on standard output and in
   the line log. */
void X25Trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void X25TraceDetail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* The catalogue message name of group LINE with the process name and text
   (at most 199 characters). */
void x25trc_message(const char *name, const char *text);
/* Opens the transmitter's stop event into *stop when it is not open yet:
   0, or -1 after X25_WARN "<who>: rplOpenStopEvent failed rc = 0". */
int x25trc_open_stop(int *stop, const char *who);
/* X25_ERROR with text; above LITRACELVL 1 also standard output and the line
   log. */
void NETX25_logError(const char *text);
/* "NETX25:Cause = %d: %s, Diagnostic = %d" with the board's cause text:
   X25_ERROR, and above LITRACELVL 3 standard output and the line log. */
void NETX25_logCause(int cause, int diagnostic);

/* Hexadecimal text to bytes: at most room bytes into out (zeroed first);
   a text of odd length or with a character that is no hexadecimal digit
   gives none.  The number of bytes written. */
int X25HexToBytes(const char *text, unsigned char *out, int room);

/* Where the catalogue messages (and the traces, with an empty name) go
   instead of the event log and the line log (tests); null: those logs. */
typedef void (*x25trc_sink)(const char *name, const char *pid, const char *text);
void x25trc_set_sink(x25trc_sink sink);

/* The clock of the drivers' time-outs in milliseconds (monotonic); a test
   replaces it so that a 60-second wait passes at once.  Null: the system's
   monotonic clock. */
typedef int64_t (*x25trc_clock)(void);
void x25trc_set_clock(x25trc_clock clock);
int64_t x25trc_now_ms(void);
/* The drivers' pauses; a test replaces them with the clock's steps. */
typedef void (*x25trc_sleep)(int ms);
void x25trc_set_sleep(x25trc_sleep sleep);
void x25trc_pause_ms(int ms);

/* Time-out of a wait: TIMEOUT seconds times 1000, 60000 for 0 or less. */
int x25trc_timeout_ms(int32_t seconds);

}  // extern "C"
