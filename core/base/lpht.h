/* Text-keyed hash tables (LPHT) and singly linked lists (LPST) of the static
   core; every stored datum is a private copy owned by the container.  No
   locking: a table or list belongs to one thread at a time. */
#ifndef ZYN_CORE_BASE_LPHT_H
#define ZYN_CORE_BASE_LPHT_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of the containers. */
#define LP_OK 0
#define LP_END 1       /* end of an iteration */
#define LP_EXISTS 2    /* key exists */
#define LP_NOTFOUND 4  /* not found, or the list is empty */
#define LP_NOTABLE 5   /* no table or list given */
#define LP_NOMEM 20    /* no memory */
#define LP_ERROR 99    /* a table of 0 buckets, a size out of range */

/* Largest data size the containers store. */
#define LP_MAX_DATA_SIZE 2147483646L

/* One entry of a hash table: the stored copy (or null), its size, the next
   entry of the bucket's chain and the key text stored inside the entry. */
typedef struct LPHTENTRY {
  void *p_data;
  int32_t l_size;
  struct LPHTENTRY *p_next;
  char key[]; /* NUL-terminated, allocated with the entry */
} LPHTENTRY;

/* Hash table: the bucket count followed by that many chain heads.  Each chain
   is sorted ascending by byte-wise key comparison; keys are unique and
   case-sensitive.  A key's bucket is the exclusive-or of its bytes modulo the
   bucket count. */
typedef struct LPHT {
  int32_t l_buckets;
  LPHTENTRY *bucket[];
} LPHT;

/* Iteration cursor of lpht_next, allocated on the first call and freed when
   the end is reported. */
typedef struct LPHTCURSOR {
  LPHTENTRY *p_next; /* next entry to hand out, or null */
  int32_t l_bucket;  /* bucket index of p_next (or the next one to search) */
} LPHTCURSOR;

/* One element of a list: the stored copy (or null), its size, the next one. */
typedef struct LPSTELEM {
  void *p_data;
  int32_t l_size;
  struct LPSTELEM *p_next;
} LPSTELEM;

/* List: element count, first and last element. */
typedef struct LPST {
  int32_t l_count;
  LPSTELEM *p_first;
  LPSTELEM *p_last;
} LPST;

/* Callbacks of lpht_walk and lpst_walk: a non-zero result stops the walk. */
typedef int (*LPHT_WALK_FN)(const char *key, void *data, long size);
typedef int (*LPST_WALK_FN)(void *data, long size);

/* Creates a table of n buckets in *out.  0, 20 no memory, 99 for 0 (or a
   negative number of) buckets. */
ZYN_NODISCARD int lphtct(long n_buckets, LPHT **out);
/* Frees every entry, its data and the table.  0, 5 no table. */
ZYN_NODISCARD int lphtdt(LPHT *table);
/* Inserts key with a copy of size bytes of data (data may be null).  0, 2 key
   exists (the old data stay), 5 no table or key, 20 no memory, 99 size out of
   range (negative or above LP_MAX_DATA_SIZE).  A stored copy is always
   followed by one NUL byte that is not counted in its size. */
ZYN_NODISCARD int lphtce(LPHT *table, const char *key, const void *data, long size);
/* Inserts, or replaces the data of an existing key (which keeps its place):
   an old copy of the same size is overwritten in place, else freed and a new
   one made; null data free the copy and store null with the given size.
   0, 5, 20, 99 as lphtce. */
ZYN_NODISCARD int lpht_put(LPHT *table, const char *key, const void *data, long size);
/* Finds key and hands out the stored copy itself (not a further copy) and its
   size; both outs are optional.  0, 4 not found, 5 no table or key. */
ZYN_NODISCARD int lphtge(LPHT *table, const char *key, void **data, long *size);
/* Removes key with its data.  0, 4 not found, 5 no table or key. */
ZYN_NODISCARD int lphtde(LPHT *table, const char *key);
/* Iterates: *cursor null starts; each call hands out the next entry (buckets
   in index order, each chain in key order).  0 an entry, 1 at the end (the
   cursor is freed and set to null), 5 no table or cursor address, 20 no
   memory for the cursor.  Outs are optional.  The table must not change
   while a cursor is open. */
ZYN_NODISCARD int lpht_next(LPHT *table, LPHTCURSOR **cursor, char **key, void **data, long *size);
/* Calls fn(key, data, size) for every entry in iteration order until it
   returns non-zero; that value is the result, the end of the table gives 0.
   A null fn prints the default dump on standard output; a null table gives
   5. */
ZYN_NODISCARD int lpht_walk(LPHT *table, LPHT_WALK_FN fn);
/* Writes two blanks before each key into buf, in iteration order, and returns
   buf; null when the table is empty or a key would not fit (three bytes of
   buf_size are kept in reserve beyond the text). */
char *lpht_keys(LPHT *table, char *buf, long buf_size);

/* Creates an empty list in *out.  0, 20 no memory. */
ZYN_NODISCARD int lpstcs(LPST **out);
/* Frees every element, its data and the list.  0, 5 no list. */
ZYN_NODISCARD int lpstds(LPST *list);
/* Appends a copy of size bytes of data (may be null).  0, 5, 20, 99 size out
   of range. */
ZYN_NODISCARD int lpstqu(LPST *list, const void *data, long size);
/* Inserts a copy at the front.  0, 5, 20, 99 size out of range. */
ZYN_NODISCARD int lpst_push(LPST *list, const void *data, long size);
/* Hands out the first element's stored copy and size (outs optional).  0,
   4 empty, 5 no list. */
ZYN_NODISCARD int lpst_top(LPST *list, void **data, long *size);
/* Removes the first element with its data.  0, 4 empty, 5 no list. */
ZYN_NODISCARD int lpst_pop(LPST *list);
/* Iterates: *cursor is the element returned last (null to start).  0 an
   element, 1 at the end, 5 no list or cursor address.  Outs optional. */
ZYN_NODISCARD int lpst_next(LPST *list, LPSTELEM **cursor, void **data, long *size);
/* Calls fn(data, size) for every element until it returns non-zero; that
   value is the result, the end gives 0.  A null fn prints the default dump;
   a null list gives 5. */
ZYN_NODISCARD int lpst_walk(LPST *list, LPST_WALK_FN fn);

#ifdef __cplusplus
}
#endif
#endif
