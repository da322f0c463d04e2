/* Diagnostic trace points of the static core: the front end over the
   utility library's trace file.  Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_BASE_LPDIAG_H
#define ZYN_CORE_BASE_LPDIAG_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Passes source file and module word to the trace file for the next line. */
int lpdiag_position(const char *file, const char *word);
/* Writes one trace line, once the process has opened its database. */
int lpdiag_output(const char *topics, int level, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 3, 4)))
#endif
    ;
/* Reads DBG_LVL, DBG_TPC (cut to 63 characters, buffer of 64 bytes),
   DBG_MAXSIZE and DBG_NUMLOGS from the environment service, else from the
   process environment. */
int lpdiag_settings(uint32_t *level_mask, char *topics, int32_t *max_size, int32_t *num_logs);
void lpdiag_enable(void);
/* The next trace line takes the settings and the process's ZYNID afresh
   (for a process whose ZYNID has changed). */
void lpdiag_reinit(void);
void lpdiag_disable(void);

/* Set by the SQL entry point when it opens (1) and closes (0) the database:
   trace points write nothing while it is closed. */
void lpdiag_set_db_open(int open);
int lpdiag_db_is_open(void);

/* How the front end reads a setting: zyn_core_start installs the
   environment service's get action (lpenv_diag_source): 0 with the value in
   out, -1 while it is loading (the line is then dropped and nothing
   initialised), another code when it cannot deliver the key.  Until it is
   installed, the settings come from the process environment and the trace
   file is unknown. */
typedef int (*lpdiag_env_fn)(const char *key, char *out, size_t out_size);
void lpdiag_set_env_source(lpdiag_env_fn fn);

/* How to read this process's ZYNID (-1 while there is none): zyn_core_start
   installs the process identity's (zynid_trace_source of
   core/tables/identity.h); until then -1. */
typedef long (*lpdiag_zynid_fn)(void);
void lpdiag_set_zynid_source(lpdiag_zynid_fn fn);

#ifdef __cplusplus
}
#endif

/* One trace point: position, output, errno kept. */
#define LPDIAG(word, topics, level, ...)             \
  do {                                               \
    int lpdiag_errno_ = errno;                       \
    (void)lpdiag_position(__FILE__, (word));         \
    (void)lpdiag_output((topics), (level), __VA_ARGS__); \
    errno = lpdiag_errno_;                           \
  } while (0)

#endif
