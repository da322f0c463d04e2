/* The monitor program's entry: its mode words install, remove and console,
   the service run under systemd, the status reports, the event log and the
   stop handlers.  The monitor's thread; the stop handler is a signal
   handler. */
#ifndef ZYN_SERVER_MON_MONSVC_UNIT_H
#define ZYN_SERVER_MON_MONSVC_UNIT_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The service's names. */
#define MON_SERVICE_NAME "zynMonitor"
#define MON_SERVICE_DISPLAY "zyn Monitor"
/* The environment variable that names the unit directory, and its value
   when unset. */
#define MON_UNIT_DIR_VAR "ZYNUNITDIR"
#define MON_UNIT_DIR_DEFAULT "/etc/systemd/system"
/* The unit file's name and the link that asks for automatic start. */
#define MON_UNIT_FILE "zynMonitor.service"
#define MON_UNIT_WANTS_DIR "multi-user.target.wants"
/* How long remove waits for a running monitor to stop (seconds). */
#define MON_REMOVE_STOP_WAIT_S 60

/* Service states of report_service_status. */
#define MON_SVC_STOPPED 1
#define MON_SVC_START_PENDING 2
#define MON_SVC_STOP_PENDING 3
#define MON_SVC_RUNNING 4

/* monitor_program_main (argc, argv): an argument -h, --help (also -help,
   /h, /?, -?) prints the usage on standard output and gives 0, touching
   nothing else.  With no argument, or a first argument that is no mode
   word, the program runs as the service: under systemd (INVOCATION_ID set)
   the monitor run, else a line on standard error that names "zynmon
   console" and "zynmon --help", and 1.  The mode word is the first argument
   after its '-' or '/', or install, remove or console alone; ignoring case:
   install
   (options u <account>, x <password>, s automatic start), remove, console
   (the monitor in the foreground with the other arguments); any other word
   0.  The result is the process's exit code. */
int monitor_program_main(int argc, char **argv);

/* The monitor run as a service (SIGTERM is the stop request): start
   pending, the run, stopped.  Its exit code. */
int monitor_service_main(int argc, char **argv);

/* install_monitor_service: writes the unit file into the unit directory
   (created when missing): description, the network as dependency,
   ExecStart the program's full path in quotation marks, User= the account
   when one was given (else none: root), Environment ZYNENV when the
   installing process has one; with automatic start also the wants link.
   Prints "zyn Monitor installed.\n" or the failure ("Unable to install %s
   - %s\n", "CreateService failed - %s\n").  0 or the errno of the failure
   (EEXIST: a unit is there already; EINVAL: an account or path that cannot
   stand in a unit file).  The password is accepted and not used: a unit
   runs as its user without one. */
ZYN_NODISCARD int install_monitor_service(const char *account, int automatic);

/* remove_monitor_service: stops the monitor running on the unit's
   installation (the ZYNENV of its Environment line, else the caller's):
   SIGTERM after the identity check, "Stopping zyn Monitor." and a "." per
   further second while it stops (at most MON_REMOVE_STOP_WAIT_S), then
   "\nzyn Monitor stopped.\n" or "\nzyn Monitor failed to stop.\n" (result
   1052); then deletes the wants link and the unit file.  Prints
   "zyn Monitor removed.\n", "OpenService failed - %s\n" (no unit) or
   "DeleteService failed - %s\n".  0, 1052, or the errno. */
ZYN_NODISCARD int remove_monitor_service(void);

/* The unit file's text for program, account (null or empty: none) and
   zynenv (null or empty: none); 0, or EINVAL when a value cannot stand in
   a unit file (a control character; an account outside
   [A-Za-z0-9._-]). */
ZYN_NODISCARD int mon_unit_text(const char *program, const char *account, const char *zynenv, char *out, int size);

/* report_service_status (state, exit code, wait hint): always reported in
   console mode; as a service the state goes to the trace.  1. */
int report_service_status(int state, int exit_code, int wait_hint_ms);

/* add_to_event_log (text): console mode: the text on standard output
   (with a line end); as a service: syslog, ident "zynMonitor", the line
   "zynMonitor error: %d" (the last errno) and the text.  Nothing for
   null. */
int add_to_event_log(const char *text);

/* request_monitor_stop: sets the stop event; before it exists the request
   is kept and "EhServerStopEvent not assigned" is written to standard
   error.  Async-signal-safe. */
void request_monitor_stop(void);

/* monitor_service_control (control): the service's stop control, SIGTERM,
   sets the stop event; other signals do nothing.  Async-signal-safe. */
void monitor_service_control(int control);

/* console_control_handler (event): Ctrl+C, SIGINT, sets the stop event;
   other signals do nothing.  Async-signal-safe. */
void console_control_handler(int event);

/* run_monitor_in_console (argc, argv): installs the stop handlers and runs
   the monitor in the foreground; its exit code (1 when the handlers cannot
   be installed). */
int run_monitor_in_console(int argc, char **argv);

/* last_error_text (buf, size): "<text of errno> (0x<errno>)" in buf; an
   empty text when the text and 14 more characters do not fit.  errno is
   left as it was. */
void last_error_text(char *buf, int size);

/* Console mode (set by the mode word console); 1 or 0. */
int mon_console_mode(void);
void mon_set_console_mode(int on);

/* Installs monitor_service_control for SIGTERM and console_control_handler
   for SIGINT.  0 or errno. */
ZYN_NODISCARD int mon_install_stop_handlers(void);

#ifdef __cplusplus
}
#endif
#endif
