/* The dialog's message buffer texts: the version banner that the first
   mask shows, and the print of a message at the end of the dialog. */
#ifndef ZYN_CONSOLE_ZYNDIA_DIAMSG_H
#define ZYN_CONSOLE_ZYNDIA_DIAMSG_H

#include "core/base/msgcat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Puts text into m as its message: at most 79 characters (and the
   buffer's capacity), every tab and line feed a blank, class "I". */
void dia_banner(LPMSGTEXT *m, const char *text);
/* Prints m on standard error as "%s: %s\n" (class, text). */
void dia_print_msg(const LPMSGTEXT *m);

#ifdef __cplusplus
}
#endif
#endif
