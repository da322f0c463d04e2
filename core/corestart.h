/* The start of the static core: zyn_core_start installs every hook through
   which a lower layer of the core calls a higher one.  Every program and test
   that links the core calls it first, before its first trace line and its
   first SQL statement.  Plain C; one thread, at start-up. */
#ifndef ZYN_CORE_CORESTART_H
#define ZYN_CORE_CORESTART_H

#ifdef __cplusplus
extern "C" {
#endif

/* The file-mode mask of every process of the system: nothing for others,
   so that no file or directory a program makes is open to them, while the
   group keeps its rights (tables 0660, directories 0770). */
#define ZYN_CORE_UMASK 0007

/* Sets the process's umask to ZYN_CORE_UMASK and installs the hooks (each
   anew: a call sets back a hook that the program replaced since; a second
   call changes nothing else).  No file, database or connection is touched.
   0. */
int zyn_core_start(void);

#ifdef __cplusplus
}
#endif
#endif
