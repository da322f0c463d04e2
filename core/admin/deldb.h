/* Deletion of an installation's database files (and on request its log
   files and temporary files), and the version text of the database.  Runs in
   the calling process; while it deletes, it holds the unique-process marks
   of the monitor, the transmitter and the log gateway, so that none of them
   can start.  One thread at a time. */
#ifndef ZYN_CORE_ADMIN_DELDB_H
#define ZYN_CORE_ADMIN_DELDB_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Selection bits of zynDeleteDB (low byte; none of them set means 1). */
#define ZYNDEL_DB 1        /* every "*.DB" and "*.IDX" file of the database directory */
#define ZYNDEL_LOG 2       /* with 1 or 8: also every "*.log" file there */
#define ZYNDEL_TEMP 4      /* every file of the temporary directory (key TEMP) */
#define ZYNDEL_DB_KEEPENV 8 /* as 1; a given environment file is not made the process's */

/* Deletes what the selection names for the environment file envfile (null
   or empty: the process's own).  Progress through the database tools'
   messages (groups DBDEL, DBWD), ending with the end mark.  0 when the run
   got as far as the deletion, whatever single groups of files gave (a group
   that failed is reported); 34 while a monitor, transmitter or log gateway
   runs for that database (nothing deleted); 18 the caller is neither
   administrator nor operator of the database; -5 an invalid name; 28 the
   environment file does not exist; 99 key DB or TEMP missing; the parameter
   service's code when it fails. */
ZYN_NODISCARD int zynDeleteDB(const char *envfile, int selection);

/* Deletes the "*.DB" files and then the "*.IDX" files of dir, each group
   reported; 0. */
int drop_tables(const char *dir);

/* Deletes the entries of dir whose names match pattern (without regard to
   case; directories are passed over), in name order.  0; the errno of the
   first entry that cannot be deleted (the rest are left); ENOENT when no
   entry matches. */
ZYN_NODISCARD int delete_files(const char *dir, const char *pattern);

/* As delete_files, but an entry named exactly keep (null: none) stays and
   counts as no match. */
ZYN_NODISCARD int delete_files_but(const char *dir, const char *pattern, const char *keep);

/* Copies the version text of the process's database (at most 127
   characters and the NUL) into version (at least 128 bytes).  0; -5 no
   buffer; 28 the environment file does not exist; 31 table DB cannot be
   read or is empty; the parameter service's code when it fails. */
ZYN_NODISCARD int zynGetDBVersion(char *version);

#ifdef __cplusplus
}
#endif
#endif
