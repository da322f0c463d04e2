/* Messages of the database tools: catalogue messages in the tools' message
   language, printed on standard output or, while a graphical program listens
   on its online channel, sent into that channel.  Process-wide state, one
   thread at a time. */
#ifndef ZYN_CORE_BASE_DBMSG_H
#define ZYN_CORE_BASE_DBMSG_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of dbmsg_output. */
#define DBMSG_OK 0
#define DBMSG_ERR_FORMAT 99      /* the message cannot be formatted */
#define DBMSG_ERR_OPEN 173       /* the listener's channel cannot be opened */
#define DBMSG_ERR_WRITE 174      /* a piece cannot be written */

/* Names of the online channel and of the event that shows its listener
   (objects of the installation's runtime directory). */
#define DBMSG_PIPE_NAME "\\\\.\\pipe\\zyndb"
#define DBMSG_EVENT_NAME "zyndb_olevent"
#define DBMSG_PIECE_MAX 80       /* characters of one piece in the channel */

/* Sets the message language: 0, or -1 for a null or empty text (the previous
   language stays). */
ZYN_NODISCARD int dbmsg_set_language(const char *language);
/* The message language: the one set, else LANGUAGE of the environment (read
   once), else "E". */
const char *dbmsg_get_language(void);

/* dbmsg_output (group, name, nargs, arguments as lpmsg takes them, then 0).
   A group beginning with "END" is the end marker: it sends "END" into the
   channel and closes it.  Otherwise the message becomes "%s: %s" (class
   letter, text): in the channel in pieces of at most 80 characters, each
   ending early at a line end (not sent), or on standard output with a line
   end.  The first message after process start or after an end marker looks
   for the listener.  0, 99 formatting failed, 173 channel not opened, 174 a
   piece not written. */
ZYN_NODISCARD int dbmsg_output(const char *group, const char *name, short nargs, ...);

#ifdef __cplusplus
}
#endif
#endif
