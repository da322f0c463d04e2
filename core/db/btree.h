/* B-tree library: ordered sets of (key, 32-bit value) entries in files of
   fixed-size blocks, read and written through the process-wide buffer pool.
   Handles with cursors; every handle of a file sees every change at once.
   Not thread-safe (process globals); a process holds an open file exclusively
   through the pool's lock, so other processes wait in cbopen/cbcreate. */
#ifndef ZYN_CORE_DB_BTREE_H
#define ZYN_CORE_DB_BTREE_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One open call on a B-tree file: comparison function, cursor and mark. */
typedef struct CBTREE CBTREE;
/* One open B-tree file of this process (shared by its handles). */
typedef struct CBFILE CBFILE;

/* Key comparison: returns exactly -1 (key1 less), 0 (equal) or 1 (greater). */
typedef int (*cb_cmpfn)(const void *key1, int len1, const void *key2, int len2);

/* The error triple: what went wrong, the code of the public function being
   run (set on its entry), the step that failed.  See the table in btree.cpp. */
extern int cb_err;
extern int cb_fcn;
extern int cb_con;

/* Function codes stored in cb_fcn. */
#define CB_FCN_INIT 1
#define CB_FCN_EXIT 2
#define CB_FCN_CLOSE 3
#define CB_FCN_CREATE 4
#define CB_FCN_FLUSH 5
#define CB_FCN_OPEN 6
#define CB_FCN_TAIL 8
#define CB_FCN_NEXT 9
#define CB_FCN_PREV 10
#define CB_FCN_CURR 11
#define CB_FCN_KEY 12
#define CB_FCN_KEYLEN 13
#define CB_FCN_INSERT 14
#define CB_FCN_DELETE 15
#define CB_FCN_MODIFY 16
#define CB_FCN_FIND 17
#define CB_FCN_FINDVAL 18
#define CB_FCN_MARK 19
#define CB_FCN_RESET 20
#define CB_FCN_NBUFS 21
#define CB_FCN_BLKSIZE 22
#define CB_FCN_ADDBUFS 23
#define CB_FCN_DELBUFS 24

/* Cursor statuses (also results of the cursor functions). */
#define CB_ON_ENTRY 1
#define CB_BEFORE_FIRST (-2)
#define CB_AFTER_LAST (-3)

/* Results of cbfind and cbfindval. */
#define CB_FOUND 2
#define CB_NEXT_GREATER 3

/* Starts the library: a pool of nbufs buffers (0 gives 100, below 4 gives 4)
   of blksize bytes (0 or below 32 gives 8192).  1; -1 when already started
   (cb_err 4) or the buffers cannot all be allocated (cb_err 5); cb_con 4. */
ZYN_NODISCARD int cbinit(int nbufs, int blksize);
/* Closes every open handle as cbclose does, then frees the pool writing dirty
   blocks back.  1, or -1 with the first error met (not started: cb_err 3,
   cb_con 3; a block that could not be written: cb_err 4, cb_con 5).  No handle
   stays open afterwards, even when a close failed. */
ZYN_NODISCARD int cbexit(void);
/* Flushes the file, frees the handle and, with the last handle of the file,
   releases the file (and its lock).  1 or -1; a failed flush keeps the
   handle open (cb_err 10 or 8); a failed release gives cb_err 11, cb_con 18. */
ZYN_NODISCARD int cbclose(CBTREE *h);
/* Creates (or truncates) the file name with mode 0660, block size blksize
   (0 gives 8192, below 48 gives 48), and opens it.  cmp null selects the
   default case-insensitive comparison.  New handle or null with the triple
   set (block size above the pool's: cb_err 13, cb_con 9; not started:
   cb_err 3; create 1; pool open 2; header 7 or 8). */
CBTREE *cbcreate(const char *name, cb_cmpfn cmp, int blksize);
/* Writes every dirty block of the file, then the header block (only when its
   words changed).  1, or -1 (cb_err 10 with cb_con 49, or 6/8 with cb_con 8;
   both steps run, the first error is reported). */
ZYN_NODISCARD int cbflush(CBTREE *h);
/* Opens an existing file (another process holding it open: waits until it
   closes it).  New handle, before the first entry, or null with the triple
   set: not started 3; no memory 5; pool open 2 (block size larger than the
   pool's: 13); wrong check word or inconsistent header 12 (cb_con 7). */
CBTREE *cbopen(const char *name, cb_cmpfn cmp);

/* Cursor functions.  value receives the value of the entry reached.
   Results: 1 on an entry; -2 before the first; -3 after the last; -1 error. */
ZYN_NODISCARD int cbtail(CBTREE *h, int32_t *value);
ZYN_NODISCARD int cbnext(CBTREE *h, int32_t *value);
/* cbnext followed, on an entry (1), by cbkey with room for one byte: the
   first byte of the entry's key in *first (0 for an empty key).  The result
   is cbnext's, or cbkey's when that fails. */
