/* The dialog's in-memory send list: the user's send entries with the state
   of each recipient, read once from SE, ET and KT and served page by page
   to the list mask DDT1; a refresh rereads only the states.  One list per
   process, for the dialog's one thread. */
#ifndef ZYN_CONSOLE_ZYNDIA_MEMLISTS_H
#define ZYN_CONSOLE_ZYNDIA_MEMLISTS_H

#include <stdint.h>

#include "console/lpbvs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The state letters, by index: "hqapedsficwxy " (blank 13); an empty
   status gives 14, any other letter 99. */
#define DDT1_STATES "hqapedsficwxy "
#define DDT1_STATE_EMPTY 14
#define DDT1_STATE_NONE 99

/* Bits of DDT1ELEM.flags; an element is shown when all three are set. */
#define DDT1_HAS_ET 1
#define DDT1_HAS_KT 2
#define DDT1_FILLED 4
#define DDT1_SHOWN 7

/* One recipient of one send entry. */
typedef struct DDT1ELEM {
  int32_t cn;          /* the send entry's command number */
  int32_t flags;
  int32_t se_status;   /* state index of the send entry's command row */
  int32_t sk_status;   /* of the send job's command row */
  int32_t et_status;   /* of the recipient row */
  char siddest[17];
  char uid[21];
  char cid[12];        /* with siddest and uid: which recipient row */
  char vdsn[27];
  char date[20];       /* creation of the command row, "YYYY/MM/DD HH:MM:SS" */
  int32_t cnsk;
  struct DDT1ELEM *next, *previous;  /* ascending and descending cn */
  struct DDT1ELEM *job_up, *job_down; /* ascending and descending cnsk */
} DDT1ELEM;

/* The list head. */
typedef struct DDT1LIST {
  char date[20];          /* last build or refresh, "YYYY/MM/DD" */
  char time[20];          /* "HH:MM:SS" */
  char sender[21];        /* pattern of the sender's uid ("*" for none given) */
  char vdsn[255];         /* pattern of the recipient row's vdsn */
  char days[20];          /* days back ("365" for none given) */
  char sid[17];           /* pattern of the destination station */
  char uid[21];           /* pattern of the recipient */
  char lid[18];           /* the local station id */
  DDT1ELEM *first, *last; /* lowest and highest cn */
  DDT1ELEM *job_tail, *job_head; /* lowest and highest cnsk */
} DDT1LIST;

/* The state index of a status text (its first letter). */
int32_t ddt1_state_index(const char *status);

/* Reads ZYNDIA_OLDLIST once (at program start): the in-memory lists are
   used unless its value begins with anything but '0', 'N' or 'n'.  The
   flag, 1 when used. */
int ddt1_oldlist(void);
int memlists_in_use(void);

/* Builds the list anew from the selection stream (fields 2 SID, 3 UID, 4
   sender, 5 VDSN, 6 days).  0; 99 when a stream value, LID or memory
   fails. */
int InitDDT1List(LPBVS *selection);
/* Fills one page of the list mask (the status texts are formatted into
   the list-message buffer, lpbmsg_list_buffer): a page operation that does not begin
   with one of "0123456789+-" builds the list first.  *lines: lines filled;
   *count: lines per page + 1 when a shown element follows the page, else
   the lines filled.  0 (also without a list: nothing filled); 99 when the
   stream fails. */
int FillStreamForDDT1(const char *operation, LPBVS *list, LPBVS *selection, int16_t page, int16_t *lines,
                      int16_t *count);
/* Rereads every state and rewrites up to lines lines of the page shown,
   from its first line on.  0 (also without a list); 99 on a failure. */
int ddt1_refresh(LPBVS *list, int16_t lines);
/* Frees the list. */
void ddt1_free(void);

/* The list (null before the first build); its elements in display order;
   the first element in ascending order whose cn is not smaller. */
const DDT1LIST *ddt1_list(void);
const DDT1ELEM *ddt1_first(void);
const DDT1ELEM *ddt1_next(const DDT1ELEM *e);
const DDT1ELEM *ddt1_find(int32_t cn);

#ifdef __cplusplus
}
#endif
#endif
