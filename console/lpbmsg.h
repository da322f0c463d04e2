/* Catalogue messages of the console programs: the message buffer and the
   list-message buffer (records of capacity 80) that the library writes
   into, and formatting in the process's language. */
#ifndef ZYN_CONSOLE_LPBMSG_H
#define ZYN_CONSOLE_LPBMSG_H

#include "core/base/msgcat.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LPBMSG_CAPACITY 80

/* A new message record of capacity 80 with the empty text (release with
   free()); null without memory. */
LPMSGTEXT *lpbmsg_new(void);

/* The program's message buffer and list-message buffer; until a program
   sets them (null: back to these), the library's own are used. */
void lpbmsg_set_buffers(LPMSGTEXT *message, LPMSGTEXT *list);
LPMSGTEXT *lpbmsg_buffer(void);
LPMSGTEXT *lpbmsg_list_buffer(void);

/* Formats message name of group into record (its capacity counts) in the
   process's language: the language text of lpb_set_language when it
   begins with a letter, else the command interpreter's reply language,
   else LANGUAGE, else "E".  The arguments follow count as lpmsg takes
   them.  The catalogue's code; the empty text when nothing was made. */
int lpbmsg(LPMSGTEXT *record, const char *group, const char *name, short count, ...);

#ifdef __cplusplus
}
#endif

#endif
