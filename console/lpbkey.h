/* The console keyboard: every key a mask reads comes through lpbkey.  Keys
   come from an open replay script until it ends, then from the terminal;
   with a recording open every key obtained is written to it. */
#ifndef ZYN_CONSOLE_LPBKEY_H
#define ZYN_CONSOLE_LPBKEY_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Key codes: the character code for an ordinary key, 256 + scan code for a
   function or cursor key. */
#define LPBKEY_BACK 8
#define LPBKEY_TAB 9
#define LPBKEY_LF 10
#define LPBKEY_CR 13
#define LPBKEY_ESC 27
#define LPBKEY_STAB 271
#define LPBKEY_F1 315   /* F1 to F10: 315 to 324 */
#define LPBKEY_F10 324
#define LPBKEY_POS1 327
#define LPBKEY_UP 328
#define LPBKEY_PGUP 329
#define LPBKEY_LEFT 331
#define LPBKEY_RIGHT 333
#define LPBKEY_END 335
#define LPBKEY_DOWN 336
#define LPBKEY_PGDN 337
#define LPBKEY_ENTF 339
#define LPBKEY_AF10 369 /* only from a script */
#define LPBKEY_EOF (-1) /* end token of a script */

/* The next key; never 0. */
int16_t lpbkey(void);

/* The key code of an ncurses key, or 0 when the key is dropped (Insert, F11,
   F12 and every other key without a code). */
int16_t lpbkey_map(int curses_key);

/* The replay script (read in text mode) and the recording (written in text
   mode); both are the program's, null by default.  The replay handle is
   closed and emptied by lpbkey when the replay ends; the program closes the
   recording. */
void lpbkey_set_replay(FILE *script);
FILE *lpbkey_replay(void);
void lpbkey_set_record(FILE *recording);
FILE *lpbkey_record(void);

/* Where keys come from (default: the terminal layer's key) and how a replay
   pauses (default: 3 s before a key recorded with a line end, or the
   milliseconds of the environment value ZYNKEYPAUSE when it is set); null
   restores the default. */
typedef int (*lpbkey_source_fn)(void);
void lpbkey_set_source(lpbkey_source_fn fn);
typedef void (*lpbkey_pause_fn)(unsigned seconds);
void lpbkey_set_pause(lpbkey_pause_fn fn);

#ifdef __cplusplus
}
#endif

#endif
