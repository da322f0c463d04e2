/* Command-script dumps (zynDumpRU: receive entries, job starts and users as
   RESENTR/CREATE, SENDJOB/CREATE and USER/CREATE commands, station tables as
   dump lines) and single-table dumps in the dump line format.  Files are
   appended to (created with mode 0600); passwords are never written into
   them.  Process-wide state of the dump writers: one thread at a time. */
#ifndef ZYN_CORE_ADMIN_DUMPRU_H
#define ZYN_CORE_ADMIN_DUMPRU_H

#include "core/base/logfile.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Selection bits of zynDumpRU (low byte; none of them: receive entries). */
#define ZYNDUMPRU_RE 1       /* resident receive entries */
#define ZYNDUMPRU_BT 2       /* users */
#define ZYNDUMPRU_JS 4       /* job-start entries */
#define ZYNDUMPRU_STATIONS 8 /* station tables as dump lines */

/* Appends the selected groups, in the order RE, JS, BT, stations, behind a
   head of two comment lines.  envfile (null or empty: the process's own)
   becomes the process's environment file.  0; -5 an invalid name; 28 the
   environment file does not exist; 99 the output file cannot be opened;
   else the code of the failing step (the lines written before it stay). */
ZYN_NODISCARD int zynDumpRU(const char *envfile, const char *outfile, int selection);

/* The command lines of one table into an open file; receive entries and job
   starts only while their command's status begins with "pn".  0, or the
   engine's code. */
ZYN_NODISCARD int dumpru_RE(LPLOG *log);
ZYN_NODISCARD int dumpru_JS(LPLOG *log);
ZYN_NODISCARD int dumpru_BT(LPLOG *log);

/* One group of tables in the dump line format, behind a head comment: 99
   when the file cannot be opened, else the writers' result. */
ZYN_NODISCARD int zynDumpStations(const char *outfile);
ZYN_NODISCARD int zynDumpParameter(const char *outfile);
ZYN_NODISCARD int zynDumpUser(const char *outfile);
ZYN_NODISCARD int zynDumpResidentReceiveEntries(const char *outfile);
ZYN_NODISCARD int zynDumpJobstartEntries(const char *outfile);

#ifdef __cplusplus
}
#endif
#endif
