/* ISAM layer: tables as a data file of text records and a B-tree index file,
   with named indexes and index cursors.  Process-wide state, not reentrant:
   one thread at a time.  Between processes an open table holds the locks on
   the first four bytes of its data file and of its index file. */
#ifndef ZYN_CORE_DB_ISAM_H
#define ZYN_CORE_DB_ISAM_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of every operation; FOUND and NOTFOUND come from ifindkey. */
#define OK 1
#define I_ERROR (-1)
#define FOUND 2
#define NOTFOUND 3
#define BOI (-2) /* the cursor stands before the first entry of its index */
#define EOI (-3) /* the cursor stands after the last entry of its index */

/* Name of the index every table has for its records in file order. */
#define ISAM_PHYSICAL_INDEX "Physical Index"

/* Size of the pool the layer asks for when it initialises itself. */
#define ISAM_DEFAULT_BUFFERS 100
#define ISAM_DEFAULT_BLKSIZE 8192

/* Error number of the last operation (texts: isam_errtext).  Every public
   operation clears it first. */
extern int isam_errno;

/* Table handle (one per open table per process) and index handle. */
typedef struct ISAMDB ISAMDB;
typedef struct ISAMINDEX ISAMINDEX;

/* Initialises the layer and the B-tree library with nbufs buffers of blksize
   bytes and registers isamexit to run at process exit.  OK; I_ERROR with 22
   when the B-tree library is initialised already, 9 when it cannot start. */
ZYN_NODISCARD int isaminit(int nbufs, int blksize);
/* Closes every open table, ends the B-tree library and frees the layer's
   buffers.  OK, or I_ERROR with the first error met in isam_errno. */
ZYN_NODISCARD int isamexit(void);
/* Writes the text of isam_errno and a newline to standard output. */
void iperror(void);
/* Text of an error number; "Unknown isam error number" outside 0 to 24. */
const char *isam_errtext(int number);

/* Creates the data file (field names: null-terminated list) and the index file
   (block size blksize) of a table and opens it.  Files of a table that is not
   open are overwritten.  Returns the handle, or null with isam_errno. */
ISAMDB *icreate_db(const char *name, int blksize, const char *const *fieldnames);
/* Opens a table: locks its data file (waiting without limit), reads its header,
   rolls back a journal that a writer which died left behind, and opens its
   index file.  A table whose index file cannot be used opens
   with the "Physical Index" alone (isam_errno tells why).  Null on failure. */
ISAMDB *iopen_db(const char *name);
/* Flushes and closes the index file and the data file, committing the
   table's changes (when a write fails they are rolled back); every step
   runs.  OK or I_ERROR. */
ZYN_NODISCARD int iclose_db(ISAMDB *db);
/* Commits the changes of n open tables as one (the tables stay open): their
   buffered changes are written and their rollback journals dropped.  OK; or
   I_ERROR when a write or the commit failed, and then every one of the
   tables is rolled back.  A table without changes costs nothing. */
ZYN_NODISCARD int isam_commit(ISAMDB *const *dbs, int n);
/* Undoes every change of the open table since its last commit: its files get
   their original bytes back from its rollback journal and its index file is
   read again (index handles whose index still exists stay valid, standing
   before their first entry; those of an index made since are no longer the
   table's).  OK, or I_ERROR (7: the journal stays for the next opener). */
ZYN_NODISCARD int isam_rollback(ISAMDB *db);
/* Removes both files of a table that is not open in this process. */
ZYN_NODISCARD int idestroy_db(const char *name);
/* Normalised index-file name of a table name into buf (size bytes). */
ZYN_NODISCARD int I_idxname(const char *name, char *buf, int size);
/* Creates an index file holding the "Physical Index" definition. */
ZYN_NODISCARD int I_idxcreate(const char *ifname, int blksize);
/* Opens the index file of an open table and builds its index handles. */
ZYN_NODISCARD int I_idxopen(ISAMDB *db, const char *ifname);
/* Closes the definitions and free-space handles and every index handle. */
ZYN_NODISCARD int I_idxclose(ISAMDB *db);
/* Writes the index file's changed blocks and header. */
ZYN_NODISCARD int iflush_db(ISAMDB *db);

/* The table's field names, null-terminated (owned by the handle). */
const char *const *igetfldnames(ISAMDB *db);
/* Names of all indexes, null-terminated, in a buffer of the layer that the
   next call reuses; a null handle frees the buffer. */
