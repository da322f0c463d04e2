/* Routing tables RT (routes by destination) and TR (transit routes): row
   records and access functions.  No module state; one thread at a time. */
#ifndef ZYN_CORE_TABLES_ROUTING_H
#define ZYN_CORE_TABLES_ROUTING_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RTelem {
  char SIDDEST[17];       /* key: SIDDEST, SIDNEIGHB */
  char SIDNEIGHB[17];
  int16_t PRIORITY;
  struct RTelem *next;
} RTelem;

typedef struct TRelem {
  char DIRECTION[2];      /* key: all five columns */
  char SIDORG[17];
  char SIDDEST[17];
  char SIDNEIGHB[17];
  char VDSN[27];
  struct TRelem *next;
} TRelem;

ZYN_NODISCARD int getRTelemBySid(const char *siddest, RTelem *rec);  /* clears; first route */
ZYN_NODISCARD int getRTelemList(RTelem *head);
int freeRTlist(RTelem *head);
ZYN_NODISCARD int createRTtable(void);

ZYN_NODISCARD int delTRelemList(void);
ZYN_NODISCARD int insTRelem(TRelem *rec);
/* Lists (head not cleared).  No free function: the caller frees the
   records behind the head (free()). */
ZYN_NODISCARD int getTRelemList(TRelem *head);
ZYN_NODISCARD int getTRelemListByDirNeighb(const char *direction, const char *sidneighb, TRelem *head);
ZYN_NODISCARD int createTRtable(void);

#ifdef __cplusplus
}
#endif
#endif
