/* Block buffer pool of the B-tree files: one process-wide cache of fixed-size
   blocks with pin counts, a least-recently-used list and write-back, and the
   exclusive lock on bytes 0-3 that keeps other processes out of an open file.
   Not thread-safe (process globals); between processes only that lock. */
#ifndef ZYN_CORE_DB_BUFPOOL_H
#define ZYN_CORE_DB_BUFPOOL_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A pool of buffers of one block size (opaque; one per process in practice). */
typedef struct BUFPOOL BUFPOOL;
/* The pool's record of one open B-tree file: descriptor, pool, block size. */
typedef struct bfile bfile;

/* Error code of the last pool operation, 0 after every successful one:
   1 pool not a member of the list of pools, 2 out of memory, 3 no unpinned
   buffer left, 4 open, lock, read or write failed, 6 a buffer of the file was
   still pinned when the file was released, 7 the file's block size is larger
   than the pool's, 8 the bfile is not a member of the list of file records. */
extern int bp_err;

#define BP_ERR_POOL 1
#define BP_ERR_NOMEM 2
#define BP_ERR_NOBUF 3
#define BP_ERR_IO 4
#define BP_ERR_PINNED 6
#define BP_ERR_BLKSIZE 7
#define BP_ERR_FILE 8

/* Creates a pool of nbufs zero-filled buffers of blksize bytes.  All or
   nothing: null with bp_err 2 when not every buffer could be allocated. */
BUFPOOL *bp_create(int32_t blksize, int nbufs);
/* Adds up to n buffers; returns how many were added (bp_err 2 when fewer). */
ZYN_NODISCARD int bp_addbufs(BUFPOOL *pool, int n);
/* Frees up to n buffers, each time the least recently used unpinned one
   (written first when dirty); returns how many were removed. */
ZYN_NODISCARD int bp_delbufs(BUFPOOL *pool, int n);
/* Number of buffers and block size of the pool (0 for an unknown pool). */
int bp_nbufs(const BUFPOOL *pool);
int32_t bp_poolblksize(const BUFPOOL *pool);

/* Writes every dirty buffer, frees all buffers and the pool.  1, or -1 when
   a write failed (bp_err 4; everything is freed all the same) or the pool is
   unknown (bp_err 1). */
ZYN_NODISCARD int free_pool(BUFPOOL *pool);

/* The lock bp_open takes from now on: shared (on, 1) for the opens of a
   statement that only reads, else exclusive (0, the start). */
void bp_set_shared_lock(int on);
/* While on (1), bp_open opens index files of a table whose lock this
   process holds: every other locker of such a file holds that lock first,
   so a free file is locked in one call (kox_lock_rw_nested); a held one is
   waited for in turn all the same.  Off (0) at the start. */
void bp_set_nested_lock(int on);
/* Opens a B-tree file read-write, waits for the exclusive lock on its bytes
   0-3 (shared while bp_set_shared_lock is on) and reads its block size from
   them.  Null on failure with the file
   closed and unlocked: bp_err 4 (open, lock or read; also a block size
   below 1), 7 (block size larger than the pool's), 2 (no memory). */
bfile *bp_open(const char *name, BUFPOOL *pool);
/* Creates the file, or truncates an existing one, under the exclusive lock:
   opens it (mode 0660), waits for the lock on bytes 0-3, truncates it and
   writes blksize as its first 4 bytes.  Null on failure with the file closed
   and unlocked; *step (when given) says which step failed: 1 creating or
   truncating, 2 writing the block size, 0 the pool (bp_err 1, 4 lock, 7
   block size larger than the pool's, 2 no memory). */
bfile *bp_create_file(const char *name, BUFPOOL *pool, int32_t blksize, int *step);
/* The open file record of the file that name refers to (same device and
   inode, under whatever name it was opened), or null. */
bfile *bp_find_open(const char *name);
/* Writes the file's dirty buffers, drops its buffers, unlocks and closes the
   file and frees the record.  1, or -1 (a write failed: bp_err 4; a buffer was
   still pinned: bp_err 6); the file is released in every case. */
ZYN_NODISCARD int bp_release(bfile *bf);
/* Block size of an open file (0 when bf is unknown). */
int32_t bp_fileblksize(const bfile *bf);
/* Descriptor of an open file (-1 when bf is unknown), for the rollback
   journal, which watches the writes of the file. */
int bp_fd(const bfile *bf);
/* 1 when the file open here with descriptor fd showed at its open, locked,
   the status saved at its last open here (so nobody wrote it in between)
   and has not been written since; else 0. */
int bp_opened_unchanged(int fd);

/* Fetches block blk of the file pinned; the data stays valid until it is
   given back with put_blk or rlse_blk.  Null on failure (bp_err 3 no unpinned
   buffer, 4 read failed, 8/1 membership). */
unsigned char *getblk(bfile *bf, int32_t blk);
/* As getblk; *fresh (when given) tells whether the block was read from the
   file by this call (rather than found in a buffer). */
unsigned char *bp_getblk(bfile *bf, int32_t blk, int *fresh);
/* A number that changes whenever a buffer of any pool starts or stops
   holding a block: while it is the same, an address that getblk or bp_getblk
   gave still holds that block's current bytes, pinned or not. */
uint64_t bp_epoch(void);
/* Gives a fetched block back and drops it from its buffer unwritten (its
   contents are unusable); the next fetch reads the file again.  1 or -1. */
ZYN_NODISCARD int bp_drop(bfile *bf, unsigned char *data);
/* Takes a buffer for block blk without reading the file (a block beyond the
   end), zero-filled and pinned.  Null on failure as getblk. */
unsigned char *bp_newblk(bfile *bf, int32_t blk);
/* Gives a fetched block back after a change: write 0 marks it dirty (written
   later), write 1 writes it at once.  1, or -1 when the write failed (bp_err
   4; the pin is given back and the buffer stays dirty, so that the next
   flush or replacement writes it). */
ZYN_NODISCARD int put_blk(bfile *bf, unsigned char *data, int write);
/* Gives a fetched block back unchanged.  1 or -1 (membership). */
ZYN_NODISCARD int rlse_blk(bfile *bf, unsigned char *data);
/* Writes every dirty buffer of the file; 1, or -1 when a write failed
   (bp_err 4; the other buffers are still written). */
ZYN_NODISCARD int bp_flush(bfile *bf);

/* Number of pinned buffers of the file (for checkers: every operation gives
   its blocks back); -1 for an unknown file. */
int bp_pinned(const bfile *bf);

#ifdef __cplusplus
}

namespace zyn::db {
struct FileState;
}
/* Whether the file open here with descriptor fd showed at its open, locked,
   a status that vouches for what is read from it (settled times, a local
   filesystem) and has not been written since; *out gets that status. */
bool bp_opened_state(int fd, zyn::db::FileState *out);
#endif
#endif
