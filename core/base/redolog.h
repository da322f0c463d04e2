/* Redo log: replayable command lines of externally requested changes,
   written while the installation runs with backups (BACKUP = ON), rotated by
   size.  Process-wide state, one thread at a time; several processes may
   append to one log. */
#ifndef ZYN_CORE_BASE_REDOLOG_H
#define ZYN_CORE_BASE_REDOLOG_H

#include <stddef.h>
#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RPREDO_NAME_SIZE 256            /* bytes of a redo log name */
#define RPREDO_DEFAULT_MAXSIZE 1000000  /* REDOMAXSIZE when it cannot be read */

/* Appends "%s %8d %-12s %s\n" (now, number, identifier, command line) when
   the switch is on, and rotates the log when it has grown past REDOMAXSIZE
   (NUMREDOLOGS kept).  The line never fails the caller: 0 in every case.  A
   line that cannot be written (file not opened or written, a text holding a
   control character, which would break the line) is reported in the trace
   and as the log message SYS/LOG_ERROR. */
int rpredolog(int32_t number, const char *id, const char *cmdline);
/* The switch: 1 on, 0 off.  The first question asks the environment
   (BACKUP equal to "ON" in any case) unless rpredolog_force_on came first. */
int rpredolog_enabled(void);
/* Switches the redo log on for the rest of the process, whatever BACKUP says. */
int rpredolog_force_on(void);
/* Makes name the process's redo log: 0, or 8 for a null, empty or over-long
   name. */
ZYN_NODISCARD int rpredolog_set_file(const char *name);
/* The redo log's name into out (RPREDO_NAME_SIZE bytes): the name set, else
   the environment value REDOLOGFILE, else redo.log in ARCDIR.  0, or 8 when
   no name can be made. */
ZYN_NODISCARD int rpredolog_file_name(char *out);
/* When the switch is on and the log exists, renames it to a derived unique
   name (the data-set-name service's time-stamp name, taken further while
   that names an existing file).  0. */
int rpredolog_archive(void);

/* Writers of the replayable command lines.  Values are written as they are
   when they hold only letters, digits and ._-/:@%+=, characters, else in
   double quotes with \ before $ ` " and \; the values always shown in double
   quotes are escaped the same way.  So the line, run as a /bin/sh line,
   gives the tool exactly the values. */

/* "zynie   -f\"file\" -v -s -d -r -i%c -o%c -m%d -t\"dtavail\""; a relative
   temporary name becomes absolute; an empty code gives X; id: sender. */
int rpredolog_ie_cmd(int32_t number, const char *file, const char *vdsn, const char *sender,
                     const char *destination, const char *recfm, const char *incode,
                     const char *outcode, int32_t maxrecl, const char *dtavail);
/* "zynie   -q -v -s -d -t\"dtavail\""; id: destination. */
int rpredolog_ie_q_cmd(int32_t number, const char *vdsn, const char *sender, const char *destination,
                       const char *dtavail);
/* The two lines above without the log, into out (size bytes; a neighbour,
   when not null, as " -n" before -t): for the tools that list open work as
   a script.  0; 8 for a null or too small buffer or a value with a control
   character (out then empty). */
int rpredolog_ie_line(const char *file, const char *vdsn, const char *sender, const char *destination,
                      const char *recfm, const char *incode, const char *outcode, int32_t maxrecl,
                      const char *dtavail, char *out, size_t size);
int rpredolog_ie_q_line(const char *vdsn, const char *sender, const char *destination, const char *neighbour,
                        const char *dtavail, char *out, size_t size);
/* "zynsce  -d\"file\" -u -v [-g] -s [-t\"label\"] [-l] -I [-O] -D -F -T\"schedule\" -S%c -V
   [-M%ld] -Y%c -C%c"; options in brackets only when their value is given (-O
   only for a code beginning with A or E, -M above 0); the flags give Y when
   non-zero, else N; id: the station. */
int rpredolog_sce_cmd(int32_t number, const char *file, const char *account, const char *vdsn,
                      const char *originator, const char *sid, const char *codetable,
                      const char *label, const char *codein, const char *code, const char *disp,
                      const char *recfm, const char *schedule, int serial, const char *filetype,
                      long maxrecl, int flagcryp, int flagcomp);
/* "zynredo -p -s -d -v -t\"time\""; id: destination. */
int rpredolog_redo_cmd(int32_t number, const char *vdsn, const char *sender, const char *destination,
                       const char *time);
/* "finished %s" with the text; id: the caller's. */
int rpredolog_finished(int32_t number, const char *id, const char *text);

/* The event log (rpxlog) that reports a line that cannot be written:
   group, name, nargs, the arguments (L as int32_t), then 0.  Until one is
   installed the report is a line on standard error. */
typedef int (*rpredolog_log_fn)(const char *group, const char *name, short nargs, ...);
void rpredolog_set_log(rpredolog_log_fn fn);

#ifdef __cplusplus
}
#endif
#endif
