/* The dialog state table and its automaton: the whole flow of the command
   dialog is the table file "rdbtab.dat" (DSN_DIA_TAB), loaded once; each
   step selects the first row that matches the current state and the three
   dialog inputs, runs the row's action and moves to its next state.
   Process-wide state for the dialog's one thread; the SIGINT handler only
   stores 1 into aut_fatal. */
#ifndef ZYN_CONSOLE_ZYNDIA_LIBAUT_H
#define ZYN_CONSOLE_ZYNDIA_LIBAUT_H

#include <signal.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUT_MAX_ROWS 384  /* rows of a table, at most */
#define AUT_STATE_LEN 19  /* stored characters of a state */
#define AUT_ACTION_LEN 6  /* of an action name */
#define AUT_PARM_LEN 10   /* of an action's parameter */
#define AUT_LINE_SIZE 200 /* a line is read in pieces of 199 characters */

/* Key codes of the key column besides the function keys and characters. */
#define AUT_KEY_RETURN 13
#define AUT_KEY_F1 315
#define AUT_KEY_F3 317   /* also the name ESC */
#define AUT_KEY_PGUP 329
#define AUT_KEY_PGDN 337
#define AUT_KEY_ANY 512  /* "-": any key */
#define AUT_KEY_SIDL 769 /* pseudo keys that ask for a selection list */
#define AUT_KEY_DSNL 770
#define AUT_KEY_DRNL 771

/* One row of the table. */
typedef struct AUTROW {
  char state[AUT_STATE_LEN + 1];     /* state or pattern ('*', '?') */
  int16_t fatal;                     /* value the fatal flag must have */
  int16_t error;                     /* value the error flag must have */
  int16_t key;                       /* key code, AUT_KEY_ANY for any key */
  char action[AUT_ACTION_LEN + 1];   /* action name */
  char parameter[AUT_PARM_LEN + 1];  /* its parameter, "" without one */
  char next[AUT_STATE_LEN + 1];      /* next state, "-" to stay */
} AUTROW;

/* The dialog inputs.  aut_fatal: 1 after a failed action or SIGINT, until an
   action clears it; aut_error: 1 after a refused command, cleared when a row
   is selected because of it; aut_key: the last key or pseudo key of the mask
   input (317 after loading); aut_trace: trace lines into "rlb.log". */
extern volatile sig_atomic_t aut_fatal;
extern int16_t aut_error;
extern int16_t aut_key;
extern int16_t aut_trace;

/* An action: runs the row's action and returns 0, or non-zero when it
   failed (the automaton then sets the fatal flag). */
typedef int (*aut_action_fn)(const AUTROW *row);

/* Binds the action name (first six characters, upper case as the table
   stores them) to fn, replacing an earlier binding; null fn unbinds.  0; 99
   for an empty name or when no memory is left. */
int aut_bind(const char *name, aut_action_fn fn);
/* Removes every binding. */
void aut_unbind_all(void);

/* Loads the table from DSN_DIA_TAB and sets the start values (state INIT,
   both flags 0, key 317).  0; 99 after a load error, whose message is
   printed (none when DSN_DIA_TAB cannot be resolved). */
int autload(void);
/* The same from an open stream (the caller closes it). */
int aut_load_stream(FILE *fp);
/* Selects the first matching row into the row index.  0; 99 without one. */
int autsel(void);
/* Loads the table and runs steps until the state is STOP; a load failure
   prints "S: Init der Tabelle schlug fehl".  Always 0. */
int autrun(void);
/* The key code of a key name (upper case), or 0 after printing
   "S: key %s not found". */
int16_t autkey(const char *name);
/* Splits the parameter off the action word of the row being loaded and
   stores it there.  0; 99 after a syntax message. */
int autparm(const char *word);
/* Runs the row's bound action; a failure sets the fatal flag.  0 when the
   action is bound (whether or not it failed); 99 for an unknown name. */
int autact(const AUTROW *row);

/* The loaded table, its row count and the selected row's index. */
const AUTROW *aut_row(int16_t index);
int16_t aut_rows(void);
int16_t aut_index(void);
/* The current state; setting it is for actions and tests. */
const char *aut_state(void);
void aut_set_state(const char *state);
/* Called by an action: the state that follows this step in place of the
   row's next state; the row itself is not changed. */
void aut_set_step_next(const char *state);

#ifdef __cplusplus
}
#endif
#endif