const char *const *igetidxnames(ISAMDB *db);
/* Field names of one index, in a second buffer of the same kind. */
const char *const *igetidxfldnames(ISAMDB *db, ISAMINDEX *idx);
/* Index handle by name (compared without regard to case), or null (8 no such
   index, 12 the table has no index file). */
ISAMINDEX *ihandle(ISAMDB *db, const char *name);
/* Adds a named index over the fields (null-terminated list) and builds its
   keys for every record; the new index stands on its first key.  A field
   given as ISAM_ORDER_PREFIX, an order letter and its name is ordered by the
   number its text holds instead of the text: 'I' a signed 32-bit integer,
   'U' an unsigned 32-bit integer (times), 'F' a floating-point number.  Its
   keys then hold a fixed-width text (hexadecimal digits) that sorts as the
   numbers do, an empty text stays empty and sorts first, and the index's
   definition keeps the prefix, so that every process builds the same keys;
   a text that holds no number is kept as it is. */
#define ISAM_ORDER_PREFIX '='
#define ISAM_ORDER_SIGNED 'I'
#define ISAM_ORDER_UNSIGNED 'U'
#define ISAM_ORDER_FLOAT 'F'
ZYN_NODISCARD int imkindex(ISAMDB *db, const char *name, const char *const *fieldnames);
/* The key fields of one index as imkindex was given them (with their order
   prefixes), in a third buffer of the same kind. */
const char *const *igetidxfldspecs(ISAMDB *db, ISAMINDEX *idx);
/* Removes a named index: its keys and its definition.  Its handle is no
   longer one of the table's (error 2), but stays valid until the close.
   OK; I_ERROR (8 no such index, 6 the "Physical Index", 9). */
ZYN_NODISCARD int irmindex(ISAMDB *db, const char *name);

/* Record operations.  values: N texts; an index handle may be null for
   iaddrec, which then leaves every cursor where it was. */
ZYN_NODISCARD int iaddrec(ISAMDB *db, ISAMINDEX *idx, const char *const *values);
/* Deletes the index's current record and all its keys; a named index then
   stands on the following record (or EOI). */
ZYN_NODISCARD int idelrec(ISAMDB *db, ISAMINDEX *idx);
/* Replaces the index's current record by values.  A record that fits its
   slot is rewritten in place, and an index whose key for it stays the same
   is not touched; a longer one moves (its slot freed, placed as iaddrec
   places a record) and all its keys are replaced.  The index then stands on
   the record again; a named index whose key changed stands where the change
   left its cursor (as after idelrec).  OK, or I_ERROR (4 no current record,
   11 a key too long: nothing changed). */
ZYN_NODISCARD int irewrec(ISAMDB *db, ISAMINDEX *idx, const char *const *values);
/* As irewrec for the record at offset (as isam_getpos gave it), which must
   hold exactly the values expected (N texts): NOTFOUND, with nothing
   changed, when it does not.  No cursor moves but those of the indexes whose
   key for the record changed (as after idelrec). */
ZYN_NODISCARD int irewrec_at(ISAMDB *db, int32_t offset, const char *const *expected, const char *const *values);
/* Reads the current record into buf (size bytes; a longer record is cut to
   size - 1 bytes) and points values (room for N + 1) into it. */
ZYN_NODISCARD int igetrec(ISAMDB *db, ISAMINDEX *idx, char **values, char *buf, int size);
/* Positions on the key made of the first key-field values (in key order):
   FOUND, NOTFOUND (on the next greater key, or EOI), or I_ERROR. */
ZYN_NODISCARD int ifindkey(ISAMDB *db, ISAMINDEX *idx, const char *const *keyvalues);
ZYN_NODISCARD int ifindfirst(ISAMDB *db, ISAMINDEX *idx);
ZYN_NODISCARD int ifindlast(ISAMDB *db, ISAMINDEX *idx);
ZYN_NODISCARD int ifindnext(ISAMDB *db, ISAMINDEX *idx);
ZYN_NODISCARD int ifindprev(ISAMDB *db, ISAMINDEX *idx);
ZYN_NODISCARD int imarkrec(ISAMDB *db, ISAMINDEX *idx);
ZYN_NODISCARD int ifindmark(ISAMDB *db, ISAMINDEX *idx);

