/* The terminal layer of the console programs: a fixed area of 80 x 25 cells
   over ncursesw.  Attribute 7 is normal text, 112 reverse.  Every exit, also
   by a termination signal, restores the terminal. */
#ifndef ZYN_CONSOLE_LPBTTY_H
#define ZYN_CONSOLE_LPBTTY_H

#ifdef __cplusplus
extern "C" {
#endif

#define LPBTTY_COLS 80
#define LPBTTY_ROWS 25
#define LPBTTY_ATTR_NORMAL 7
#define LPBTTY_ATTR_REVERSE 112

/* Takes over the terminal (no echo, cbreak so that Ctrl-C stays SIGINT,
   function keys as key codes); a termination signal left at its default
   restores the terminal before it ends the process.  0; 99 with a message
   on standard error when the terminal is smaller than 80 x 25 or cannot be
   used. */
int lpbtty_open(void);
/* Gives the terminal back; nothing when it is not open. */
void lpbtty_close(void);
int lpbtty_is_open(void);
/* Blanks the whole area (attribute 0) and puts the cursor top left. */
void lpbtty_clear(void);
/* Writes len characters of text (fewer at a NUL) at column col, row row
   (0-based) with the attribute; the cursor ends behind the text. */
void lpbtty_text(int col, int row, const char *text, int len, int attr);
void lpbtty_cursor(int col, int row);
/* Shows what was written. */
void lpbtty_refresh(void);
/* The next key from the terminal as ncurses reports it. */
int lpbtty_getkey(void);
/* Text of the library's messages: on the screen at the cursor while the
   terminal is open, else on standard output. */
void lpbtty_message(const char *text);

#ifdef __cplusplus
}
#endif

#endif
