/* The dispatcher's list of running workers (their pidfds, values above 0)
   and the clip board of workers that ended.  Process-wide state that only
   the dispatcher's single thread uses. */
#ifndef ZYN_SERVER_SP_SPWORKERS_H
#define ZYN_SERVER_SP_SPWORKERS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Slots of the clip board's ring. */
#define SP_CLIPBOARD_SLOTS 1024

/* Called with each handle of the list; 0 goes on, another value stops. */
typedef int (*SpWorkerCallback)(int handle);

/* Empties the worker list and the clip board. */
void plInit(void);
/* Frees the pool and empties the list; 0. */
int plFree(void);
/* Inserts handle in ascending order (duplicates are kept); the pool starts
   with 3 entries and grows by 3 when full.  0; 24005200 no memory; 24005400
   the list is broken. */
int plInsert(int handle);
/* Removes one entry of value handle: 0; 24005300 not found; 24005500 the
   list is broken. */
int plRemove(int handle);
/* Calls callback with every handle in ascending order until it returns
   non-zero: 0; 24007700 the list is empty; 24005600 the list is broken. */
int plEnum(SpWorkerCallback callback);
/* Writes handle into the clip board's slot at the write index and advances
   it (modulo SP_CLIPBOARD_SLOTS); 0. */
int plAddToClipBoard(int handle);
/* Removes the handle of every filled slot from the read index on from the
   list, clears the slot and advances; stops at the first empty slot.  0. */
int plRemoveFromClipBoard(void);
/* Entries of the pool (free ones included) and handles in the list. */
size_t plPoolSize(void);
size_t plCount(void);

#ifdef __cplusplus
}
#endif
#endif
