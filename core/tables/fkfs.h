/* Last errors of commands (table FK) and of partner stations (table FS): row
   records and access functions.  Two twin modules with the same columns after
   the key.  Process-wide table descriptors, one thread at a time. */
#ifndef ZYN_CORE_TABLES_FKFS_H
#define ZYN_CORE_TABLES_FKFS_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FKelem {
  int32_t CN;           /* command number (key) */
  int32_t ERR;          /* error number */
  int32_t ERRNO;        /* further number detailing the error */
  int32_t ERRTYPE;      /* kind of error; the error records write 0 */
  char ERRMSG[1025];    /* message text, at most 1024 characters */
  char DTCREATED[20];   /* local date text of the recording */
  struct FKelem *next;
} FKelem;

typedef struct FSelem {
  char SID[17];         /* station id (key) */
  int32_t ERR;
  int32_t ERRNO;
  int32_t ERRTYPE;
  char ERRMSG[1025];
  char DTCREATED[20];
  struct FSelem *next;
} FSelem;

/* Reads of one key: the record is cleared, then filled; the key is stored
   in it (the SID cut to its field) and next is null.  0, 24200000 when the
   key has no row (traced at level 3), or the engine's code. */
ZYN_NODISCARD int getFKelemByCn(int32_t cn, FKelem *rec);
ZYN_NODISCARD int getFSelemBySid(const char *sid, FSelem *rec);
/* Delete of the key's row: 0, 256180 when there is none (not traced), or
   the engine's code (traced). */
ZYN_NODISCARD int delFKelem(int32_t cn);
ZYN_NODISCARD int delFSelem(const char *sid);
/* Insert of one row: 0, 256274 when the key has a row already, a date or
   text code for a malformed field, or the engine's code; traced unless 0. */
ZYN_NODISCARD int insFKelem(FKelem *rec);
ZYN_NODISCARD int insFSelem(FSelem *rec);
/* Every row into head (not cleared first; next set to null) and a chain of
   allocated records behind it: 0, 24200000 for an empty table. */
ZYN_NODISCARD int getFKelemList(FKelem *head);
ZYN_NODISCARD int getFSelemList(FSelem *head);
/* Frees the records behind head; head->next becomes null. */
void freeFKlist(FKelem *head);
void freeFSlist(FSelem *head);
/* CREATE TABLE and its key index PRIM_FK / PRIM_FS; the OR of both codes. */
ZYN_NODISCARD int createFKtable(void);
ZYN_NODISCARD int createFStable(void);

#ifdef __cplusplus
}
#endif
#endif
