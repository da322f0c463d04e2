/* Configuration files of libkoxutil: a text file of [sections] holding
   name=value parameters, read whole into a handle, changed in memory and
   written back on flush.  A handle belongs to one thread. */
#ifndef KOX_CNFFILE_H
#define KOX_CNFFILE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error numbers (band 24400000). */
#define KOX_CNF_ERR_NOMEM 24400000        /* no memory for the handle (or no handle) */
#define KOX_CNF_ERR_OPEN 24401000         /* + errno: file cannot be opened, created or flushed */
#define KOX_CNF_ERR_LINEBUF 24402000      /* no memory for the line buffer */
#define KOX_CNF_ERR_READ 24403000         /* + errno: read error while loading */
#define KOX_CNF_ERR_GROW 24404000         /* no memory to enlarge the model */
#define KOX_CNF_ERR_NOSECTIONS 24405000   /* no section / parameter before any section */
#define KOX_CNF_ERR_WRSECTION 24406000    /* a section line cannot be written */
#define KOX_CNF_ERR_WRPARAM 24407000      /* a parameter line cannot be written */
#define KOX_CNF_ERR_NOSECTION 24408000    /* section not found */
#define KOX_CNF_ERR_NOPARAMS 24409000     /* the section has no parameter */
#define KOX_CNF_ERR_NOPARAM 24410000      /* parameter not found */
#define KOX_CNF_ERR_PARAMLIST 24411000    /* the parameter is not in its section's list */
#define KOX_CNF_ERR_SECTIONLIST 24412000  /* the section is not in the list */
#define KOX_CNF_ERR_NONEXTSECTION 24413000 /* no section after the given one */
#define KOX_CNF_ERR_NONEXTPARAM 24414000  /* no parameter after the given one */
#define KOX_CNF_ERR_NOFIRSTSECTION 24415000 /* no first section */
#define KOX_CNF_ERR_NOFIRSTPARAM 24416000 /* no first parameter in the section */
#define KOX_CNF_ERR_NOSECTIONPREV 24417000 /* no section at all (previous-section query) */
#define KOX_CNF_ERR_NOPREVSECTION 24418000 /* no section before the given one */
#define KOX_CNF_ERR_NOTINT 24419000       /* the value is not a decimal integer */

/* Flag of kox_CloseCnfFile: write the file before freeing the handle. */
#define KOX_CNF_FLUSH 1

/* The handle: file name, modified flag, ordered sections with ordered
   parameters.  Opaque; records keep their place while the model grows. */
typedef struct CnfFile CnfFile;

/* Reads the whole file into a new handle (*out; null on error).  The first
   four bytes are locked while loading.  Lines are read 511 characters at a
   time.  0, 24400000, 24401000 + errno (a missing file: + ENOENT),
   24402000, 24403000 + errno, 24404000, or 24405000 for a parameter line
   before the first section. */
ZYN_NODISCARD int kox_OpenCnfFile(const char *name, CnfFile **out);
/* Creates or empties the file and returns an empty, unmodified handle.
   0, 24400000 or 24401000 + errno. */
ZYN_NODISCARD int kox_CreateCnfFile(const char *name, CnfFile **out);
/* Flushes first when flags has KOX_CNF_FLUSH, then frees the handle in any
   case.  The flush result, else 0. */
ZYN_NODISCARD int kox_CloseCnfFile(CnfFile *handle, int flags);
/* Writes the file when the handle was modified, else leaves it untouched;
   the modified flag stays.  Each section is written as "\r\n[name]\r\n",
   each parameter as "name=value\r\n".  The file is replaced whole: on an
   error the previous file is kept.  0, 24401000 + errno, 24406000, 24407000. */
ZYN_NODISCARD int kox_FlushCnfFile(CnfFile *handle);

/* Readers.  Section lookups give 24405000 (no section at all) or 24408000;
   parameter lookups 24409000 (section empty) or 24410000. */
/* The value as a decimal number (leading blanks and a sign allowed, an empty
   value is 0); anything behind the number or outside 32 bits: 24419000. */
ZYN_NODISCARD int kox_ReadIntValue(CnfFile *handle, const char *section, const char *param, int32_t *out);
/* Copies the whole value with its NUL; the caller's buffer must hold it. */
ZYN_NODISCARD int kox_ReadStringValue(CnfFile *handle, const char *section, const char *param, char *out);
/* The first character of the value, NUL for an empty value. */
ZYN_NODISCARD int kox_ReadCharValue(CnfFile *handle, const char *section, const char *param, char *out);

/* Writers.  A missing section is appended at the end; a parameter that
   exists is removed and appended again with the new value, so a changed
   parameter moves to the end of its section.  Each sets the modified flag.
   *handle stays valid.  0, 24400000 (null handle), 24404000, or 24408000 for
   a null section name. */
ZYN_NODISCARD int kox_WriteStringValue(CnfFile **handle, const char *section, const char *param,
                         const char *value);
ZYN_NODISCARD int kox_CreateSection(CnfFile **handle, const char *section);
ZYN_NODISCARD int kox_CreateParam(CnfFile **handle, const char *section, const char *param);
ZYN_NODISCARD int kox_WriteIntValue(CnfFile **handle, const char *section, const char *param, int32_t value);
ZYN_NODISCARD int kox_WriteCharValue(CnfFile **handle, const char *section, const char *param, char value);
/* Removes a section with its parameters, or one parameter; modified. */
ZYN_NODISCARD int kox_RmSection(CnfFile *handle, const char *section);
ZYN_NODISCARD int kox_RmParam(CnfFile *handle, const char *section, const char *param);

/* Enumeration; names are copied whole into the caller's buffer.
   Next section: null gives the first (24415000 when none), else the one
   after the given one (24413000 after the last).  Previous section: 24417000
   when there is none at all; null gives the last, else the one before the
   given one (24418000 before the first).  Next parameter name: null gives the
   section's first (24416000 when none), else the one after the given one
   (24414000 after the last). */
ZYN_NODISCARD int kox_GetNextSection(CnfFile *handle, const char *section, char *out);
ZYN_NODISCARD int kox_GetPrevSection(CnfFile *handle, const char *section, char *out);
ZYN_NODISCARD int kox_GetNextParamName(CnfFile *handle, const char *section, const char *param, char *out);

/* Case-insensitive comparison of two texts (ASCII letters): < 0, 0, > 0. */
int kox_stricmp(const char *a, const char *b);
/* Converts the text to upper case in place and returns it. */
char *kox_strtoupper(char *text);

#ifdef __cplusplus
}
#endif
#endif
