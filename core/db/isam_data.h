/* ISAM data files: header, record slots, free space kept in the index file,
   and the names of a table's two files.  Used by the ISAM layer only; one
   thread at a time.  A data file is locked by the process that opens it.

   Data file, all integers 32-bit signed little-endian:

     OFFSET   SIZE    MEANING
     0        4       L: sum over all fields of (field-name length + 1)
     4        4       N: field count
     8        L       the N field names in field order, each followed by NUL
     L + 8    ...     record slots, back to back up to the end of the file

   Record slot at offset o (o >= L + 8):

     OFFSET   SIZE    MEANING
     o        4       length word n
     o + 4    |n|     n > 0: the N values in field order, each text + NUL,
                      their sizes adding up to at most n (bytes after the
                      last value are left over and never read);
                      n < 0: a hole whose body holds no data

   The next slot begins at o + 4 + |n|; the end of the file ends the chain.

   Free-space entries in the index file (compared byte by byte, unsigned;
   numbers most significant byte first):

     KEY (5 bytes)                       VALUE
     0xFF, hole size (4 bytes, BE)       the hole's offset  (duplicates allowed)
     0xFE, hole offset (4 bytes, BE)     the hole's size

   Every hole has one entry of each kind; the last entry of the tree is the
   size entry of the largest hole (of equal ones, the one furthest in). */
#ifndef ZYN_CORE_DB_ISAM_DATA_H
#define ZYN_CORE_DB_ISAM_DATA_H

#include <stdint.h>

#include "core/db/btree.h"
#include "core/db/isam.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ISAM_HOLE_SIZE_KEY 0xFF
#define ISAM_HOLE_OFFSET_KEY 0xFE
#define ISAM_HOLE_KEYLEN 5
#define ISAM_MAX_PATH 254 /* longest normalised file name */

/* Builds the normalised data-file and index-file names of a table name
   (either output may be null; buffers of ISAM_MAX_PATH + 1 bytes).  OK, or
   I_ERROR with isam_errno 16 ("Cannot construct name of file"). */
ZYN_NODISCARD int I_mknames(const char *name, char *dfname, char *ifname);

/* The one place where the data file is written: writes len bytes at offset.
   Returns len; -2 when the seek fails, -1 when the write fails. */
ZYN_NODISCARD int I_dwrite(int fd, int64_t offset, const void *buf, unsigned int len);

/* Creates a data file with its header (mode 0660, truncating an existing
   file); OK or I_ERROR with isam_errno 7 (the file is removed again when the
   header cannot be written). */
ZYN_NODISCARD int createdb(const char *name, const char *const *fieldnames);
/* Opens, locks (waiting without limit) and reads the data file of db.
   db->unchanged tells whether the file showed the status saved at its last
   open here; with db->trust_status such a file opened shared is not
   looked at for a journal left behind (the caller checks the index file's
   status before it relies on that). */
ZYN_NODISCARD int I_dfopen(ISAMDB *db, const char *name);
/* Reads the header of db's data file: field names and first record offset. */
ZYN_NODISCARD int opendb(ISAMDB *db);
/* Unlocks and closes the data file of db; I_ERROR when the close fails. */
ZYN_NODISCARD int closedb(ISAMDB *db);

/* Length word at offset; OK or I_ERROR (isam_errno 7, also past the end). */
ZYN_NODISCARD int I_reclen(int fd, int32_t offset, int32_t *len);
/* Reads the slot body (len bytes from offset + 4); bytes read, -1 when not
   all were read. */
ZYN_NODISCARD int I_read_rec(int fd, int32_t offset, int32_t len, char *buf);
/* Stores a new record; *offset receives its offset. */
ZYN_NODISCARD int I_adddata(ISAMDB *db, const char *const *values, int32_t *offset);
/* Stores the new values of the record at offset, whose length word is slot:
   in place when they fit the slot (the rest of its body zeroed; *newoff is
   offset), else the slot is freed and the record placed as a new one.  OK
   with *newoff, or I_ERROR. */
ZYN_NODISCARD int I_rewrite(ISAMDB *db, int32_t offset, int32_t slot, const char *const *values, int32_t *newoff);
/* Writes the length word at offset, then the nfields values with their NULs. */
ZYN_NODISCARD int I_putrec(int fd, int32_t offset, int32_t lenword, int nfields, const char *const *values,
             const int32_t *sizes);
/* Chooses the place of a new record of *len bytes (raised to the size of a
   hole taken whole); the offset, or 0 on failure. */
int32_t new_offset(ISAMDB *db, int32_t *len);
/* Turns the slot at offset (length word size) into free space: it reads as
   a hole at once, and gets its free-space entries, merged with the holes and
   other freed slots next to it, at the next I_enter_freed. */
ZYN_NODISCARD int I_free_rec(ISAMDB *db, int32_t offset, int32_t size);
/* Enters the slots freed since the last call as free space: each run of
   freed slots and holes that touch becomes one hole with its two entries.
   Run by every flush of the table, before a record is placed and by the
   checker.  OK, or I_ERROR (7, 9, 24 a freed slot registered already). */
ZYN_NODISCARD int I_enter_freed(ISAMDB *db);
/* Replaces the size entry (oldsize, oldoff) by (newsize, newoff). */
ZYN_NODISCARD int I_mod_size_hole(CBTREE *holes, int32_t oldsize, int32_t oldoff, int32_t newsize,
                    int32_t newoff);
/* Replaces the offset entry (oldoff, oldsize) by (newoff, newsize). */
ZYN_NODISCARD int I_mod_off_hole(CBTREE *holes, int32_t oldoff, int32_t oldsize, int32_t newoff,
                   int32_t newsize);
/* Reads the record at offset into the layer's record and splits it into
   nfields values (list of nfields + 1 entries, null-terminated).  The list
   stays valid until the next I_fetchrec or I_fetchrel.  Null on failure. */
char **I_fetchrec(int fd, int32_t offset, int nfields);
/* Gives the layer's record back. */
void I_fetchrel(void);

/* Splits a record body of len bytes (buf[len] must be NUL) into nfields
   values; unfilled entries and entry nfields are null. */
void I_split(char *buf, int32_t len, int nfields, char **values);

/* Physical order: the first live record from the first record offset, and
   the next one after the record at cur.  OK with *offset, EOI at the end,
   I_ERROR (isam_errno 7) when the current record cannot be read. */
ZYN_NODISCARD int I_phys_first(ISAMDB *db, int32_t *offset);
ZYN_NODISCARD int I_phys_next(ISAMDB *db, int32_t cur, int32_t *offset);

/* Encodes a free-space key into key (5 bytes). */
void I_holekey(unsigned char kind, int32_t number, unsigned char *key);

/* Settings of the table-lock wait: the limit of one waiting lock call
   (10,000 ms), the pause after a call that ran out (100 ms) and the trace
   interval (60,000 ms).  Tests shorten them; 0 restores a default. */
void isam_set_lock_timing(int wait_ms, int pause_ms, int trace_ms);

#ifdef __cplusplus
}
#endif
#endif
