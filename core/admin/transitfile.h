/* The transit-routing file: TR statements, one per logical line, each
   inserting one transit route (an existing route is kept).  Process-wide
   state for the length of one rpditr call: one thread at a time. */
#ifndef ZYN_CORE_ADMIN_TRANSITFILE_H
#define ZYN_CORE_ADMIN_TRANSITFILE_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one report line. */
typedef int (*rpditr_report_fn)(const char *line);

/* Loads the transit-routing file path: 0 for a null path or when the whole
   file was loaded; 99 when the statement cannot be defined or the file
   cannot be opened; else the result of the first statement that failed
   (rows of the lines before it stay). */
ZYN_NODISCARD int rpditr(const char *path, rpditr_report_fn report);

/* Loads one file (the statement defined by rpditr); as rpditr. */
ZYN_NODISCARD int rpditr_file(const char *path);

#ifdef __cplusplus
}
#endif
#endif
