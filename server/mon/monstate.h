/* The monitor's process-wide run state: its exit code, the end flag of the
   working loop, the log mode, the disabled flag, and the unnamed stop event
   that the stop handlers set.  One thread (the monitor's) except for
   request_monitor_stop, which a signal handler may call. */
#ifndef ZYN_SERVER_MON_MONSTATE_H
#define ZYN_SERVER_MON_MONSTATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exit codes of a monitor run. */
#define MON_EXIT_OK 0
#define MON_EXIT_FORCED 4       /* exit "FORCED END" */
#define MON_EXIT_DISABLED 5     /* the database is disabled (MODE) */
#define MON_EXIT_RESOURCES 7    /* the resources check failed */
#define MON_EXIT_NO_DB 57       /* the database cannot be opened */
#define MON_EXIT_BAD_EXIT 91    /* exit with an unknown text */
#define MON_EXIT_INTERNAL 92    /* exit "INTERNAL_ERROR" */
#define MON_EXIT_BAD_COMMAND 93 /* an internal command with an unknown name */
#define MON_EXIT_NO_SP 94       /* the post-processing service could not be started */
#define MON_EXIT_INIT 96        /* initialize_monitor or rpmdok failed */
#define MON_EXIT_CYCLE 97       /* Initcmds unreadable, or a loop cycle failed */
#define MON_EXIT_UNSET 98       /* the loop ended without a code */
#define MON_EXIT_REPORT 99      /* a status report was refused */

/* Results of the sleep and dispatch when the stop event is set. */
#define MON_STOPPED 97

/* Log mode 2: no log gateway, log messages go to the database only. */
#define MON_LOGMODE_DB_ONLY 2

/* The run state.  monitor_exit_code starts at 98, loop_end_flag at 0. */
int32_t mon_exit_code(void);
void mon_set_exit_code(int32_t code);
int mon_loop_end(void);
void mon_set_loop_end(void);
int32_t mon_log_mode(void);
void mon_set_log_mode(int32_t mode);
int mon_disabled(void);
void mon_set_disabled(int disabled);

/* Back to the state of a new process (tests run several monitors in one
   process, one after the other). */
void mon_state_reset(void);

/* leave_command_loop (code): sets loop_end_flag and the exit code, sets the
   log context to process "M" 1 with context letter "M", traces
   "leave_command_loop %d".  0. */
int leave_command_loop(int32_t code);

/* Sleeps ms milliseconds (signals do not cut it short). */
void mon_pause_ms(int ms);

/* The log context of the monitor's own work: process "M" 1, letter "M". */
void mon_reset_log_context(void);

/* Ends the transmitter with code XMT_END or XMT_STOP of rpmxmt when it
   runs; a transmitter that does not run is not waited for.  The result of
   rpmxmt, or 12 (none runs). */
int mon_xmt_stop(int code);

/* The stop event (EhServerStopEvent): created by initialize_monitor, set by
   request_monitor_stop, never reset.  mon_stop_event_create makes it
   (0); mon_stop_event_exists tells whether it was made. */
int mon_stop_event_create(void);
int mon_stop_event_exists(void);
/* 1 once the event is set. */
int mon_stop_requested(void);
/* Sets the event.  Async-signal-safe: it stores a flag and posts the
   monitor's own wake-up semaphore (when the sleep has made it) so that a
   sleep in progress ends at once.  0; 8 when the event was not created yet
   (the request is kept all the same and ends the run once it has started). */
int mon_stop_event_set(void);

#ifdef __cplusplus
}
#endif
#endif
