/* Diagnostic trace file of libkoxutil: one set of process-wide settings, the
   file reopened for every line, rotation into numbered files.  One thread at
   a time; several processes may append to one file. */
#ifndef KOX_DIAG_H
#define KOX_DIAG_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bit 31 of the level mask: every line carries the date and time. */
#define KOX_DIAG_DATED 0x80000000u

/* Output switch on / off.  While off no line is written, level 1 included. */
void kox_DiagEnableOutput(void);
void kox_DiagDisableOutput(void);
/* Stores both pointers as given for the following lines (file column, module
   column); the caller keeps the texts alive. */
void kox_DiagSetParams(const char *file_column, const char *module_column);
/* Replaces every setting: trace file name and topic filter are copied and cut
   to 255 characters; bit n-1 of level_mask enables level n (1..31), bit 31
   adds date and time; max_size <= 0 never rotates; num_logs as in
   kox_LogfileRenLogs; leading_number is the first column.  Returns 0. */
int kox_DiagInit(const char *file, uint32_t level_mask, const char *topics, int32_t max_size,
                 int32_t num_logs, int32_t leading_number);
/* Writes one line when the output switch is on and the level and topic tests
   pass (level 1 always passes).  The line is cut to 4,095 bytes, keeping its
   "\r\n".  errno is kept.  0 when written, -1 otherwise (callers ignore it). */
int kox_DiagOutput(const char *topics, int level, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int kox_DiagOutput_v(const char *topics, int level, const char *fmt, va_list ap);
/* Rotates a log file: num_logs 1 deletes it; > 1 shifts base.001 .. into
   base.002 .. (base.(num_logs-1) deleted) and renames the file to base.001;
   <= 0 renames it to base.<time in seconds, ten digits>.  The base is the name
   cut at its last ".".  Failures are traced (topic "g", level 3) and skipped.
   Returns 0; the third argument is not used. */
int kox_LogfileRenLogs(const char *file, int num_logs, int unused);

#ifdef __cplusplus
}
#endif
#endif
