/* The OFTP session automaton: a static table of (state, event, result) ->
   (action, next state) rows, and rpoauto, which looks up the current state
   with an event and the result of the last action.  One thread per
   process; the state and the lists are process-wide. */
#ifndef ZYN_COMM_OFTP_RPOAUTO_H
#define ZYN_COMM_OFTP_RPOAUTO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One row of the table. */
typedef struct RPOAUTO_ROW {
  int32_t state;
  int32_t event;
  int32_t result;
  int32_t action;
  int32_t next;
} RPOAUTO_ROW;

/* What rpoauto answers when no row matches. */
#define RPOAUTO_NO_ROW 99

/* The static table, ended by a row whose event is 0. */
extern const RPOAUTO_ROW rpoauto_table[];

/* Loads the table into lists by state and event; a row goes in front of
   its list, so a later row is found before an earlier one with the same
   key.  Runs once; later calls do nothing. */
void rpoautoLoad(void);

/* Looks up the current state with event and result (matched exactly).
   Found: the state becomes the row's next state and its action is
   returned.  Not found: the state becomes 1 and 99 is returned.  The first
   call loads the table. */
int32_t rpoauto(int32_t event, int32_t result);

/* The current state (1 at process start). */
int32_t rpoautoGetState(void);
void rpoautoSetState(int32_t state);

#ifdef __cplusplus
}
#endif
#endif
