/* The frame of the communication program zyncom: its command line, its
   start (log context, interrupts, parameters, the admission of a sender),
   the choice among a station's alternative connections, the main loop that
   decides who speaks (send, change direction, release) and the end, which
   gives back claimed commands and removes the process's own rows on every
   exit path.  One session per process: all state is process-wide; one
   thread (the interrupt handler only sets flags). */
#ifndef ZYN_COMM_SESSION_RPCOM_H
#define ZYN_COMM_SESSION_RPCOM_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Roles. */
#define COM_ROLE_SENDER 0
#define COM_ROLE_RECEIVER 1

/* Exit codes besides 0, 1 and the main loop's codes. */
#define COM_EXIT_NO_DB 57     /* the database cannot be opened */
#define COM_EXIT_NO_PRIV 89   /* the user lacks privilege A */
#define COM_EXIT_INIT 99      /* the start failed */
#define COM_RC_DISABLED 20    /* com_init: the database is disabled */

/* The largest number of alternative connections of a station. */
#define COM_MAX_ALTERNATIVES 64

/* What the command line and the start set. */
typedef struct ComArgs {
  int16_t role;         /* COM_ROLE_SENDER (options A, C, S) or COM_ROLE_RECEIVER */
  char sid[17];         /* destination station (upper case, at most 16) */
  char protocol;        /* option P, upper case; 0 when not given */
  int16_t n;            /* option N: channel number */
  int16_t check;        /* option C: check the connection only */
  int16_t test;         /* option T: test mode */
  int32_t first_cn;     /* option S: the first command to send (0: none) */
  long stop_event;      /* option H: the stop-listening event */
  int16_t x25_listener; /* a receiver started with protocol letter X */
} ComArgs;

/* Reads the command line (argv[0] is the program) into the process's
   arguments, then opens the database and sets the line time-outs for the
   protocol letter.  0; 99 an option error (an unknown letter, a lower-case
   h, a failed E or T, a receiver without a protocol letter: told on
   standard error); 57 the environment file names no installation (the
   reason, naming ZYNENV, on standard error) or the database cannot be opened
   ("unable to connect to DBS" is printed). */
ZYN_NODISCARD int get_zyncom_args(int argc, char **argv);
/* The arguments read (the last get_zyncom_args). */
const ComArgs *com_args(void);

/* The next alternative connection of the destination: 0 with its letter
   ('T' or 'X') and channel number; 99 when the station has none (its NK
   rows cannot be read, or both priorities are 0); -1 when the list is used
   up.  With a protocol letter on the command line the first call gives it
   (and the channel number) and later calls give -1. */
ZYN_NODISCARD int com_next_alternative(char *letter, int16_t *n);

/* 1 with *cn when a command is there to send (the one of option S first,
   once), else 0. */
ZYN_NODISCARD int com_cn_avail(int32_t *cn);

/* The end of the process's work: gives a command fetched ahead back, sets
   the process's KT rows in "in" back to "qn", deletes its AV and RI rows and
   closes the database.  Runs once; later calls (and the exit handler that
   runs it on an exit from elsewhere) do nothing.  0 or the first failing
   code. */
int com_exit(void);

/* The whole program: the exit code (0 to 255 are the codes of the table of
   exit codes; the program maps others to 255).  0 after a session that ran
   to its end: a connected sender's, or a receiver's whose listen succeeded
   and which was not aborted; 1 when nothing connected. */
int zyncom_main(int argc, char **argv);

#ifdef __cplusplus
}

namespace zyn::com {
// Back to the state of a new process.  Tests only.
void reset_for_test();
}  // namespace zyn::com
#endif
#endif
