/* Environment service: the settings of the installation's environment file
   (named by ZYNENV) and the table of data-set names, loaded once per process
   into a hash table.  Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_BASE_LPENV_H
#define ZYN_CORE_BASE_LPENV_H

#include <stddef.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Actions of lpenv. */
#define LPENV_GETENV 1 /* get one value */
#define LPENV_LIST 2   /* print every value on standard output */

/* Every text output of lpenv holds this many bytes (255 characters and the
   NUL).  A value that does not fit is refused with 8; it is never cut. */
#define LPENV_VALUE_SIZE 256

/* Environment-file key of the database owner's default password, used by the
   default database user exit when DBNAME is not set (see userexit.h). */
#define LPENV_KEY_DFTDBPSW "DBDFTPSW"

/* lpenv (action, key, out, further arguments...).  The first call of a process
   loads the environment file (its result is then the load's result when the
   load fails: 1-6 the command language's codes, 8 a line too long, 20 no
   memory, 99 no environment file name).

   Action LPENV_GETENV copies the value of key into out (LPENV_VALUE_SIZE
   bytes) and returns 0; 4 when the key is missing, 2 when its value is empty,
   8 when the result does not fit, 99 when the environment file name cannot be
   determined.  Keys with their own outputs and further arguments:
     DISABLE        out int16_t: 0 when MODE begins with "n" or "t", else 1
     DBLOG          out int16_t: 1 when DBLOG begins with "Y" or "y", else 0
     DFTAUT         copies the value when present; 0 also when missing
     DSN_ZYNENV     the environment file name
     DBNAME         (char *owner, char *password): database, owner, password;
                    the password is never traced or listed
     DSN_HLP DSN_MSG DSN_MSK DSN_MSK_DDS  (const char *language,
                    const char *group): the file, falling back to the
                    installation's LANGUAGE when the language's file is missing
     USRDAT         (const char *uid): the user's directory, ending in "/"
     DSN_RCV_TEMP DSN_CNV_TEMP DSN_CNV_JOB_IN DSN_CNV_JOB_OUT  (unsigned int)
     DSN_COCO DSN_PGM  (const char *name)
     DSN_DBTAB      (const char *, const char *, const char *)
     DSN_JOB_TEMP DSN_JOB_SEND DSN_DIAG_ARC DSN_RPL_LOG DSN_TRACE_LOG
     DSN_DELREASON  the pattern unfilled; a '%' of the directory part comes
                    back doubled, so that the caller's printf keeps it.
   Any other key: its value as stored (never used as a printf format).
   Action LPENV_LIST prints every value (passwords as "***"); 0.
   Any other action: 1. */
ZYN_NODISCARD int lpenv(int action, const char *key, void *out, ...);

/* Called by lpenv_walk with key and value for every entry; a non-zero result
   stops the walk and becomes its result.  DBUSER is handed out as the owner's
   name only. */
typedef int (*lpenv_walk_fn)(const char *key, const char *value);

/* Calls fn (null: lpenv_print_value) for every entry; loads first when
   needed.  0, the load's error, or the first non-zero result of fn. */
ZYN_NODISCARD int lpenv_walk(lpenv_walk_fn fn);
/* Prints "%-20s = '%s'\n" on standard output (secrets as "***"); 0. */
int lpenv_print_value(const char *key, const char *value);
/* Loads the environment file again into a new table; the load's result. */
ZYN_NODISCARD int lpenv_reload(void);
/* 0 when the file exists, else 8; with DEBUG 1 or more a missing file is
   reported on standard error. */
ZYN_NODISCARD int lpenv_check_file(const char *path);
/* 1 when USRDIRS begins with "S" (either case), else 0. */
ZYN_NODISCARD int lpenv_usrdirs_per_sid(void);
/* 1 when USRADDR begins with "V" (either case), else 0. */
ZYN_NODISCARD int lpenv_usraddr_vdsn(void);

/* The trace front end's source of settings (lpdiag_env_fn of
   core/base/lpdiag.h), installed by zyn_core_start: the get action, loading
   the file first when needed; -1 while a load is in progress (the front end
   then drops its line); an entry without value answers 0 with out empty. */
int lpenv_diag_source(const char *key, char *out, size_t out_size);

#ifdef __cplusplus
}
#endif
#endif
