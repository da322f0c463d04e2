/* Unique-process semaphores (one monitor, one transmitter ... per database)
   and the monitor's wake-up semaphore.  Safe across processes; inside a
   process one thread at a time (process-wide name prefix and handle table). */
#ifndef ZYN_CORE_BASE_RPXUNQ_H
#define ZYN_CORE_BASE_RPXUNQ_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Actions of rpxunq. */
#define RPXUNQ_TAKE 1
#define RPXUNQ_RELEASE 2
#define RPXUNQ_TEST 3

/* Kind of rpx_wake_monitor that releases the wake-up semaphore once. */
#define RPX_WAKE_RELEASE 2

/* Size of the output of rpx_monwake_name: the name is at most 254
   characters (".sem." + at most 241 of the directory + ".MONWAKE"). */
#define RPX_MONWAKE_NAME_SIZE 255

/* Number of characters of the process name that count in a unique name. */
#define RPXUNQ_NAME_CHARS 6

/* The database directory when the environment cannot deliver DB: the
   subdirectory DB of the default installation directory. */
#define RPX_DEFAULT_DB_DIR "/var/lib/zyn/DB"

/* rpxunq (action, process name): the unique-process semaphore named
   "\sem\" + database directory + "\" (':' -> 'x', then '\' -> '/') + the
   first six characters of the process name.
     RPXUNQ_TAKE     0 taken (held until released or the process ends),
                     4 another holder has it (this process too), 99 failure
     RPXUNQ_RELEASE  0 (also when this process does not hold it), 99 when
                     the handle table cannot be made
     RPXUNQ_TEST     take and release at once: 0 nobody holds it, 4 held, 99
   Any other action, or a null or empty process name: 8. */
ZYN_NODISCARD int rpxunq(int action, const char *process_name);

/* rpx_wake_monitor (kind): 99 when this process has not opened its database
   (nothing is touched); RPX_WAKE_RELEASE releases the monitor's wake-up
   semaphore once: 0, or 8 when it cannot be opened or released (no monitor,
   or 20 wake-ups already wait); any other kind 4. */
ZYN_NODISCARD int rpx_wake_monitor(int kind);

/* Writes the wake-up semaphore's name ".sem." + database directory +
   ".MONWAKE" (every '\' -> 'w') into output, which holds
   RPX_MONWAKE_NAME_SIZE bytes.  0; 8 for a null output. */
ZYN_NODISCARD int rpx_monwake_name(char *output);

/* Hands name to convertToIFSName and returns its result. */
char *rpx_ifsname(char *name);

#ifdef __cplusplus
}
#endif
#endif
