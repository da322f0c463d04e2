/* The dialog's actions and its mask stack: the functions that the state
   table's action names are bound to, the mask context of the mask on
   screen and the stack of the masks below it.  Process-wide state for the
   dialog's one thread. */
#ifndef ZYN_CONSOLE_ZYNDIA_AUTACT_H
#define ZYN_CONSOLE_ZYNDIA_AUTACT_H

#include <stdint.h>

#include "console/lpbvs.h"
#include "console/zyndia/libaut.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The mask on screen. */
typedef struct MASKCTX {
  LPBVS *stream;   /* values of its fields; null before the first PUSH */
  char mask[6];    /* its name ("" before the first PUSH) */
  char caller[20]; /* the mask below it, "STOP" for the bottom mask */
  int16_t field;   /* current field of the mask input, from 1 */
  int16_t page;    /* page of a list mask */
  int16_t lines;   /* list lines on the page shown */
  int16_t at_end;  /* 1 when the page shown is the last one */
} MASKCTX;

/* Binds every action of the dialog (LPBMDI, LPBMTB, LPBHLP, MSG, POP, PUSH,
   LPBCVS, RPBQAP, RPBQDE, RPBQFR, NOOP, RESET, FREE_R, RPBEXE, RPBPAG,
   RPBCPY, RPBDEF, RPBFIL, RPBUPD) by name.  Each creates the mask stack
   first when it does not exist (a failure fails the action) and writes its
   trace line into "rlb.log" when tracing.  0; 99
   when a binding fails. */
int aut_bind_actions(void);

/* PUSH: the mask name on top of the current one; the first PUSH and one of
   the mask on screen save nothing.  0; 99 when a step failed. */
int autpush(const char *mask);
/* POP of one level: the mask on screen is closed and its stream deleted;
   the step's next state becomes "<caller>_OPEN" with the caller's mask
   open again and its context current, or "STOP" at the bottom.  0; 99
   when a step failed. */
int autpop(void);
/* POP(mask): one level at a time while the caller is not "STOP" and mask
   is not on screen; null or "" pops exactly one level. */
int autpop_to(const char *mask);

/* The message line of a mask for text (out holds LPBVS_BUFSIZE bytes): up
   to its first line feed, and when longer than 79 characters its first 77
   followed by " +". */
void aut_message_line(const char *text, char *out);

/* The current context and the depth of the stack. */
const MASKCTX *aut_context(void);
int aut_depth(void);

#ifdef __cplusplus
}
#endif
#endif
