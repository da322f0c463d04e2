/* Environment key files: text files of "key = value" lines, read and changed
   one key at a time.  Stateless; a change replaces the file whole (through a
   ".wpf" copy), so readers never see a half-written file. */
#ifndef ZYN_CORE_BASE_PARAMFILE_H
#define ZYN_CORE_BASE_PARAMFILE_H

#include <stddef.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PARAMFILE_LINE_MAX 508          /* characters of a line that count */

#define PARAMFILE_ERR_OPEN 20700000     /* ReadParamFile: file cannot be opened */
#define PARAMFILE_ERR_NOKEY 20800000    /* ReadParamFile: key not found */
#define PARAMFILE_ERR_ARG 20900000      /* ReadParamFile: null or empty argument */
#define PARAMFILE_ERR_WARG 21000000     /* WriteParamFile: bad file name, key or value */
#define PARAMFILE_ERR_WOPEN 21100000    /* WriteParamFile: file cannot be opened */
#define PARAMFILE_ERR_WCREATE 21200000  /* new file cannot be created */
#define PARAMFILE_ERR_WWRITE 21300000   /* new file cannot be written */
#define PARAMFILE_ERR_COPYEXISTS 21400000 /* the ".wpf" copy already exists */
#define PARAMFILE_ERR_COPYCREATE 21500000 /* the copy cannot be created */
#define PARAMFILE_ERR_COPYWRITE 21600000  /* write error on the copy */
#define PARAMFILE_ERR_REPLACE 21700000  /* the copy cannot replace the file */

/* Reads the value of key: the second word of the first non-comment line
   whose first word is key (words end at blanks, tabs, quotes, '=' and the
   line end).  out holds at least PARAMFILE_LINE_MAX + 1 bytes.  0, or one of
   20700000, 20800000, 20900000. */
ZYN_NODISCARD int ReadParamFile(const char *file, const char *key, char *out);

/* Sets key to value, or removes it when value is null or empty.  A new file
   is created with mode 0660; a changed file keeps its mode.  The key must be
   one word and the value one line (else 21000000). */
ZYN_NODISCARD int WriteParamFile(const char *file, const char *key, const char *value);

#ifdef __cplusplus
}
#endif
#endif
