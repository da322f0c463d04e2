/* Diagnostic trace file of libkoxutil: one set of process-wide settings, the
   file reopened for every line, rotation into numbered files.  One thread at
   a time. */
#ifndef KOX_DIAG_H
#define KOX_DIAG_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void kox_DiagEnableOutput(void);
void kox_DiagDisableOutput(void);
/* Stores both pointers as given; the caller keeps the texts alive. */
void kox_DiagSetParams(const char *file_column, const char *module_column);
int kox_DiagInit(const char *file, uint32_t level_mask, const char *topics, int32_t max_size,
                 int32_t num_logs, int32_t leading_number);
int kox_DiagOutput(const char *topics, int level, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int kox_DiagOutput_v(const char *topics, int level, const char *fmt, va_list ap);
int kox_LogfileRenLogs(const char *file, int num_logs, int unused);

#ifdef __cplusplus
}
#endif
#endif
