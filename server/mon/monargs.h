/* The monitor's command line (two passes), its system environment and the
   initial command file.  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONARGS_H
#define ZYN_SERVER_MON_MONARGS_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* load_system_environment: no machine-wide settings store exists on this
   platform yet, so the ZYNENV and PATH the process inherited stay in
   force.  0. */
int load_system_environment(void);

/* read_environment_flag (argc, argv): before the database is opened, the
   first flag E<file> (or e<file>) of argv[1...] becomes the process's
   environment file: the parameter ZYNENV (fixed from then on) and the
   variable ZYNENV that the programs the monitor starts inherit.  0 (also
   without such a flag), or 99 when the parameter cannot be set ("Monitor
   initialization: Unable to set parameter ZYNENV." to the event log). */
ZYN_NODISCARD int read_environment_flag(int argc, char **argv);

/* mon_check_environment_file: the environment file the process uses (the
   E flag's, else ZYNENV's, else the default name) exists and so does the
   database directory it names (DB); else a message on standard error that
   names the missing one and where its name came from, and 99. */
ZYN_NODISCARD int mon_check_environment_file(void);

/* mon_report_unopened_database: after a failed open, a line on standard
   error that names the environment file and its database directory (DB). */
void mon_report_unopened_database(void);

/* interpret_command_line_1 (argc, argv): argv[1...]; an argument that
   begins with '-' or '/' is a flag.  Each flag text is normalised in place
   (W... gets an upper-case W, E... an upper-case E and keeps the rest,
   every other flag is upper-cased whole); E<file> sets ZYNENV (already
   set to that file by read_environment_flag: nothing), T or T1 sets
   Testmode 1, T0 sets it 0.  0, or 99 when a parameter cannot be set (the
   event-log text names it). */
ZYN_NODISCARD int interpret_command_line_1(int argc, char **argv);

/* interpret_command_line_2 (argc, argv): a plain argument pushes setparm
   with its text; C/C1/C0 set cmdtrace and push setparm "cmdtrace=1"/"=0";
   E... is skipped; I/I1/I0 set Initcmds; L<lang> sets the catalogue
   language and pushes setparm "language=<lang>" (L alone logs
   CMDLINE_MISSING_LANG and ends the pass); T, T1, T0 nothing; any other
   flag logs CMDLINE_UNKNOWN_FLAG.  0, or 99 (a parameter or a push). */
ZYN_NODISCARD int interpret_command_line_2(int argc, char **argv);

/* read_initial_commands: runs every logical line of DSN_MON_INIT as an
   operator command; a file that does not exist is a detail trace line, one
   that cannot be opened otherwise logs FILE_UNAVAILABLE and REPORT.  0. */
int read_initial_commands(void);

#ifdef __cplusplus
}
#endif
#endif
