/* Dump and load of the whole database: zynDumpDB writes the rows of 37
   tables into a dump file, zynWriteDB loads a dump file into the process's
   database; the three table groups' dump and definition functions, the
   partial dumps of the station and single-table exports, and the reports of
   writer and load results.  Process-wide state (command language, marks):
   one dump or load at a time per process. */
#ifndef ZYN_CORE_ADMIN_DUMPDRV_H
#define ZYN_CORE_ADMIN_DUMPDRV_H

#include "core/base/cmdlang.h"
#include "core/base/logfile.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Options of zynWriteDBEx. */
#define ZYNWDB_OPCMDS 1  /* load operator commands (OK rows, KT rows of type OK) too */

/* Writes the header and the rows of every dumped table, appended to dump
   (created with mode 0600 when missing).  envfile (null or empty: the
   process's own) becomes the process's environment file.  The caller must
   be administrator or operator of a database that has users.  0 written;
   -5 a missing or invalid file name; 28 the environment file does not
   exist; 18 not privileged; 99 the dump file cannot be opened or a table
   could not be read or written completely; else the failing service's
   code. */
ZYN_NODISCARD int zynDumpDB(const char *envfile, const char *dump);

/* Loads the dump file into the process's database (envfile, when given, is
   only read: its LANGUAGE and DB keys).  Rows of running processes (RI) and
   connection statistics (AV) are never loaded, operator commands (their OK
   rows and their KT rows of type OK) only through zynWriteDBEx with
   ZYNWDB_OPCMDS.  The caller must be administrator or operator of a
   database that has users.  The load runs in one transaction bracket and
   is committed only when every line was stored: a load that fails leaves
   the database as it was (inside a bracket of the caller's, the caller's
   rollback undoes it) and DBWD/LOAD_UNDONE names the dump file and the
   number of the first bad line.  0 loaded; -5;
   28; 27 the dump file does not exist; 18 not privileged; 99 the DB key
   cannot be read, a statement cannot be defined, the file cannot be opened,
   a line fails (the load stops there), a row could not be stored (the load
   goes on and fails at its end), the commit fails, or the file holds no
   line. */
ZYN_NODISCARD int zynWriteDB(const char *envfile, const char *dump);
ZYN_NODISCARD int zynWriteDBEx(const char *envfile, const char *dump, int options);

/* Asked at a dump line the load refused (after its messages): 1 go on with
   the next line, 0 stop the load. */
typedef int (*zynwdb_ask_fn)(long line, int code);

/* zynWriteDBEx that asks ask (null: stop at once, as zynWriteDBEx) at
   every refused line.  When the answer was to go on, the rest of the file
   is read and checked, and the load ends undone with DBWD/RECOVER_ERROR
   (lines read, lines refused); a stop gives DBWD/RECOVER_FAILED with the
   same counts.  The results of zynWriteDBEx. */
ZYN_NODISCARD int zynWriteDBAsk(const char *envfile, const char *dump, int options, zynwdb_ask_fn ask);

/* The writers of one table group in the group's order, each followed by
   report_table_result: 0, or 99 when a table could not be read or written
   (the other tables are written all the same). */
ZYN_NODISCARD int rpdbd1(LPLOG *log);
ZYN_NODISCARD int rpdbd2(LPLOG *log);
ZYN_NODISCARD int rpdbd3(LPLOG *log);

/* Define the table statements of one group in *table: 0, or the first
   failing rpxcid result after the line "zynwdb: Definition of XX failed
   (rc = N)" on standard output. */
ZYN_NODISCARD int rpdbw1(LPHT **table);
ZYN_NODISCARD int rpdbw2(LPHT **table);
ZYN_NODISCARD int rpdbw3(LPHT **table);

/* Station tables: AC; LU, LX, NK, OP; RT, ST, TT, TC, XP.  0, or 99 as
   rpdbd1.  Outside zynDumpDB the password columns (AC NETPSW, LU PASSWORD,
   OP PSWFROM and PSWTO, BT PASSWORD) are left out of the lines. */
ZYN_NODISCARD int DumpStationInfoTables1(LPLOG *log);
ZYN_NODISCARD int DumpStationInfoTables2(LPLOG *log);
ZYN_NODISCARD int DumpStationInfoTables3(LPLOG *log);

/* One table's writer followed by report_table_result: the writer's result
   (0, or the table layer's failing code). */
ZYN_NODISCARD int dump_JS_entries(LPLOG *log);
ZYN_NODISCARD int dump_RE_entries(LPLOG *log);
ZYN_NODISCARD int dump_PT_entries(LPLOG *log);
ZYN_NODISCARD int dump_BT_entries(LPLOG *log);

/* 0 and no message for 0; 24200000 TABLE_WRITTEN, 24200001
   TABLE_NOT_CLOSED, 256514 INVALID_COLNAME, each 0; any other code
   TABLE_NOT_WRITTEN with the code, 99. */
ZYN_NODISCARD int report_table_result(const char *table, int result);

/* The message of a load result: 1 SYNTAX_ERROR, 2 INVALID_CMD, 3 and 256514
   INVALID_COLNAME, 4 PARM_USED_TWICE, 24 INVALID_INPUT: 0; 0: no message,
   0; any other: no message, 99. */
ZYN_NODISCARD int report_load_code(int code);

#ifdef __cplusplus
}
#endif
#endif
