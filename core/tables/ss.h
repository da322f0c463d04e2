/* Transfer history (table SS): row record and access functions.
   Process-wide state (descriptor), one thread at a time. */
#ifndef ZYN_CORE_TABLES_SS_H
#define ZYN_CORE_TABLES_SS_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SSelem {
  int32_t CN;             /* key */
  int32_t CNSK;
  char UID[21];
  char DIRECTION[2];      /* "S", "R", "Q", "?" */
  char LABEL[21];
  char VDSN[27];
  char DSN[255];
  char SIDDEST[17];
  char SIDORIG[17];
  char DTCREAT[20];       /* local */
  char DTEND[20];         /* local */
  int64_t BYTES;          /* whole byte count; decimal text in the table */
  int32_t ZYNSIZE;
  int32_t SENDATT;
  char FORMAT[2];
  char STATUS[3];
  char DELREASON[245];
  char ACTION[8];         /* "SNT", "RCV", "DEL", "SQS" ... */
  int32_t ERRORCODE;
  struct SSelem *next;
} SSelem;

/* Do not clear the record; a stored date 0 leaves its text. */
ZYN_NODISCARD int getSSelemByCn(int32_t cn, SSelem *rec);
ZYN_NODISCARD int getSSelemByCnSk(int32_t cnsk, SSelem *rec);
/* Every row whose DTEND is before the date (local; "" gives 0): 0, 256180
   none (untraced). */
ZYN_NODISCARD int delSSelemListOld(const char *date);
ZYN_NODISCARD int delSSelem(int32_t cn);
ZYN_NODISCARD int insSSelem(SSelem *rec);
/* Every row (head not cleared); the caller frees the records behind the
   head (free()). */
ZYN_NODISCARD int getSSelemList(SSelem *head);
ZYN_NODISCARD int createSStable(void);

#ifdef __cplusplus
}
#endif
#endif
