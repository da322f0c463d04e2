/* The dialog's in-memory receive list: the received files of the local
   recipients with the state of each recipient, read from ET, IE and KT and
   served page by page to the list mask DDTR; a refresh rereads the states.
   One list per process, for the dialog's one thread. */
#ifndef ZYN_CONSOLE_ZYNDIA_MLST_H
#define ZYN_CONSOLE_ZYNDIA_MLST_H

#include <stdint.h>

#include "console/lpbvs.h"
#include "console/zyndia/memlists.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of DDTRELEM.flags; an element is shown when all three are set. */
#define DDTR_DSN_OK 1  /* the VDSN matches the file-name pattern */
#define DDTR_SHOW 2    /* not a delivery that ended before the cut-off */
#define DDTR_SENDER 4  /* the sending station and user match */
#define DDTR_SHOWN 7

/* One recipient row of a received file. */
typedef struct DDTRELEM {
  int32_t cnie;      /* the received file's command number */
  int32_t cniz;      /* the delivery's, 0 without one */
  int32_t flags;
  int32_t ie_status; /* state indexes as for the send list, 99 for none */
  int32_t iz_status;
  int32_t et_status;
  char vdsn[27];
  char uid[21];
  char sidsender[17];
  char uidsender[21];
  char date[22];     /* completion of the matching command row */
  struct DDTRELEM *next, *previous;            /* ascending and descending cnie */
  struct DDTRELEM *delivery_up, *delivery_down; /* ascending and descending cniz */
} DDTRELEM;

/* The list head (the layout of the send list's). */
typedef struct DDTRLIST {
  char date[20];      /* last build or refresh, "YYYY/MM/DD" */
  char time[20];      /* "HH:MM:SS" */
  char uid[21];       /* pattern of the recipient ("*" for none given) */
  char dsn[255];      /* pattern of the VDSN */
  char days[20];      /* days back ("365" for none given) */
  char sid[17];       /* pattern of the sending station */
  char sender[21];    /* pattern of the sending user */
  char lid[18];       /* the local station id */
  DDTRELEM *first, *last;
  DDTRELEM *delivery_tail, *delivery_head; /* lowest and highest cniz */
} DDTRLIST;

/* Builds the list anew from the selection stream (fields 2 SID, 3 sender,
   4 UID, 5 file name, 6 days): every recipient row of the local station
   (of every station in the extended mode) whose VDSN matches, sent by a
   matching station and user, without the deliveries that ended longer
   than the days ago.  0; 99 when a stream value, LID or memory fails. */
int InitDDTRList(LPBVS *selection);
/* Fills one page of the mask DDTR ((n - 5) / 6 lines of six fields, three
   extra values a line: CNIE, CNIZ, UID); a page operation that does not
   begin with one of "0123456789+-" builds the list first.  *lines and
   *count as for the send list.  0; 99 when the stream fails. */
int FillStreamForDDTR(const char *operation, LPBVS *list, LPBVS *selection, int16_t page, int16_t *lines,
                      int16_t *count);
/* Rereads every state, applying the build's filters again, and rewrites up
   to lines lines from the element of the first line shown.  0 (also
   without a list); 99 on a failure. */
int ddtr_refresh(LPBVS *list, int16_t lines);
/* Frees the list. */
void ddtr_free(void);

const DDTRLIST *ddtr_list(void);
const DDTRELEM *ddtr_first(void);
const DDTRELEM *ddtr_next(const DDTRELEM *e);

/* 1 when the list covers every destination: the main menu's administrator
   switch is on and the user has privilege A, or ZYNDIAEXTENDEDMODE begins
   with one of "1JjYy" (which, once seen, holds for the process). */
int ddtr_extended(void);
/* The main menu's administrator switch (0 off). */
void ddtr_set_admin_switch(int on);

#ifdef __cplusplus
}
#endif
#endif
