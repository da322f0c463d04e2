/* Database journal: the statements that change the database (with their
   parameter values and results) and the opening and closing of the database,
   sent to the log gateway as database-log records (message kind 'D').
   Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_DB_JOURNAL_H
#define ZYN_CORE_DB_JOURNAL_H

#include <stdint.h>

#include "core/db/sqlfront.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of SendDBLogToLogWriter besides 0, the log-gateway client's and the
   front end's LPDBI_E_SYNTAX (a quote without its partner),
   LPDBI_E_MISSING_HOSTVAR (fewer descriptors than "?") and
   LPDBI_E_HOSTVAR_TYPE (a descriptor of another type than 1, 2, 4, 8). */
#define DBLOG_E_ALLOC 24201011   /* the record or the text buffer cannot be had */

/* Sizes of a database-log record and its piece of text. */
#define DBLOG_REC_SIZE 246
#define DBLOG_TEXT_SIZE 230  /* at most 229 characters and the NUL */
#define DBLOG_PIECE_CHARS 229
#define DBLOG_TEXT_BUFFER 4096 /* first size of the journal text buffer */

/* One database-log record, the payload of one kind 'D' message.  On the wire
   (246 bytes; integers 32-bit, most significant byte first):

   offset size content
   0      4    process id of the sender
   4      4    number of this piece, from 1
   8      4    number of pieces of this journal text
   12     4    length of this piece's text including its NUL (at most 230)
   16     230  the piece: at most 229 characters, a NUL, zero bytes after it

   The journal encodes the fields explicitly; the struct only names them. */
typedef struct DBLOGREC {
  uint32_t pid;
  uint32_t piece;
  uint32_t pieces;
  uint32_t length;
  char text[DBLOG_TEXT_SIZE];
} DBLOGREC;

/* Journals one statement that the SQL front end has run.  kind is one of
   the front end's LPDBI_KIND_* values, text the statement as the caller gave
   it, dbname the database directory (null: "???"), inputs the input
   descriptors the statement read, ended by a null, result the statement's
   result.  OPEN_DB and CLOSE_DB are journalled with the time; CREATE with the
   result and the statement; DELETE, INSERT and UPDATE with the result and
   the statement with every "?" replaced by its value; other statements only
   when the environment key SEND_ALL_DBLOGS is set to a value not beginning
   with 0, N or n.  Values (parameters and literals) of password columns
   (names holding PSW or PASSWORD) appear as '***', in the records and in the
   trace.  The text goes out in pieces of 229 characters through rpwwrq
   (length 246, kind 'D'); the first failing send ends it.
   0 (also with the journal switched off, or a statement not journalled),
   24201001, 24201002, 24201008 (nothing is sent), 24201011, or the code of
   rpwwrq (4000000 when this process has no gateway connection). */
ZYN_NODISCARD int SendDBLogToLogWriter(int kind, const char *text, const char *dbname, HOSTVAR *const *inputs, long result);

/* Switch the journal on (as at the start of a process) and off. */
void SendDBLogOn(void);
void SendDBLogOff(void);

/* Hands SendDBLogToLogWriter to the SQL front end (lpdbi_set_journal), which
   calls it after every statement while DBLOG is on. */
void SendDBLogInstall(void);

#ifdef __cplusplus
}
#endif
#endif