/* Where a named index stands, so that a reader can find its place again after
   other statements moved the index: the B-tree key of the current entry
   (copied into key when key is not null and the key fits keysize bytes) and
   its record's offset.  *keylen receives the key's length.  OK on an entry;
   BOI or EOI when the index stands on none; I_ERROR (6 on the "Physical
   Index", 11 a key longer than keysize, 9). */
ZYN_NODISCARD int isam_getpos(ISAMDB *db, ISAMINDEX *idx, char *key, int keysize, int *keylen, int32_t *offset);
/* Puts the index on the entry (key, offset) that isam_getpos gave: FOUND when
   that entry is still there; NOTFOUND when it is gone and the index stands on
   the entry that now follows its place, or at EOI; I_ERROR (6, 4 a key of
   another index, 9). */
ZYN_NODISCARD int isam_setpos(ISAMDB *db, ISAMINDEX *idx, const char *key, int keylen, int32_t offset);

/* A number that stays the same exactly as long as a named index stands on
   the entry it stood on: no operation positioned or stepped it and no entry
   of the table's index file changed (a record rewritten in place with the
   same keys keeps it).  0 for the "Physical Index" and invalid handles. */
uint64_t isam_stamp(ISAMDB *db, ISAMINDEX *idx);

/* Keeps the writes of the table's data file in this process until the next
   iflush_db (which isam_commit, isam_rollback and iclose_db run first), for
   a table that a transaction keeps open; 0 writes them at once again.  OK,
   or I_ERROR (1, or 7 when the writes kept cannot be written). */
ZYN_NODISCARD int isam_defer_writes(ISAMDB *db, int on);

/* Puts a named index on the first entry whose key text (the key after the
   index's number byte) does not sort below key (keylen bytes, compared as the
   index compares keys; an entry whose key text begins with key counts as not
   below), or, with after set, on the first entry that neither begins with key
   nor sorts below it.  For range scans: an index's entries between two such
   places are one run of key texts.  OK on an entry of the index; EOI when
   there is none; I_ERROR (6 on the "Physical Index", 9). */
ZYN_NODISCARD int isam_seek(ISAMDB *db, ISAMINDEX *idx, const char *key, int keylen, int after);
/* The text a key of an index holds for the stored text of a key field whose
   definition gives it this order (0, ISAM_ORDER_SIGNED, ISAM_ORDER_UNSIGNED,
   ISAM_ORDER_FLOAT; see imkindex): the text itself for order 0, else its
   fixed-width form in buf (ISAM_KEY_TEXT_SIZE bytes). */
#define ISAM_KEY_TEXT_SIZE 24
const char *isam_key_text(char order, const char *text, char *buf);

/* Lock mode of this process's table opens from now on: on (1) the tables
   that iopen_db opens are locked shared, so that processes that only read
   a table read it side by side, for a statement that reads and writes
   nothing; off (0, the start) exclusive.  Returns the mode before.  A table
   opened shared refuses every change (isam_errno 23) until it is closed;
   one with a journal left behind by a writer that died is opened
   exclusively all the same, to roll it back.  icreate_db locks
   exclusively. */
int isam_set_shared_open(int on);
/* 1 when the open table holds its lock shared, 0 exclusive, -1 for an
   invalid handle. */
int isam_is_shared(ISAMDB *db);

/* Helpers for the catalogue and the checker. */
/* The open table whose normalised data-file name is that of name, or null. */
ISAMDB *isam_find_open(const char *name);
/* Number of fields of an open table (-1 for an invalid handle). */
int isam_nfields(ISAMDB *db);
/* A word the layer above keeps with an open table, null from its open to
   its close (the statement execution notes there the descriptor whose
   columns it found the table's fields to be).  isam_note gives null for an
   invalid handle. */
void isam_set_note(ISAMDB *db, const void *note);
const void *isam_note(ISAMDB *db);
/* Normalised data-file name of an open table (null for an invalid handle). */
const char *isam_dfname(ISAMDB *db);
/* Checker: walks the table's data file and index file and verifies that they
   agree (slot chain, free-space entries, one key per record in every named
   index).  OK, or I_ERROR with a description in msg.  No cursor moves. */
ZYN_NODISCARD int isam_check(ISAMDB *db, char *msg, int msgsize);

#ifdef __cplusplus
}
#endif
#endif
