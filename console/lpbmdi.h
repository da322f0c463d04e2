/* Mask display and the mask input loop.  A program fills a value stream,
   runs lpbmdi on the open mask and gets control back when its field-logic
   hook ends the input.  The last field of every mask is its message line,
   fed by the last value of the stream: it is shown once and then cleared.

   The hook is the program's: it is called after every key that ends the
   editing of a field, except the keys that move between fields (cursor up
   and down, Tab, Shift+Tab), with the key, the mask name, the stream and
   the current field number (1-based; 0 when the mask has no input field).
   It returns 0 to end the input, anything else to show the mask again and
   go on; it may change every value of the stream and the field number.
   Without a hook every such key ends the input. */
#ifndef ZYN_CONSOLE_LPBMDI_H
#define ZYN_CONSOLE_LPBMDI_H

#include <stdint.h>

#include "console/lpbvs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*lpbsfl_fn)(int16_t key, const char *mask_name, LPBVS *vs, int16_t *field);

/* Installs the field-logic hook (null: none). */
void lpbsfl_set(lpbsfl_fn hook);
lpbsfl_fn lpbsfl_get(void);

/* Runs the input of the open mask on the stream, *field being the current
   field number on entry and the field where the operator left the mask on
   return.  10 (status unchanged) when standard output is not open, else
   what lpbmtb gives. */
int lpbmdi(int16_t *status, int16_t *field, LPBVS *vs);

/* The input of the open mask: 0 when the hook ended it; 4 (also in *status)
   without an open mask; 99 without a stream, when the stream's value count
   is not the mask's field count or a stream operation fails. */
int lpbmtb(int16_t *status, int16_t *field, LPBVS *vs);

/* Draws the open mask (the whole screen only the first time after the
   opening, the fields every time) and parks the cursor at column 1, row 24.
   0; 99 without a mask or for one wider than 80 columns. */
int lpbmsh(void);

/* The line editor: edits text (at most length characters, NUL-terminated;
   text holds length + 1 bytes) in reverse video at the 0-based cell col,
   row and gives the key that ended the edit (line feed as 13); 0 at once
   for a length below 1. */
int16_t lpbmed(char *text, int col, int row, int length);

#ifdef __cplusplus
}
#endif

#endif