ZYN_NODISCARD int cbnext_first(CBTREE *h, int32_t *value, unsigned char *first);
ZYN_NODISCARD int cbprev(CBTREE *h, int32_t *value);
ZYN_NODISCARD int cbcurr(CBTREE *h, int32_t *value);
/* Copies min(key length, bufsize) bytes of the key under the cursor into buf
   and a NUL only when the key is shorter than the buffer.  1, -2, -3 or -1. */
ZYN_NODISCARD int cbkey(CBTREE *h, void *buf, int bufsize);
/* Key length of the entry under the cursor.  1, -2, -3 or -1. */
ZYN_NODISCARD int cbkeylen(CBTREE *h, int *len);

/* Inserts (key, value); dup 1 allows further entries with an equal key.
   1, or -1: cb_err 18 the entry exists, 17 equal key without dup; a key
   longer than the block size minus 36 is refused. */
ZYN_NODISCARD int cbinsert(CBTREE *h, const void *key, int keylen, int32_t value, int dup);
/* Deletes the entry with exactly this key and value.  1, or -1 (cb_err 19
   empty tree, 21 not found).  Cursors on it move to the following entry. */
ZYN_NODISCARD int cbdelete(CBTREE *h, const void *key, int keylen, int32_t value);
/* Replaces the entry (okey, oval) by (nkey, nval).  1 or -1 (cb_err 18 new
   entry exists, 17 equal key without dup).  Cursors on the old entry move to
   the entry that followed it; an entry modified to itself moves only the
   calling handle's cursor (when it stood on it) to the next entry. */
ZYN_NODISCARD int cbmodify(CBTREE *h, const void *okey, int okeylen, int32_t oval, const void *nkey, int nkeylen,
             int32_t nval, int dup);
/* Positions the cursor at the first entry with a key at or above key (value
   0 or more among equal keys).  2 key equal, 3 on the next greater key, -3 no
   such entry, -1 error; value receives the entry's value. */
ZYN_NODISCARD int cbfind(CBTREE *h, const void *key, int keylen, int32_t *value);
/* As cbfind for the pair (key, *value): 2 exactly that entry, 3 on the next
   greater entry, -3, -1; *value receives the value of the entry reached. */
ZYN_NODISCARD int cbfindval(CBTREE *h, const void *key, int keylen, int32_t *value);
/* Copies the cursor into the marked position.  1 or -1. */
ZYN_NODISCARD int cbmark(CBTREE *h);
/* Cursor back to the marked position: its status, or 1 with the entry's
   value; -1 (cb_err 22) when nothing was marked. */
ZYN_NODISCARD int cbreset(CBTREE *h, int32_t *value);

/* A number that stays the same exactly as long as no call on the handle
   could have moved its cursor (a positioning, a step, an insert, delete or
   modify through it) and no entry of its file changed: equal stamps of a
   handle mean its cursor stands on the entry it stood on.  0 for an invalid
   handle.  Sets no function code. */
uint64_t cbstamp(CBTREE *h);

/* Pool size and block size (0 before cbinit). */
int cbnbufs(void);
int cbblksize(void);
/* Descriptor of the handle's open file (-1 for an invalid handle), for the
   rollback journal of the ISAM layer.  Sets no function code. */
int cbfd(CBTREE *h);
/* Adds n buffers; returns the number added (fewer: cb_err 5, cb_con 4; not
   started: 0 with cb_err 3). */
ZYN_NODISCARD int cbaddbufs(int n);
/* Removes up to n unpinned buffers, never leaving fewer than 4; returns the
   number removed (not started: 0 with cb_err 3). */
ZYN_NODISCARD int cbdelbufs(int n);

/* Lookup without moving any cursor: 2 with the leaf and index of (key,
   value); 3 with the leaf and position where it would go (cb_err 21); -1 on
   failure (cb_err 19 empty tree, 6 read failure; cb_con 20). */
ZYN_NODISCARD int locate_key(CBTREE *h, const void *key, int keylen, int32_t value, int32_t *blk, int *index);
/* Word 0 of a block: -1 leaf, 0 released, else the low child; -2 on failure
   (cb_err 6 or 9, cb_con 24). */
int32_t B_get_low_path(CBFILE *f, int32_t blk);
/* Unlinks a node from its level's chain (and from the header's first and
   last leaf) and puts it on the free chain.  1 or -1 (cb_con 32/33). */
ZYN_NODISCARD int B_release_node(CBFILE *f, int32_t blk);

/* The default comparison: empty keys are least; otherwise the common length
   compared byte by byte after tolower() in the current locale, then the
   shorter key is the lesser.  Returns -1, 0 or 1. */
int cb_defcmp(const void *key1, int len1, const void *key2, int len2);

/* Checker: walks the whole tree of the handle's file and verifies the
   structure (equal leaf depth, inner entries equal to the lowest entry of
   their child, key packing and sharing, used bytes within the block, both-way
   chains of every level, first and last leaf, entry order, the free chain
   and that every block is either a node or free, no block left pinned).
   1 when sound; 0 with a description in msg; -1 for an invalid handle.  On
   success *entries (when given) receives the number of entries. */
ZYN_NODISCARD int cb_check_tree(CBTREE *h, char *msg, int msgsize, long *entries);

#ifdef __cplusplus
}
#endif
#endif
