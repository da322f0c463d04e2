/* The command builder of the dialog: one line of the command language made
   from the values of the mask on screen, the list mask below it or the
   receiver queue, and run through zyncmd as if a user had typed it.  The
   command buffer lives for the whole process; one thread. */
#ifndef ZYN_CONSOLE_ZYNDIA_RPBEXE_H
#define ZYN_CONSOLE_ZYNDIA_RPBEXE_H

#include <stddef.h>
#include <stdint.h>

#include "console/lpbvs.h"
#include "core/base/msgcat.h"
#include "core/tables/re.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Modes of rpbexe_add. */
#define RPBEXE_PLAIN 1       /* " key=value" */
#define RPBEXE_QUOTED 2      /* " key=\"value\"", quotes doubled */
#define RPBEXE_ALWAYS 3      /* as 2, also for the empty value */
#define RPBEXE_TEXT 4        /* " value" */
#define RPBEXE_STEP 200      /* the buffer starts with and grows by 200 */

/* Builds the line of command word (SEND/C, USER/D, ...) from the current
   stream, the caller stream (the mask below) and the selected list row
   (dia_selected_row), and runs it.  0 when it ran, accepted or not (a
   refusal sets aut_error and leaves the reply in the message buffer); 99
   when the line cannot be built: an unknown word, a value that cannot be
   read, a forbidden character (UDIF/INV_CHAR), no memory. */
int rpbexe(const char *word, LPBVS *current, LPBVS *caller);

/* Appends one item to the command buffer.  Mode 1 refuses a value with a
   blank, tab, double quote, '=', '(', ')' or ',' (UDIF/INV_CHAR into the
   message buffer).  0; 99 refused, unknown mode or no memory. */
int rpbexe_add(const char *key, const char *value, int mode);
/* Starts the buffer over with text. 0; 99 without memory. */
int rpbexe_begin(const char *text);

/* The line built last and the buffer's size. */
const char *rpbexe_line(void);
size_t rpbexe_capacity(void);

/* Where a line runs (default: zyncmd, then *cn = zyncmd_last_cn) and where
   an entry is read by its number (default getREelemByCn); null restores
   the default.  Replaced, the key change of RESENTR/U runs without the
   database's transaction bracket. */
typedef int (*rpbexe_run_fn)(const char *line, LPMSGTEXT *reply, int32_t *cn);
void rpbexe_set_runner(rpbexe_run_fn fn);
typedef int (*rpbexe_re_fn)(int32_t cn, REelem *rec);
void rpbexe_set_re_reader(rpbexe_re_fn fn);

#ifdef __cplusplus
}
#endif
#endif
