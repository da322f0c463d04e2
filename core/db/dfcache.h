/* Block cache of the open tables' data files.  While a process holds a
   table open it holds the table's lock, so no other process reads or writes
   the data file meanwhile: the file's blocks read once are kept.  Writes
   reach the file at once, or, for a file whose writes are deferred (a table
   kept open by a transaction), at the next flush (the commit or close of
   the table, which calls dfc_flush first).  The cache of a file is dropped
   after a rollback wrote the file back.  At the table's close the cache of
   a file whose status vouches for it (fdkeep) is parked with the kept
   descriptor, and the next open takes it again only when the file shows the
   same status under the lock; every other open starts afresh.

   The ISAM layer reads and writes its data files only through dfc_read and
   dfc_write; a descriptor without a cache (a file being created, a table of
   another process) is read and written directly.  Writes still pass the
   rollback journal first (I_dwrite), so the journal record of a change is
   written before the change reaches the file.

   One thread at a time, like the ISAM layer.  A forked child does not use
   its parent's caches. */
#ifndef ZYN_CORE_DB_DFCACHE_H
#define ZYN_CORE_DB_DFCACHE_H

#include <stdint.h>
#include <sys/types.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DFC_BLOCK 8192 /* bytes of one cached block */

/* Starts the cache of the locked data file fd (its length read once),
   dropping one parked for fd. */
void dfc_attach(int fd);
/* As dfc_attach, with the file's length known (read under the lock). */
void dfc_attach_length(int fd, int64_t length);
/* Drops the cache of fd; changes not flushed are lost (the caller flushed
   or rolled back first). */
void dfc_detach(int fd);
/* At the close: parks the cache of fd for its next open when nothing was
   written to the file since the attach (1), else drops it (0): a write gives
   the file another status, so the next open could not take it back. */
int dfc_park(int fd);
/* At an open whose file shows the status it had when its cache was parked:
   takes the parked cache of fd back; without one, as dfc_attach_length. */
void dfc_resume(int fd, int64_t length);
/* Drops the caches of fd, attached or parked (its descriptor is closed). */
void dfc_discard(int fd);
/* Forgets what the cache of fd holds (the file was changed underneath it,
   by a rollback), keeping it attached; its length is read again. */
void dfc_reset(int fd);

/* Defers the writes of fd to the next flush (on 1), or writes them at once
   again (on 0, which flushes first: 0, or -1 when that fails). */
ZYN_NODISCARD int dfc_defer(int fd, int on);

/* Reads len bytes at offset: bytes read (fewer only at the end of the
   file), -2 when the position is bad, -1 when the read fails. */
ZYN_NODISCARD int dfc_read(int fd, int64_t offset, void *buf, unsigned int len);
/* The len bytes at offset where fd's cache holds them whole in one block:
   their address in the block, valid only until the next call of this module
   on fd (a read may drop blocks, a write changes them); null when fd has no
   cache, the bytes cross a block boundary or the file's end, or the read
   fails (dfc_read then gives the bytes, or the failure).  The bytes must not
   be written through it.  With avail, *avail is the number of bytes from
   offset on that the address shows (up to the block's or the file's end,
   len at least). */
const char *dfc_peek(int fd, int64_t offset, unsigned int len, unsigned int *avail);
/* Writes len bytes at offset: len, -2 when the position is bad, -1 when the
   write fails. */
ZYN_NODISCARD int dfc_write(int fd, int64_t offset, const void *buf, unsigned int len);
/* Writes every changed block of fd's cache to the file: 0, or -1 (the
   changes stay in the cache). */
ZYN_NODISCARD int dfc_flush(int fd);
/* Length of the file with the changes not yet flushed; -1 on failure. */
int64_t dfc_length(int fd);

/* This process's id without a system call each time (a forked child gets
   its own): the engine's modules compare owners with it on every call. */
pid_t dfc_pid(void);

/* Counters of this process (for tests and the bench): blocks read from the
   files, block writes to them, reads served from the cache. */
typedef struct DFCSTATS {
  long block_reads, block_writes, hits;
  long resumed; /* parked caches taken back by an open */
} DFCSTATS;
void dfc_stats(DFCSTATS *out);

#ifdef __cplusplus
}
#endif
#endif
