/* The command dialog's field logic: the hook that the mask input calls
   after each key that ends a field.  It checks and normalises the fields of
   the mask, turns the key into the dialog key (aut_key) and says whether
   the mask input ends.  Process-wide state for the dialog's one thread. */
#ifndef ZYN_CONSOLE_ZYNDIA_LPBSFL_H
#define ZYN_CONSOLE_ZYNDIA_LPBSFL_H

#include <stdint.h>

#include "console/lpbvs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The list row (from 1, on the page shown) that the last row selection
   chose. */
extern int16_t dia_selected_row;

/* Where the operator's privilege letter comes from (default:
   zyncmd_user_priv); null restores the default. */
typedef int (*dia_priv_fn)(char *priv);
void dia_set_priv_source(dia_priv_fn fn);
/* The operator's privilege letter from that source ("U" when it cannot
   be read). */
char dia_user_priv(void);

/* The hook: key is the key that ended the field, name the mask, vs its
   stream, *field the current field number (1-based; the hook may move it).
   0 ends the mask input, the dialog key then says what follows; 99 keeps
   the operator in the mask with a message in the stream's last value.  The
   messages are formatted into the message buffer (lpbmsg_buffer), and an
   internal failure leaves its "S: error in ..." line there. */
int lpbsfl(int16_t key, const char *name, LPBVS *vs, int16_t *field);

/* F1's field: a field of a row of a list mask becomes the same field of the
   first row (masks without a list layout keep their number). */
int16_t reduce_field_number(const char *name, int16_t field);

#ifdef __cplusplus
}
#endif
#endif
