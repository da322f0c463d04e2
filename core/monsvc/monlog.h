/* The monitor log: catalogue messages of group MONITOR sent to the log
   gateway in pieces (rpmlog), the log file "rlog.log" that the gateway's log
   writer appends every received line to, with rotation by size (rpmmsg,
   log_write_msg, rpmlop, rpmlcl), and the handler of the internal command
   "printLM" (rpmlm).  Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_MONSVC_MONLOG_H
#define ZYN_CORE_MONSVC_MONLOG_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define RPMLOG_FAIL 99
#define RPMLOG_EMPTY 16200000  /* rpmlog: the message text is empty */
#define RPMMSG_NOMEM 16100000  /* rpmmsg: no memory for the line */
#define RPMLOG_WRITE 8         /* log file: a write or flush failed */
#define RPMLOG_OPEN 12         /* rpmlop: the log file cannot be opened */

/* The data-set name of the monitor log ("rlog.log" in the database
   directory). */
#define DSN_ZYN_LOG "DSN_ZYN_LOG"

/* Pieces sent to the gateway: the first "C: " and 241 characters (C the
   class letter), every further one "+: " and the next 241.  A text of 1998
   characters or more is first cut to 1994 and "...". */
#define RPMLOG_PIECE 241
#define RPMLOG_TEXT_MAX 1997

/* Offsets in a log record handed to rpmmsg. */
#define RPMMSG_OFF_TIME 0  /* 4 bytes, seconds since 1970, least significant first; 0 unknown */
#define RPMMSG_OFF_CLASS 4 /* message class letter */
#define RPMMSG_OFF_TEXT 6  /* after one separator byte: the text, NUL-terminated */

/* Defaults: a negative RLOGMAXSIZE counts as this many bytes; CNSMSGS when
   the parameter cannot be read. */
#define RPMLOG_DEFAULT_MAXSIZE 2000000
#define RPMLOG_DEFAULT_CNSMSGS "BES"

/* rpmlog (name, nargs, the arguments as the catalogue entry declares them,
   then a 0).  Formats message name of group MONITOR in LANGUAGE (read once;
   "E" when it cannot be read), hands it to the agent, and, when its class
   letter is one of CNSMSGS ("BES" when unreadable), traces it (level 1 for
   FUNCTION_FAILED, else 15) and sends it to the log gateway in pieces (not
   with LOGINDB 2).  0 also when the class is not selected; 99 the message
   cannot be built; 16200000 the text is empty; else the code of the first
   piece that could not be sent (the rest is dropped). */
ZYN_NODISCARD int rpmlog(const char *name, int nargs, ...);

/* rpmmsg (record): appends one received log line, "C: <time> <text>" (time
   "now" for 0), to the monitor log, and hands class and text (with the time
   in front when CNSMSGS holds "T") to the console log when CNSMSGS holds
   the class.  The result of log_write_msg; 99 for a null record; 16100000
   no memory. */
ZYN_NODISCARD int rpmmsg(const char *record);

/* log_write_msg (line): appends line and a line end to the monitor log and
   rotates the file once it is larger than RLOGMAXSIZE (0: never; negative:
   2000000) with NUMRLOGS (kox_LogfileRenLogs).  0; 8 a write or flush
   failed; 99 the file cannot be opened. */
ZYN_NODISCARD int log_write_msg(const char *line);

/* rpmlop (): opens the monitor log (DSN_ZYN_LOG) for appending unless it is
   open, with the opening line "\nI: <time> \n".  0; 8 the opening line
   cannot be written; 12 the file cannot be opened; 99 DSN_ZYN_LOG cannot be
   resolved. */
ZYN_NODISCARD int rpmlop(void);

/* rpmlcl (): closes the monitor log.  0; 99 when closing fails (the handle
   is forgotten all the same; the next line opens the file anew). */
ZYN_NODISCARD int rpmlcl(void);

/* rpmlm (command number as decimal text): the handler of "printLM": logs
   the stored text of the LM row as LGW and ends the command (or, when the
   message cannot be sent, requeues it one minute later).  A missing LM row
   is reported as REPORT and the command is ended.  0 or the result of
   rpmlog; 99 when the command number, its DTCREATED or the date text
   cannot be had. */
ZYN_NODISCARD int rpmlm(const char *cn_text);

#ifdef __cplusplus
}
#endif
#endif
