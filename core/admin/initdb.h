/* Creation of a new database: the engine's catalogue, the 39 tables, the
   default parameters, the version row, the first user and the partner
   stations of the installation's station definition file, in the calling
   process.  Process-wide state (SQL connection, parameter service): one
   thread at a time. */
#ifndef ZYN_CORE_ADMIN_INITDB_H
#define ZYN_CORE_ADMIN_INITDB_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the database of the environment file envfile (null: the
   process's own; a given one becomes the process's environment file) with
   local station lid (1 to 16 printable characters).  The calling user
   becomes its first user, with privilege A.  Progress through the database
   tools' messages (groups IDB, DBWD), ending with the end mark.
   0 success (also when the station file does not define lid); -5 a missing
   or invalid argument; 28 the environment file does not exist; 99 it has no
   DB key, or the station file is missing (the station loader's code);
   otherwise the code of the failing step.  A creation that fails after the
   engine made its catalogue removes every file it made in the database
   directory, so that no partial database stays; a database that exists
   already fails at the engine's creation and is left as it is. */
ZYN_NODISCARD int zynInitDB(const char *envfile, const char *lid);

/* Options of zynInitDBEx. */
#define ZYNINITDB_EMPTY_STATIONS 1 /* no station file: the station tables stay empty */
#define ZYNINITDB_LC_RESTORE 2     /* LC from "lc.savf" of SPFILESDIR, when there is one */

/* zynInitDB with options, a station definition file or directory of the
   caller's (null or empty: DSN_STAT_INIT; not read with
   ZYNINITDB_EMPTY_STATIONS), and *lid_defined (when given) set to 1 when
   the local station is among the stations loaded (always with empty
   station tables), else 0; INIT_DONE is only reported then.  The results
   of zynInitDB. */
ZYN_NODISCARD int zynInitDBEx(const char *envfile, const char *lid, int options, const char *stations,
                              int *lid_defined);

/* The station loader's report function: the text as message IDB/REPORT;
   the message output's result. */
ZYN_NODISCARD int initdb_report(const char *text);

#ifdef __cplusplus
}
#endif
#endif
